// Settings files: reading and writing as tables of file bytes and maps.
#include "gui/config.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using Map = QMap<QString, QString>;
Q_DECLARE_METATYPE(Map)
using Links = QList<QPair<QString, QString>>;

namespace {

// Returns the marker "<unreadable>" when the file cannot be opened, so a comparison fails visibly
// instead of matching an expected empty result such as the "empty map" row of write_data.
QByteArray slurp(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Truncates and replaces the whole file; QVERIFY inside this helper returns only from the helper
// when the open fails.
void spit(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class ConfigTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The temporary directory lives as long as the test object, so every test function and data
    // row shares it; tests that need a fresh state rewrite rc.app first or make their own
    // subfolder.
    QString path() const { return dir.filePath("rc.app"); }

private slots:
    void read_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Map>("expected");
        const QByteArray longValue(300, 'x');
        QTest::newRow("entries") << QByteArray("B=2\nA=1\n") << Map{{"A", "1"}, {"B", "2"}};
        QTest::newRow("key and = alone is empty") << QByteArray("A=\n") << Map{{"A", ""}};
        QTest::newRow("empty key kept") << QByteArray("=v\n") << Map{{"", "v"}};
        // "A=1=2" has two "=" and "B" has none, so both lines are dropped and only C survives.
        QTest::newRow("two = or none dropped") << QByteArray("A=1=2\nB\nC=3\n") << Map{{"C", "3"}};
        QTest::newRow("windows line end keeps CR") << QByteArray("CONFIG_CLUSTERING=1\r\n")
                                                  << Map{{"CONFIG_CLUSTERING", "1\r"}};
        QTest::newRow("last line without line feed") << QByteArray("A=1\nB=2") << Map{{"A", "1"}, {"B", "2"}};
        QTest::newRow("later duplicate wins") << QByteArray("A=1\nA=2\n") << Map{{"A", "2"}};
        // The explicit length 9 keeps the embedded NUL and the bytes after it; the reader is
        // expected to stop at the NUL.
        QTest::newRow("text ends at NUL") << QByteArray("A=1\0junk\n", 9) << Map{{"A", "1"}};
        QTest::newRow("blanks are part of keys") << QByteArray(" A = 1\n") << Map{{" A ", " 1"}};
        QTest::newRow("latin-1 bytes") << QByteArray("A=caf\xe9\n") << Map{{"A", QString::fromLatin1("caf\xe9")}};
        // "K=" plus 252 value bytes is 254 characters before the line feed, and the whole line
        // comes back as one entry.
        QTest::newRow("254 characters read whole")
            << QByteArray("K=" + QByteArray(252, 'v') + "\n") << Map{{"K", QString(252, 'v')}};
        // With 253 value bytes the text before the line feed is 255 characters, so the line feed
        // is read as a separate piece; that piece is an empty line, and the X line after it still
        // reads normally.
        QTest::newRow("255 characters: the line feed is a piece of its own")
            << QByteArray("K=" + QByteArray(253, 'v') + "\nX=" + longValue.left(10) + "\n")
            << Map{{"K", QString(253, 'v')}, {"X", QString(10, 'x')}};
        // The first 255 bytes have no "=", so that piece is dropped, and "B=2" is then read as a
        // line of its own.
        QTest::newRow("piece after 255 bytes is its own line")
            << QByteArray(QByteArray(255, 'a') + "B=2\n") << Map{{"B", "2"}};
    }
    void read() {
        QFETCH(QByteArray, bytes);
        QFETCH(Map, expected);
        spit(path(), bytes);
        Config config;
        // The map is pre-filled so the comparison proves that readFile replaces the map's contents
        // rather than merging into them.
        Map map{{"stale", "x"}};
        QVERIFY(config.readFile(path(), map));
        QCOMPARE(map, expected);
    }

    // A missing file and an unreadable one both return false and clear the map, but only the
    // missing file sets missing(); the directory case also checks that errorString names the path.
    void readFailures() {
        Config config;
        Map map{{"stale", "x"}};
        QVERIFY(!config.readFile(dir.filePath("absent"), map));
        QVERIFY(map.isEmpty());
        QVERIFY(config.missing());

        // A directory opens but cannot be read: that is not a missing file.
        QVERIFY(QDir(dir.path()).mkpath("adir"));
        // The stale entry is put back so the second clear can be observed.
        map.insert("stale", "x");
        QVERIFY(!config.readFile(dir.filePath("adir"), map));
        QVERIFY(map.isEmpty());
        QVERIFY(!config.missing());
        QVERIFY2(config.errorString().contains("adir"), qPrintable(config.errorString()));
    }

    void passwordNotEchoed() {
        spit(path(), "CONFIG_GUI_PASSWORD=s3cret\nCONFIG_LINE1=2\n");
        QTemporaryDir outDir;
        const QString out = outDir.filePath("stdout");
        // Pending output is flushed before stdout is redirected, so earlier text does not land in
        // the capture file.
        fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        // From here until dup2 below, everything readFile prints goes into the file `out`.
        QVERIFY(freopen(qPrintable(out), "w", stdout));
        Config config;
        Map map;
        const bool ok = config.readFile(path(), map);
        // Flushed before the original descriptor is restored, so the capture file receives all of
        // readFile's output.
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        // The checks come after stdout is restored, so their failure messages reach the real
        // output.
        QVERIFY(ok);
        QCOMPARE(map.value("CONFIG_GUI_PASSWORD"), QString("s3cret"));
        // The password is in the map but absent from the echoed text, while the other key is
        // printed as "key = value".
        QCOMPARE(slurp(out), QByteArray("CONFIG_LINE1 = 2\n"));
    }

    void write_data() {
        QTest::addColumn<Map>("map");
        QTest::addColumn<QByteArray>("bytes");
        // QMap iterates in sorted key order, so the expected bytes follow the sorted keys, not the
        // insertion order.
        QTest::newRow("key order")
            << Map{{"NET_NETMASK", "255.0.0.0"}, {"NET_ADDRESS", "DHCP"}}
            << QByteArray::fromHex("4e45545f414444524553533d444843500a"
                                   "4e45545f4e45544d41534b3d3235352e302e302e300a");
        // The sort is by character code: "CONFIG_CLUSTERING" precedes "CONFIG_CLUSTER_ID" because
        // 'I' comes before '_', and "CONFIG_LINE10" falls between "CONFIG_LINE1" and
        // "CONFIG_LINE2" because numbers are not compared as numbers.
        QTest::newRow("character order of the line keys")
            << Map{{"CONFIG_LINE2", "0"}, {"CONFIG_LINE10", "1"}, {"CONFIG_LINE1", "2"}, {"CONFIG_CLUSTER_ID", "5"},
                   {"CONFIG_CLUSTERING", "1"}}
            << QByteArray("CONFIG_CLUSTERING=1\nCONFIG_CLUSTER_ID=5\nCONFIG_LINE1=2\nCONFIG_LINE10=1\nCONFIG_LINE2=0\n");
        QTest::newRow("empty value and empty key") << Map{{"", "v"}, {"A", ""}} << QByteArray("=v\nA=\n");
        QTest::newRow("empty map") << Map{} << QByteArray();
    }
    void write() {
        QFETCH(Map, map);
        QFETCH(QByteArray, bytes);
        // The old contents are longer than any expected output, so a write that did not truncate
        // would leave a tail and fail the byte comparison.
        spit(path(), "OLD=contents that are longer than the new ones\n");
        Config config;
        QVERIFY(config.writeFile(path(), map));
        QCOMPARE(slurp(path()), bytes);
        struct stat st {};
        QCOMPARE(stat(qPrintable(path()), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"rc.app"});  // no temporary left
    }

    // rc.app may be a link into persistent storage: the save goes to the file it names and
    // the links stay. Links are (name, target) pairs made in order, in a folder of their
    // own; a target starting with "/" is absolute within that folder, others are as given.
    void writeThroughLinks_data() {
        QTest::addColumn<Links>("links");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("plain file") << Links{} << "rc.app" << true;
        QTest::newRow("link") << Links{{"rc.app", "/store/rc.app"}} << "store/rc.app" << true;
        QTest::newRow("chain of two links") << Links{{"store/middle", "/store/rc.app"}, {"rc.app", "/store/middle"}}
                                            << "store/rc.app" << true;
        QTest::newRow("relative link") << Links{{"rc.app", "store/rc.app"}} << "store/rc.app" << true;
        QTest::newRow("relative chain") << Links{{"store/middle", "../store/rc.app"}, {"rc.app", "store/middle"}}
                                        << "store/rc.app" << true;
        QTest::newRow("dangling link") << Links{{"rc.app", "/store/rc.app"}} << "store/rc.app" << false;
    }
    void writeThroughLinks() {
        QFETCH(Links, links);
        QFETCH(QString, target);
        QFETCH(bool, targetExists);
        // Each row works in its own folder, named after the data tag, because the temporary
        // directory is shared by all rows.
        const QString root = dir.filePath(QString("links %1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(root + "/store"));
        // In the dangling row the target is not created, so writeFile must create the file that
        // the link names.
        if (targetExists) spit(root + "/" + target, "OLD=1\n");
        QStringList entries{target};
        for (const auto& [name, to] : links) {
            // A relative target is passed to symlink unchanged, so it resolves from the link's own
            // folder; for example, "../store/rc.app" placed in store/ leads back to
            // root/store/rc.app.
            const QString linkTarget = to.startsWith('/') ? root + to : to;
            QCOMPARE(symlink(qPrintable(linkTarget), qPrintable(root + "/" + name)), 0);
            entries << name;
        }

        Config config;
        QVERIFY2(config.writeFile(root + "/rc.app", Map{{"NEW", "2"}}), qPrintable(config.errorString()));
        // Each link must still be a link, not replaced by a regular file.
        for (const auto& link : links) QVERIFY2(QFileInfo(root + "/" + link.first).isSymLink(), qPrintable(link.first));
        QCOMPARE(slurp(root + "/" + target), QByteArray("NEW=2\n"));
        struct stat st {};
        // lstat does not follow links, so this checks that the target itself is a regular file.
        QCOMPARE(lstat(qPrintable(root + "/" + target), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_mode & 0777, 0600u);
        // Nothing else in either folder: no temporary left behind.
        QStringList found;
        // QDir::System is added so that links which do not resolve are listed as well; names under
        // store/ get that prefix so they match the entries list.
        for (const QString& sub : {QString(), QString("store/")})
            for (const QString& e : QDir(root + "/" + sub).entryList(QDir::Files | QDir::System)) found << sub + e;
        // Both lists are sorted because the directory listing order differs from the order the
        // entries were added.
        found.sort();
        entries.sort();
        QCOMPARE(found, entries);
    }

    void unknownKeysSurviveRewrite() {
        // Reading keeps the carriage return in the value "1\r", so the rewrite reproduces the
        // "\r\n" ending; the unknown key is carried through the map unchanged.
        spit(path(), "ZZ_UNKNOWN=keep me\nCONFIG_LINE1=1\nCONFIG_CLUSTERING=1\r\n");
        Config config;
        Map map;
        QVERIFY(config.readFile(path(), map));
        map["CONFIG_LINE1"] = "3";
        QVERIFY(config.writeFile(path(), map));
        // The keys are written in sorted order: CONFIG_CLUSTERING, CONFIG_LINE1, then ZZ_UNKNOWN.
        QCOMPARE(slurp(path()), QByteArray("CONFIG_CLUSTERING=1\r\nCONFIG_LINE1=3\nZZ_UNKNOWN=keep me\n"));
    }

    void writeRefusals_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<Map>("map");
        QTest::newRow("line feed would add a key") << "rc.app" << Map{{"NET_ADDRESS", "1.2.3.4\nCONFIG_GUI_PASSWORD=x"}};
        QTest::newRow("NUL would cut the line") << "rc.app" << Map{{"A", QString("a") + QChar(0) + "b"}};
        QTest::newRow("= in a key") << "rc.app" << Map{{"A=B", "1"}};
        QTest::newRow("directory missing") << "nodir/rc.app" << Map{{"A", "1"}};
        QTest::newRow("a directory in the way") << "adir2" << Map{{"A", "1"}};
        QTest::newRow("a link to itself") << "loop" << Map{{"A", "1"}};
    }
    void writeRefusals() {
        QFETCH(QString, target);
        QFETCH(Map, map);
        QVERIFY(QDir(dir.path()).mkpath("adir2"));
        // The self-referring link is created only once, since the shared directory still holds it
        // from an earlier row.
        if (!QFileInfo(dir.filePath("loop")).isSymLink()) QCOMPARE(symlink("loop", qPrintable(dir.filePath("loop"))), 0);
        spit(path(), "A=old\n");
        Config config;
        QVERIFY(!config.writeFile(dir.filePath(target), map));
        QVERIFY(!config.errorString().isEmpty());
        // Even when the refused target is elsewhere, rc.app must keep its old contents, and the
        // listing below must show that no temporary file was left behind.
        QCOMPARE(slurp(path()), QByteArray("A=old\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"rc.app"});
    }

    void checkValue_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("plain") << "NET_ADDRESS" << "10.0.0.2" << "";
        QTest::newRow("empty") << "CONFIG_GUI_PASSWORD" << "" << "";
        QTest::newRow("latin-1") << "CONFIG_GUI_PASSWORD" << QString::fromLatin1("\xe9t\xe9") << "";
        QTest::newRow("line feed") << "NET_ADDRESS" << "a\nb" << "Field must be a single line.";
        QTest::newRow("carriage return") << "NET_ADDRESS" << "a\r" << "Field must be a single line.";
        QTest::newRow("NUL") << "NET_ADDRESS" << QString("a") + QChar(0) << "Field must be a single line.";
        QTest::newRow("equals") << "CONFIG_GUI_PASSWORD" << "a=b" << "Field must not contain \"=\".";
        // A character outside Latin-1 is rejected, and the message quotes the character itself.
        QTest::newRow("beyond latin-1") << "CONFIG_GUI_PASSWORD" << QString::fromUtf8("\xe2\x82\xac")
                                        << QString::fromUtf8("Field contains the character \"\xe2\x82\xac\", which the settings file cannot hold.");
        // For key "K", 252 characters gives a line "K=" plus value of 254 characters, the longest
        // that row "254 characters read whole" reads back intact; one more is refused.
        QTest::newRow("longest line") << "K" << QString(252, 'v') << "";
        QTest::newRow("one too long") << "K" << QString(253, 'v') << "Field is too long (at most 252 characters).";
    }
    void checkValue() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, error);
        // checkValue is static and returns an empty string when the value is accepted.
        QCOMPARE(Config::checkValue("Field", key, value), error);
    }
};

// The test object runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(ConfigTest)
#include "config_test.moc"

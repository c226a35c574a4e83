// Both encodings of Message byte for byte, every truncation of a compact record, the
// limits of the compact form, and the two file functions.
#include "gui/ipc/exception.h"
#include "gui/ipc/message.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Turns a hex byte listing into raw bytes. Spaces and the | separators are only for reading and
// are dropped first.
std::string hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', "").replace('|', "")).toStdString();
}

// Returns the compact encoding of m as a byte string.
std::string compact(const Message& m) {
    std::string out;
    m.write_string(Message::ENC_COMPACT, out);
    return out;
}

// The writer ends a document with a newline, formatted or not.
std::string xml(const Message& m, bool pretty = false) {
    std::string out;
    m.write_string(Message::ENC_XML, out, pretty);
    return out;
}

Message named(const char* name) {
    Message m;
    m.name = name;
    return m;
}

// Reads the whole file in binary mode, so the compact bytes compare exactly.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the text of the Exception that parsing throws, or an empty string when the parse
// succeeds, so an empty result means no throw.
std::string thrown(const std::string& text) {
    try {
        Message m(text);
    } catch (const Exception& e) {
        return e.what();
    }
    return std::string();
}

// The declaration the XML writer puts at the start of each document.
const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The texts thrown when a compact record ends inside a two-byte field (kUshort), a one-byte field
// (kUchar) or a run of bytes (kBytes).
const char kUshort[] = "short unsigned int get_ushort(const char*, unsigned int&, unsigned int): message too short";
const char kUchar[] = "unsigned char get_uchar(const char*, unsigned int&, unsigned int): message too short";
const char kBytes[] =
    "unsigned int Message::parse_string_compact(const char*, unsigned int, unsigned int): message too short";

// The worked example of the compact form: x {n: uint 7} with one child y.
const char kExample[] = "00 | 0100 78 | 0100 | 0100 6e 03 0400 07000000 | 0100 | 0100 79 0000 0000";

// The message that kExample encodes; compactByteForByte checks the two against each other in both
// directions.
Message example() {
    Message m = named("x");
    m.attrs.set_uint("n", 7);
    m.add_child("y");
    return m;
}

}  // namespace

class EncodingTest : public QObject {
    Q_OBJECT
private slots:
    void xmlByteForByte() {
        Message status = named("line_status");
        status.attrs.set_string("status", "on air");
        status.attrs.set_string("line_id", "2");
        // Attributes come out in key order, not in the order they were set.
        QCOMPARE(xml(status), kDecl + std::string("<line_status line_id=\"2\" status=\"on air\"/>\n"));

        Message tree = named("t");
        tree.add_child("b").attrs.set_uint("n", 1);
        tree.add_child("a");
        tree.add_child("b").attrs.set_bool("n", true);
        // Children come out grouped by name in name order. Same-named children keep their
        // insertion order, so b n=1 comes before b n=true.
        QCOMPARE(xml(tree), kDecl + std::string("<t><a/><b n=\"1\"/><b n=\"true\"/></t>\n"));
        // With pretty set, a newline follows the declaration and each child goes on its own line,
        // indented four spaces.
        QCOMPARE(xml(tree, true), kDecl + std::string("\n<t>\n    <a/>\n    <b n=\"1\"/>\n    <b n=\"true\"/>\n</t>\n"));

        Message escaped = named("chat_data");
        escaped.attrs.set_string("text", "a<b & \"c\" \xe9");
        // The special characters become entities, and the Latin-1 é byte is written as UTF-8.
        QCOMPARE(xml(escaped), kDecl + std::string("<chat_data text=\"a&lt;b &amp; &quot;c&quot; \xc3\xa9\"/>\n"));
        QCOMPARE(Message(xml(escaped)), escaped);  // Latin-1 survives the UTF-8 document
    }

    void xmlReading() {
        // Each row lists what reading the text leaves: the name, the attribute count and the child
        // count summed over all names. Leading whitespace, bare words, duplicate attributes, a
        // control byte and a DOCTYPE each leave the message empty. Text and comments between
        // elements are skipped.
        const struct { const char* text; const char* name; size_t attrs; size_t children; } cases[] = {
            {"", "", 0, 0},
            {" <a/>", "", 0, 0},
            {"\n<a/>", "", 0, 0},
            {"words only", "", 0, 0},
            {"<a x=\"1\"><b/>text<!-- note --><c/></a>", "a", 1, 2},
            {"<?xml version=\"1.0\"?>\n<a x=\"1\" y=\"2\"/>", "a", 2, 0},
            {"<a><b/><c", "a", 0, 1},   // the reader stops at the error; what came before stays
            {"<a x='1' x='2'/>", "", 0, 0},
            {"\x01<a/>", "", 0, 0},     // read as XML: not well-formed, nothing taken
            {"<!DOCTYPE a [<!ENTITY e 'big'>]><a v='&e;'/>", "", 0, 0},  // entities could blow up a frame
        };
        for (const auto& c : cases) {
            const Message m{std::string(c.text)};
            QCOMPARE(m.name, std::string(c.name));
            QCOMPARE(m.attrs.size(), c.attrs);
            size_t children = 0;
            // children maps each name to a list, so the sizes of the lists are summed.
            for (const auto& e : m.children) children += e.second.size();
            QCOMPARE(children, c.children);
        }
        const Message attrs{std::string("<line_status line_id=\"3\" locked=\"true\"/>")};
        QCOMPARE(attrs.attrs.get_uint("line_id", 0), 3u);
        QCOMPARE(attrs.attrs.get_bool("locked", false), true);
    }

    void compactByteForByte() {
        Message empty_x = named("x");
        Message typed = named("v");
        // Assigning a C++ int, float, bool or string sets the attribute's type as well as its
        // value; a default AttrValue has no type and no value.
        typed.attrs["i"] = -2;
        typed.attrs["f"] = 1.0f;
        typed.attrs["b"] = true;
        typed.attrs["s"] = std::string("hi");
        typed.attrs["z"] = AttrValue();
        // Each case is checked both ways: encoding m must give exactly these bytes, and decoding
        // the bytes must give back an equal message.
        const struct { Message m; const char* bytes; } cases[] = {
            {empty_x, "00 0100 78 0000 0000"},
            {example(), kExample},
            {typed, "00 0100 76 0500"
                    "0100 62 05 0100 01 |"
                    "0100 66 04 0400 0000803f |"
                    "0100 69 02 0400 feffffff |"
                    "0100 73 01 0200 6869 |"
                    "0100 7a 00 0000 | 0000"},
        };
        for (const auto& c : cases) {
            QCOMPARE(compact(c.m), hex(c.bytes));
            QCOMPARE(Message(hex(c.bytes)), c.m);
        }
        // Bytes after the record are ignored; an unknown first byte reads nothing.
        QCOMPARE(Message(hex(kExample) + "junk"), example());
        // The explicit length of 4 keeps the embedded NUL byte, which a plain C string would end
        // at.
        QCOMPARE(Message(std::string("\x02\x01\x00x", 4)).name, std::string());
    }

    void everyTruncationThrows() {
        const std::string whole = hex(kExample);
        // What each prefix length lacks, by the field the cut falls in.
        const char* expected[] = {
            nullptr, kUshort, kUshort, kBytes,        // name length, name
            kUshort, kUshort,                          // attribute count
            kUshort, kUshort, kBytes, kUchar,          // key length, key, type
            kUshort, kUshort, kBytes, kBytes, kBytes, kBytes,  // value length, value
            kUshort, kUshort,                          // child count
            kUshort, kUshort, kBytes, kUshort, kUshort, kUshort, kUshort,  // the child
        };
        // There is one expected entry per byte of the record, and this check keeps the table and
        // kExample the same length, so editing one without the other fails.
        QCOMPARE(sizeof expected / sizeof expected[0], whole.size());
        // Every proper prefix from one byte up must throw; entry 0 is never read because n starts
        // at 1.
        for (size_t n = 1; n < whole.size(); ++n) QCOMPARE(thrown(whole.substr(0, n)), std::string(expected[n]));
        // The whole record parses without an exception.
        QCOMPARE(thrown(whole), std::string());
        // A record cut in its second child: the first, already read, goes with the failure.
        QCOMPARE(thrown(hex("00 0100 78 0000 0200 0100 79 0000 0000 0100")), std::string(kBytes));
    }

    void oversizedFieldsAreRefused() {
        // Each field is one past 65535, the largest length or count the compact writer accepts.
        Message long_name = named("");
        long_name.name.assign(65536, 'n');
        Message long_value = named("v");
        long_value.attrs.set_string("k", std::string(65536, 'v'));
        Message many_attrs = named("a");
        for (int i = 0; i < 65536; ++i) many_attrs.attrs.set_uint(std::to_string(i).c_str(), 1);
        Message many_children = named("c");
        for (int i = 0; i < 65536; ++i) many_children.add_child("k");
        const struct { const Message* m; const char* what; } cases[] = {
            {&long_name, "name too long (65536 > 65535)"},
            {&long_value, "value too long (65536 > 65535)"},
            {&many_attrs, "attribute count too long (65536 > 65535)"},
            {&many_children, "child count too long (65536 > 65535)"},
        };
        for (const auto& c : cases) {
            // out starts non-empty to show that a refused write leaves the caller's string as it
            // was, not partly filled.
            std::string out = "kept";
            try {
                c.m->write_string_compact(out);
                QFAIL("no exception");
            } catch (const Exception& e) {
                QCOMPARE(std::string(e.what()), "void Message::write_string_compact(std::string&) const: " + std::string(c.what));
            }
            QCOMPARE(out, std::string("kept"));
        }
        // A value of exactly 65535 bytes still encodes and reads back equal.
        Message fits = named("v");
        fits.attrs.set_string("k", std::string(65535, 'v'));
        QCOMPARE(Message(compact(fits)), fits);
    }

    void deepTreesAreRefused() {
        std::string deep_xml;
        // There are 1000 unclosed <a> tags. The XML reader does not throw; it keeps nesting only
        // down to Message::kMaxDepth levels, counting the root as level 1.
        for (int i = 0; i < 1000; ++i) deep_xml += "<a>";
        const Message from_xml(deep_xml);
        const Message* m = &from_xml;
        int depth = 1;
        // Follows the first a child at each level to measure the depth.
        while (!m->children.empty()) {
            m = m->children.at("a").front();
            ++depth;
        }
        QCOMPARE(depth, Message::kMaxDepth);

        // A zero first byte followed by 1000 copies of one fragment nests records 1000 deep. The
        // compact reader throws instead of keeping the levels that fit, as the XML reader does.
        std::string deep_compact(1, '\0');
        for (int i = 0; i < 1000; ++i) deep_compact += hex("0100 61 0000 0100");
        QCOMPARE(thrown(deep_compact),
                 std::string("unsigned int Message::parse_string_compact(const char*, unsigned int, unsigned int): "
                             "message nested too deep"));
    }

    void files() {
        QTemporaryDir dir;
        const std::string base = dir.path().toStdString();
        const Message m = example();

        m.write_to_file(Message::ENC_XML, base + "/m.xml");
        // Files written as XML use the pretty layout.
        QCOMPARE(slurp(base + "/m.xml"), kDecl + std::string("\n<x n=\"7\">\n    <y/>\n</x>\n"));
        Message back = named("kept");
        back.attrs.set_string("old", "1");
        back.read_from_file(base + "/m.xml");  // the XML path adds to what the message holds
        QCOMPARE(back.attrs.get_string("old", ""), std::string("1"));
        QCOMPARE(back.name, std::string("x"));

        m.write_to_file(Message::ENC_COMPACT, base + "/m.bin");
        QCOMPARE(slurp(base + "/m.bin"), hex(kExample));
        // After a successful write, no file named 0m.bin is left next to the target.
        QVERIFY(!QFile::exists(dir.filePath("0m.bin")));
        Message read;
        read.read_from_file(base + "/m.bin");
        QCOMPARE(read, m);

        // A target the rename cannot replace is reported, and no temporary file stays.
        QVERIFY(QDir(dir.path()).mkdir("occupied"));
        // With a file inside, occupied is a non-empty directory, so the rename cannot replace it.
        QVERIFY(QFile::copy(dir.filePath("m.bin"), dir.filePath("occupied/inside")));
        const struct { std::string path; const char* what; } failures[] = {
            {base + "/occupied", "Is a directory"},
            {base + "/missing/m.bin", "No such file or directory"},
        };
        for (const auto& f : failures) {
            try {
                m.write_to_file(Message::ENC_COMPACT, f.path);
                QFAIL("no exception");
            } catch (const Exception& e) {
                // The error text is the function's signature, a colon and the system's text for
                // errno.
                QCOMPARE(std::string(e.what()),
                         "void Message::write_to_file(Message::ENC_FORMAT, const string&) const: " + std::string(f.what));
            }
        }
        // The failed write to occupied leaves no file with the 0 prefix next to it either.
        QVERIFY(!QFile::exists(dir.filePath("0occupied")));
        try {
            read.read_from_file(base + "/absent");
            QFAIL("no exception");
        } catch (const Exception& e) {
            QCOMPARE(std::string(e.what()), std::string("void Message::read_from_file(const string&): No such file or directory"));
        }
    }
};

QTEST_GUILESS_MAIN(EncodingTest)
#include "encoding_test.moc"

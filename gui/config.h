// Config reads and writes the unit's settings files, /var/cfg/rc.app (line modes,
// clustering, ring safe, the remote-client password) and /var/cfg/rc.network (the unit's
// address). The settings dialogs own one each and keep the entries in a QMap of their own.
//
// File format: 8-bit (Latin-1) text, one entry per line, KEY=VALUE and a line feed, written
// whole in ascending key order. Keys compare exactly; a line with no "=" or with two is
// not an entry. A reader takes at most 255 bytes at a time, so a line is good for at most
// kMaxLine characters before its line feed. Example, a map {NET_NETMASK: 255.0.0.0,
// NET_ADDRESS: DHCP}:
//   4e45545f414444524553533d444843500a          NET_ADDRESS=DHCP\n
//   4e45545f4e45544d41534b3d3235352e302e302e300a  NET_NETMASK=255.0.0.0\n
//
// A file is replaced through a temporary file in the same directory (written, synced,
// renamed over the old one, the directory synced), so a power loss leaves the old file or
// the new one, never a cut one. A path that is a symbolic link (rc.app kept on persistent
// storage) is followed to the file it names, which is the one replaced; the link stays.
// New files get mode 0600: rc.app holds a password in clear.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class Config : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxLine = 254;  // characters of key, "=" and value
    // The key of the remote-client password in rc.app, which is never echoed when read.
    static constexpr char kPasswordKey[] = "CONFIG_GUI_PASSWORD";

    static QString appFile(const QString& dir) { return dir + QStringLiteral("/rc.app"); }
    static QString networkFile(const QString& dir) { return dir + QStringLiteral("/rc.network"); }

    // Fills `map` from the file (emptied first). False when the file cannot be opened or
    // read; then `missing()` tells whether it simply does not exist.
    bool readFile(const QString& path, QMap<QString, QString>& map);
    // Replaces the file with the entries of `map`. False, with the file untouched, when an
    // entry would break the format or the new file cannot be made.
    bool writeFile(const QString& path, const QMap<QString, QString>& map);

    // Why `value` cannot be stored under `key`, in the user's words with `field` named;
    // empty when it can.
    static QString checkValue(const QString& field, const QString& key, const QString& value);

    // Of the last readFile that failed: the file is absent, not unreadable.
    bool missing() const { return m_missing; }
    // The last failure, for a message box ("Cannot read /var/cfg/rc.app: Is a directory").
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& what, const QString& path, int err);

    bool m_missing = false;
    QString m_error;
};

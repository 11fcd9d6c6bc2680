// Reads values from INI files the way the Windows profile-string functions do.
#pragma once
#include <QString>

// Returns the value of `key` in `section` of the INI file at `path`, or `def` when the file, the
// section or the key is missing. Section and key names compare case-insensitively; blanks around
// the value are trimmed and one pair of matching surrounding quotes ('...' or "...") is removed;
// everything inside is kept as written. A present empty value gives the empty text.
// The file is read as UTF-8 (with or without BOM), falling back to GB18030 when it is not UTF-8.
QString readProfileString(const QString &path, const QString &section, const QString &key,
                          const QString &def);

// While one exists, readProfileString on the thread that made it reads each file once and answers
// later looks from that text: for a burst of looks at a file that does not change meanwhile, such
// as start-up creating every window. Other threads read anew; one snapshot is held at a time (a
// snapshot made on another thread meanwhile holds nothing).
class ProfileSnapshot {
public:
    ProfileSnapshot();
    ~ProfileSnapshot();
    ProfileSnapshot(const ProfileSnapshot &) = delete;
    ProfileSnapshot &operator=(const ProfileSnapshot &) = delete;

private:
    bool owner_ = false; // the outermost of nested snapshots
};

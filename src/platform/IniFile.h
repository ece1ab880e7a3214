#pragma once
// The station's settings files: sections in brackets and key=value lines, read and
// written one key at a time the way the settings functions of the original platform do.
//
// - Section and key names match without regard to letter case; blanks around names and
//   values are ignored; a value enclosed in matching quotes is read without them.
// - A missing file, section or key reads as the caller's default; a write creates the
//   file, the section and the key as needed.
// - The file is kept as bytes: lines the write does not touch stay byte for byte as they
//   were and new lines end in CR LF. A line is read as UTF-8 when its bytes are valid
//   UTF-8, else in the station's code page; a value read and written back is the same bytes.
// - A write builds the whole new file in a temporary file beside the old one and renames
//   it over the old one, so a failure (full disk, read-only folder, crash) leaves the old
//   file intact. A write refuses to touch a file it could not read.
// - A damaged file (truncated, binary junk, a section header without "]", a NUL byte)
//   gives what its well-formed lines hold.
// The file is not kept open between calls.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class IniFile {
public:
    explicit IniFile(const QString &fileName);

    const QString &FileName() const { return fileName_; }

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal written "0x..." or "$..."; anything else gives def.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // Read as an integer: non-zero is true, zero false, and a text that is no number
    // ("True", "yes") gives def.
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    // Writes return false and leave the file as it was when the file cannot be read or
    // replaced, or when a name or value cannot be stored in the file (a line break,
    // "=" in a key, "]" in a section name);
    // ErrorString() then says why.
    [[nodiscard]] bool WriteString(const QString &section, const QString &key, const QString &value);
    [[nodiscard]] bool WriteInteger(const QString &section, const QString &key, int value);
    // Written as "1" or "0".
    [[nodiscard]] bool WriteBool(const QString &section, const QString &key, bool value);
    // Removes the section (every section of that name) with all its lines.
    [[nodiscard]] bool EraseSection(const QString &section);
    // Removes the key from the section; a key that is not there is no error.
    [[nodiscard]] bool DeleteKey(const QString &section, const QString &key);

    // Key names of the section, in file order, each once.
    QStringList ReadSection(const QString &section) const;
    // Section names, in file order, each once.
    QStringList ReadSections() const;
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;

    QString ErrorString() const { return error_; }

private:
    struct Line {
        enum Kind { Other, Section, Key };
        Kind kind = Other;
        qsizetype begin = 0; // first byte of the line
        qsizetype end = 0;   // one past the last byte before the line end
        qsizetype next = 0;  // first byte of the following line
        QString name;        // section or key name, trimmed
        QString value;       // key value, trimmed and unquoted
        int section = -1;    // index of the section line the key belongs to
    };
    struct Parsed {
        QByteArray bytes;
        QList<Line> lines;
        bool legacy = false; // holds bytes that are not UTF-8 (the code page's)
    };
    struct Stamp {
        bool exists = false;
        qint64 size = -1;
        quint64 inode = 0;
        quint64 device = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp &) const = default;
    };

    static Parsed parse(QByteArray bytes);
    static bool nameIs(const QString &a, const QString &b);
    static bool isBlankLine(const QByteArray &b, const Line &l);
    Stamp stampNow() const;
    const Parsed &current() const;
    const Line *findKey(const Parsed &p, const QString &section, const QString &key) const;
    bool loadForWrite(Parsed &out);
    bool store(const QByteArray &bytes);
    bool fail(const QString &why);

    QString fileName_;
    QString error_;
    mutable Parsed cache_;
    mutable Stamp cacheStamp_;
    mutable bool cacheValid_ = false;
};

#pragma once
// The small INI reader skin descriptions are read with: kept lines only (trimmed, no empty
// lines, no ";" comments), section headers and the keys of each section indexed once by
// hash, so that a lookup costs the same in a description of ten sections or ten thousand. Letter case never matters for section or key names, and the first line of a
// key in a section is the only one ever read, even when its value is empty.

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

class TQuickIni {
public:
    // A description longer than this is cut here: skins hold a few kilobytes of text.
    static constexpr qsizetype MaxTextBytes = 1024 * 1024;

    // Rebuilds the lines and headers from the text. Text with a byte-order mark is read in
    // that encoding, otherwise as UTF-8 when it is valid UTF-8 and as Latin-1 when not; a
    // zero character ends the text.
    void LoadFromText(const QByteArray &text);
    // The same for the rest of a stream, from its position on (at most MaxTextBytes); a
    // missing stream leaves the lines and headers as they were.
    void LoadFromStream(QIODevice *stream);

    // The line index of the header "[name]" (any letter case, the first of equal headers);
    // -1 when absent.
    int SectionIndex(const QString &name) const;
    // The section names in file order, without their brackets, trimmed.
    QStringList ReadSectionNames() const;
    // The trimmed text after the first "=" of the section's first line with that key, when
    // it is not empty; otherwise the default.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // ReadString as a signed 32-bit integer: decimal, "$" hexadecimal, or "0x"/"0X"
    // hexadecimal; anything else (and an absent key) gives the default.
    qint32 ReadInteger(const QString &section, const QString &key, qint32 def) const;

    const QStringList &Lines() const { return lines_; }
    // Each header line with its index in Lines().
    struct TSectionHeader {
        QString line;
        int index;
    };
    const QList<TSectionHeader> &Sections() const { return sections_; }

private:
    QStringList lines_;
    QList<TSectionHeader> sections_;
    // The header line (case-folded) to the first header of that text.
    QHash<QString, int> headerIndex_;
    // (header index, key case-folded) to the key's first line in that section: one table
    // for all sections, so that ten thousand small sections cost no more than their lines.
    QHash<std::pair<int, QString>, int> keyIndex_;
};

// A text as the skin's integer keys read it; false when it is not a 32-bit integer.
bool ParseSkinInteger(const QString &text, qint32 &value);

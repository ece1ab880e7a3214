#pragma once
// A skin container unpacked into memory: the entry names, their sizes and the data area,
// with look-ups that copy one entry out by name.
//
// Unpacked layout (u32 little-endian): version 20000, name list length L, two reserved
// words, L bytes of names (one per line), one size per name, then the entries back to back.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

class TSkinReader {
public:
    static constexpr quint32 Version = 20000;
    static constexpr int MaxEntries = 1001;

    // How a refused container is told: the older-skin message to the operator, or the log
    // alone (a program starting on a damaged skin file must not wait on a box nobody sees).
    enum class TRefusal { Tell, LogOnly };
    // Unpacks and checks the container. A wrong version, a stream that does not decode,
    // more than MaxEntries names or sizes that run past the data are all refused alike:
    // the reason goes to the log, the operator sees the older-skin message unless refusal
    // is LogOnly, and the reader keeps nothing of it. True when the container was taken.
    bool LoadContainer(const QByteArray &packed, TRefusal refusal = TRefusal::Tell);
    // The same checks on an already unpacked image, without the message (for the loader
    // above and for tests); the reason is left in error.
    bool LoadImage(const QByteArray &image, QString &error);

    // The bytes of the first entry of that name (any letter case); empty when none.
    QByteArray ExtractEntry(const QString &name) const;
    // The first entry whose lower-case name contains fragment as given; name receives its
    // name and is left alone when nothing matches.
    QByteArray ExtractEntryContaining(const QString &fragment, QString &name) const;

    const QStringList &Names() const { return names_; }
    int Count() const { return int(names_.size()); }
    quint32 Size(int i) const { return i >= 0 && i < Count() ? sizes_[size_t(i)] : 0; }
    const QByteArray &Data() const { return data_; }
    const std::array<quint32, 4> &Header() const { return header_; }

private:
    QByteArray EntryAt(int index) const;
    void Clear();

    QStringList names_;
    std::array<quint32, MaxEntries> sizes_{};
    std::array<qint64, MaxEntries> offsets_{};
    QByteArray data_;
    std::array<quint32, 4> header_{};
};

// The names of a name list as the container reads them: split at CR LF, CR or LF, a zero
// byte ending the list, no empty name after a final break, letters A to Z lower-cased.
QStringList SkinEntryNames(const QByteArray &list);
// A to Z lower-cased, nothing else touched.
QString SkinLowerName(const QString &name);

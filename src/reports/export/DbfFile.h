#pragma once
// dBASE III table files: a header with the field list, fixed-width records and the end
// mark. Character fields hold UTF-8 text cut at a character boundary, D fields yyyymmdd,
// N fields right-aligned digits.

#include <QDate>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

struct TDbfField {
    QString Name; // at most 10 characters
    char Type = 'C';
    int Width = 10;
    int Decimals = 0; // digits after the point of a number field
};

// The fields of an exported transaction, in the order of the transaction tables.
const QList<TDbfField> &TransDbfFields();

class TDbfWriter {
public:
    TDbfWriter(QIODevice &out, QList<TDbfField> fields);
    // The header (its record count is set by Finish). False when a write failed.
    bool Begin(const QDate &updated);
    // One record, a value per field (missing values are blank). The records go out a stretch
    // at a time: false when a write failed.
    bool Add(const QStringList &values);
    // The same from `count` values at `values`.
    bool Add(const QStringView *values, qsizetype count);
    // The records not yet written, the end mark and the record count in the header.
    bool Finish();
    int Count() const { return count_; }

private:
    bool flush();
    static constexpr qsizetype FlushAt = 64 * 1024;
    QIODevice &out_;
    QList<TDbfField> fields_;
    int count_ = 0;
    int recordSize_ = 1;
    QByteArray pending_;
};

#pragma once
// The networked edition's template card list, table ZKList (Z_Card, Z_Data, Z_Ver "0"
// current, "1" previous), shared by the fingerprint families: every row carries its family
// in Z_Family, and every read, write and rotation here touches only the rows of the family
// it was made for, so one family's full read never turns another's rows into previous ones
// nor reads a record of another shape as its own.

#include <QDateTime>
#include <QMap>
#include <QString>

class StationDb;

class TZKListRows {
public:
    TZKListRows(StationDb &db, const QString &family) : db_(db), family_(family) {}

    static inline const QString FirstTerminals = QStringLiteral("YBF7");
    static inline const QString SecondTerminals = QStringLiteral("JW764");
    static inline const QString Controllers = QStringLiteral("OV8KS");

    QString Family() const { return family_; }
    // Updates the current row of the card, or inserts one; one transaction.
    bool Update(const QString &card, const QString &data, const QString &tag);
    // Z_Data of the card's current row; empty when there is none.
    QString Get(const QString &card);
    // Logs every row of the family, then makes the current rows the previous version (older
    // previous rows of those cards go); one transaction.
    bool Rotate(const QString &tag);
    bool RemoveCurrent(const QString &card, const QString &tag);
    // card -> data of every current row, by card.
    QMap<QString, QString> Current();

private:
    StationDb &db_;
    QString family_;
};

// Copies a family's list file to <folder>bak/<yymmddhhmmss> before a full read replaces it
// (an existing copy of that name is replaced). True when there was nothing to copy or the
// copy was made.
bool BackupTemplateList(const QString &file, const QString &folder, const QDateTime &now);

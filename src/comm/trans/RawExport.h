#pragma once
// The raw export text file of entries and exits ([Raw Format]) and the store-interface
// export files of the installation's store ([Interface] Code "P001").

#include <QDate>
#include <QString>
#include <QTime>
#include <functional>

// The store code: the first line of the store's Store.Dat, read when the store is set up.
inline QString StoreCode;

// Entry text for code "0", exit text for any other code.
QString RawCodeText(QChar code);
// One template line of [Raw Format] Fields and Formats. A FIL, DAT or TIM field without
// its format item makes no line: false, logged with "<SR.FormatRaw>".
bool FormatRaw(const QString &unitText, const QString &staff, const QString &card, QChar code, const QDate &date,
               const QTime &time, QString &line);
// The day's raw export file for a transaction of that date.
QString RawExportFileName(const QDate &date);
// Appends one line to the day's raw export file. unitOf gives the device's unit number
// (the scan list). A template that makes no line writes nothing. False when nothing was
// written.
bool DumpToText(const QString &device, const QString &staff, const QString &card, QChar code, const QDate &date,
                const QTime &time, const std::function<int(const QString &)> &unitOf);

// Appends the store-interface lines (".asc" and ".dat" in [Interface] OutFolder + "IN/").
struct TStoreTrans {
    QString device, card, name, staff, user1, user2Value;
    QChar code;
    QDate date;
    QTime time;
    int unit = 0; // the device's unit number
};
void ZantrelTr(const TStoreTrans &t);

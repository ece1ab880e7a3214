#pragma once
// Hand-offs of entry and exit transactions to the companion time-attendance programs: rows
// in the attendance database (the first-in/last-out clock table pz_tmclk, the raw table
// trans_raw), fixed-width drop files in the attendance program's folder ([Access Report]
// PeskarPath) and the web agent's work file.

#include <QString>
#include <functional>

class StationDb;

class TAttendanceLinks {
public:
    explicit TAttendanceLinks(StationDb &db);

    // The device's unit number (the scan list), for the device line of a drop file.
    std::function<int(const QString &device)> unitOf;

    // ddmm and hhnn of the record; code "0"/"<" in, "9"/">" out, any other in.
    void InsertIfFILO(const QString &staff, const QString &ddmm, const QString &hhnn, const QString &card, QChar code);
    void Raw2Zolun(const QString &staff, const QString &ddmm, const QString &hhnn, const QString &card, QChar code);
    // Staff line of a poll record (15 characters) into the day's drop file, then the clock row.
    void DumpToPZPFile(const QString &staff, const QString &record);
    // Device line of a poll record into the day's drop file.
    void DumpToPeskarDir(const QString &record, const QString &device);
    void DumpWA(const QString &device, const QString &yyyymmdd, const QString &hhmm, const QString &card, QChar code);

    // The attendance program's folder with a trailing separator.
    static QString PeskarDir();
    // The day's drop file: mmdd + N + ".pzm" with the smallest N whose ".lck" is absent.
    static QString DropFileName();
    static QString WorkFileName();

private:
    QString originalCard(const QString &card);
    bool writeDropLine(const QString &line);
    StationDb &db_;
};

#pragma once
// The dial-up modems of remote sites (table modmain) and the readers each one reaches
// (table Mod_Rdr, at most 16 per modem). A reader listed under any modem is modem-linked in
// the scan list: the engine reaches it only while its modem is connected.

#include <QList>
#include <QString>
#include <QStringList>

class StationDb;
class TDeviceScanList;

constexpr int MaxModemReaders = 16;

struct TModemRow {
    QString Tag, TelNo, Desc;
    bool LeaseLine = false;
    bool Auto = false;
    int AutoInterval = 60;
    QString OnlineStay = QStringLiteral("T"); // "T" minutes on line, "N" until no more transactions
    int OnlineTime = 10;
};

enum class TModemSave { Saved, BlankTag, BlankPhone, Failed };

class TModemSetup {
public:
    // scanList may be null (no scan list yet): the flags are then left alone.
    TModemSetup(StationDb &db, TDeviceScanList *scanList);

    QList<TModemRow> Modems();
    QStringList Readers(const QString &modem);
    QStringList AllReaders();

    // Writes a new or changed modem row; a blank tag or telephone number refuses it.
    TModemSave Save(const TModemRow &row, bool adding);
    // Adds a reader to a modem: nothing with 16 readers already or when the pair is there.
    bool AddReader(const QString &modem, const QString &reader);
    // Takes a reader off a modem; it stays modem-linked while another modem lists it.
    bool RemoveReader(const QString &modem, const QString &reader);
    // Deletes a modem with its reader rows, unlinking readers no other modem lists.
    bool DeleteModem(const QString &modem);

private:
    bool run(const QString &sql, const QVariantMap &params, bool open = false);
    void link(const QString &reader, bool on, const char *tag);
    StationDb &db_;
    TDeviceScanList *scan_;
};

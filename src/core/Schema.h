#pragma once
// The station's tables: what a fresh data folder or an empty server database is given on
// the first start, so that a new installation works at once. Creating twice changes nothing:
// tables are made only when missing, rows only when their table (or key) has none.
//
// Each table lists its columns once, with the local spelling (blanks, as the older local
// tables had them) and the server spelling (underscores) and a type letter:
//   A text, C text whose letter case counts, L yes/no (a Boolean locally, "Y"/"N" text on the server), N number, I whole
//   number, D date (local: a date, server: "yyyymmdd" text), T time, S date-time, B binary.
// On the server, texts compare without regard to case or trailing blanks.

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

class StationDb;

struct SchemaColumn {
    SchemaColumn(QString local, QString server, char t, QString byDefault = QString())
        : localName(std::move(local)), serverName(std::move(server)), type(t), defaultText(std::move(byDefault))
    {
    }
    QString localName;
    QString serverName;
    char type;
    QString defaultText; // the value a row added without this column gets (text columns); empty: none
};

struct SchemaTable {
    QString localName;   // empty: no such table locally
    QString serverName;  // empty: no such table on the server
    QList<SchemaColumn> columns;
    QStringList key;     // unique key by server column names (may be empty)
};

// The tables of the station. Later parts of the station add their tables here.
const QList<SchemaTable> &StationTables();

// Makes every missing table and the rows a working station needs: the transaction codes of
// trcode, the priority level "All" with every right and its web rights, and the default
// operator. Logs what it could not make and answers false then.
bool CreateStationSchema(StationDb &db);

// The statement that makes one table on the given kind (for tests and upkeep).
QString CreateTableStatement(const SchemaTable &table, bool server);

// A holder's name on the server as its name index orders it: byte for byte, trailing blanks
// left out, instead of the column's case-blind collation.
QString HolderNameInByteOrder(const QString &column);

// The columns of a table of the local database in their order, with their declared types;
// empty for a table that is not there.
struct TLocalColumn {
    QString Name, Type;
};
QList<TLocalColumn> LocalTableColumns(StationDb &db, const QString &table);
QStringList LocalColumnNames(StationDb &db, const QString &table);

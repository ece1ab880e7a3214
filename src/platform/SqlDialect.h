#pragma once
// One statement text serves both database kinds. The station's statements are written in
// the older engines' dialects; this step rewrites the few forms that neither SQLite nor
// PostgreSQL understand, and turns named parameters (":name") into positional ones.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

enum class DbKind { Local, Server }; // Local: SQLite file (kind "P"); Server: PostgreSQL (kind "S")

struct TranslatedSql {
    QString text;            // statement for the engine, "?" for each parameter
    QStringList paramNames;  // names in the order of the "?" marks (lower case)
};

// Rewrites: "select ... into T from ..." -> "create table T as select ... from ...";
// "select top n ..." -> "... limit n"; "insert T ..." -> "insert into T ...";
// "+" next to a text literal -> "||"; [bracketed names] -> "quoted names";
// getdate() -> the current time; isnull( -> coalesce(; len( -> length(.
// On the server kind: quoted names are folded to lower case (plain names already are),
// and LIKE becomes a case-insensitive match, as the SQL server's default collation gives.
TranslatedSql TranslateSql(const QString &statement, DbKind kind);

// The statement with each ":name" replaced by its value as an SQL literal, for log lines.
QString StatementWithValues(const QString &statement, const QVariantMap &params);
// True for a column (or parameter) name that holds a secret: a password or its digest, a
// settings value (the settings table keeps the API password digest and connection texts),
// a connection text.
bool IsSecretColumn(const QString &name);
// The statement with its values for a log line, every value that goes to or is compared with
// a secret column shown as *** instead. An insert without a column list into a table that
// keeps secrets (the operator tables, the settings table) shows none of its values.
// masked (optional) is set when anything was hidden.
QString StatementForLog(const QString &statement, const QVariantMap &params, bool *masked = nullptr);
// An engine message with the row values it may quote ("DETAIL: ... (values)") cut off.
QString WithoutRowDetail(const QString &message);

// An SQL literal of a value ('text' with quotes doubled, numbers bare, NULL).
QString SqlLiteral(const QVariant &value);

#pragma once
// The fields of one web request: entry 1 is the request line (name "__GET" or "__POST",
// value the path, extra the unscrambled link token after "?"), entries 2 and up the fields
// of a POST body.

#include <QString>
#include <array>
#include <functional>

struct TWebParam {
    QString Name; // upper case
    QString Value;
    QString Extra;
};

class TWebParamTable {
public:
    static constexpr int Capacity = 200;
    int Count = 0;
    // Entry i, counted from 1.
    TWebParam &At(int i) { return entries_[size_t(i - 1)]; }
    const TWebParam &At(int i) const { return entries_[size_t(i - 1)]; }
    void Clear();

private:
    std::array<TWebParam, Capacity> entries_;
};

// Fills the table from a request text; true for a GET or a POST. Each request starts from
// an empty table, token included: a request without a token has none. Fields past the
// table's capacity are ignored. decodeToken turns the text after "?" into the token's text.
bool GetParams(const QString &request, TWebParamTable &table, const std::function<QString(const QString &)> &decodeToken);

// The first entry named name (any case): its value (upper-cased when upper, unless it holds
// "_["; percent escapes then decoded, UTF-8 sequences read) and its extra. False, outputs
// untouched, when there is no such entry.
bool GetValue(const TWebParamTable &table, const QString &name, QString &value, QString &extra, bool upper);

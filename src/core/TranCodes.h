#pragma once
// The transaction-code texts of table trcode, loaded once at start-up and read whenever a
// transaction is named with the international option off.

#include <QChar>
#include <QString>
#include <array>

struct TranCodeRec {
    QChar code;          // null when the row had an empty code
    QString description;
};

struct TranCodeArrayType {
    // Room for every code the station stores (the seed of a fresh database alone has 61)
    // and for codes a site adds.
    static constexpr int MaxEntries = 100;
    std::array<TranCodeRec, MaxEntries> entries; // entry n of the rows is entries[n - 1]
    int count = 0;

    void clear()
    {
        entries.fill(TranCodeRec{});
        count = 0;
    }
};

inline TranCodeArrayType TranCodes;

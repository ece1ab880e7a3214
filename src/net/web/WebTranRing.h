#pragma once
// The latest saved transactions for the browsers' live list: a ring of 16 slots, one
// always left free, so it shows the latest 15.

#include <QString>
#include <functional>
#include <array>

struct TWebTranSlot {
    QString Device, Date, Time, Location, Card, Name, Text;
    bool Alarm = false;
};

class TWebTranRing {
public:
    static constexpr int Slots = 16;
    void InsertWebTran(const TWebTranSlot &tran);
    // The "DATA.XML" body: a heading row, then one row per transaction, oldest first;
    // every value HTML-escaped.
    // The feed's table of the kept transactions; shown, when given, chooses the rows.
    QString GetXMLData(const std::function<bool(const TWebTranSlot &)> &shown = {}) const;
    int Head() const { return head_; }
    int Tail() const { return tail_; }
    const TWebTranSlot &Slot(int n) const { return slots_[size_t(n - 1)]; }

private:
    std::array<TWebTranSlot, Slots> slots_;
    int head_ = 1, tail_ = 1;
};

/*
 * Implements a ring of raw job records and a list of text results, both in memory with a fixed
 * number of slots. In the ring, equal indexes mean empty, and Changed is called after each put,
 * take or removal. The result list is searched by client prefix or code, and its scans stop at the
 * first free slot, so removal has to close the gap it makes. To deliver a result without losing
 * it, call Queue_PeekDone first and Queue_RemoveDone once the client has it; Queue_GetDone does
 * both at once.
 */
#include "net/station/CommandQueue.h"

#include "core/Logger.h"
#include "platform/Compat.h"

#include <exception>

TCommandQueue::TCommandQueue() { slots_.resize(Slots); }

// Adding Slots keeps the difference from going negative once put_ has wrapped: with get_ 999 and
// put_ 3 it is (3 - 999 + 1000) % 1000 = 4, the records in slots 999, 1000, 1 and 2.
int TCommandQueue::Count() const { return (put_ - get_ + Slots) % Slots; }

bool TCommandQueue::Queue_PutCommand(const QByteArray &record)
{
    try {
        if (record.size() > MaxRecord) {
            DText(999, QStringLiteral("<QPut> record of ") + QString::number(record.size()) + QStringLiteral(" bytes refused"));
            return true;
        }
        // Turns 999 into 1000 and 1000 back into 1; the indexes are 1-based, hence the - 1 at each
        // access to slots_.
        const int next = put_ % Slots + 1;
        if (next == get_) {
            // Storing it would make the ring read as empty and lose every waiting record.
            DText(999, QStringLiteral("<QPut> Buffer Overflow !"));
            return true;
        }
        slots_[put_ - 1] = record;
        put_ = next;
        if (Changed) Changed();
        return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QPut>") + ExceptionText(e));
        return true;
    }
}

bool TCommandQueue::Queue_GetCommand(QByteArray &record)
{
    try {
        if (put_ == get_) return true;
        record = slots_.at(get_ - 1);
        // Only the index moves; the slot keeps its bytes until a later put overwrites it.
        get_ = get_ % Slots + 1;
        if (Changed) Changed();
        return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QGet>") + ExceptionText(e));
        return true;
    }
}

bool TCommandQueue::Queue_PeekCommand(QByteArray &record) const
{
    if (put_ == get_) return true;
    record = slots_.at(get_ - 1);
    return false;
}

QList<QByteArray> TCommandQueue::Pending() const
{
    QList<QByteArray> out;
    for (int i = get_; i != put_; i = i % Slots + 1) out.append(slots_.at(i - 1));
    return out;
}

bool TCommandQueue::DropNewest()
{
    // The result runs opposite to put and get: false means the ring was empty, true that a record
    // was dropped.
    if (put_ == get_) return false;
    put_ = put_ == 1 ? Slots : put_ - 1;
    slots_[put_ - 1].clear();
    if (Changed) Changed();
    return true;
}

bool TCommandQueue::RemoveAt(int index)
{
    if (index < 0 || index >= Count()) return false;
    // The records behind it move up one place, and the put index with them.
    const int newest = (put_ - 2 + Slots) % Slots;
    // The loop counts 0-based positions. With get_ 999, put_ 3 and index 1 it starts at 999 and
    // newest is 1: position 0 is copied to 999 and 1 to 0, then put_ falls to 2 and position 1 is
    // cleared.
    for (int i = (get_ - 1 + index) % Slots; i != newest; i = (i + 1) % Slots) slots_[i] = slots_[(i + 1) % Slots];
    put_ = put_ == 1 ? Slots : put_ - 1;
    slots_[put_ - 1].clear();
    if (Changed) Changed();
    return true;
}

QStringList TDoneList::Entries() const
{
    QStringList out;
    for (int i = 0; i < high_; ++i)
        if (!slots_.at(i).isEmpty() && slots_.at(i) != QLatin1String("~")) out << slots_.at(i);
    return out;
}

void TDoneList::Queue_InitDone()
{
    slots_ = QStringList();
    for (int i = 0; i < Slots; ++i) slots_.append(QStringLiteral("~"));
    high_ = 0;
}

bool TDoneList::Queue_PutDone(const QString &entry)
{
    try {
        // Empty and "~" mark free slots; stored as entries they would end the scans early and hide
        // whatever lies behind them.
        if (entry.isEmpty() || entry == QLatin1String("~") || entry.size() > MaxEntry) {
            DText(999, QStringLiteral("<QPutD> entry of ") + QString::number(entry.size()) + QStringLiteral(" characters refused"));
            return false;
        }
        // Removal leaves no gaps, so the first empty slot below high_ lies right behind the last
        // entry and filing order holds. Only when there is none does the list take a "~" slot and
        // raise high_.
        for (int i = 0; i < high_; ++i)
            if (slots_.at(i).isEmpty()) {
                slots_[i] = entry;
                return true;
            }
        for (int i = 0; i < Slots; ++i)
            if (slots_.at(i) == QLatin1String("~")) {
                slots_[i] = entry;
                high_ = i + 1;
                return true;
            }
        DText(999, QStringLiteral("<QPutD> QDone Full !"));
        return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QPutD>") + ExceptionText(e));
        return false;
    }
}

bool TDoneList::Queue_UpdDone(const QString &code, const QString &entry)
{
    try {
        for (int i = 0; i < high_; ++i) {
            const QString &s = slots_.at(i);
            if (s.isEmpty() || s == QLatin1String("~")) break;
            if (s.mid(15, 2) == code) {
                // A refused replacement leaves the old entry standing; an accepted one takes over
                // its place in the order.
                if (entry.isEmpty() || entry.size() > MaxEntry) return false;
                slots_[i] = entry;
                return true;
            }
        }
        return Queue_PutDone(entry);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QPutD>") + ExceptionText(e));
        return false;
    }
}

int TDoneList::Queue_PeekDone(const QString &ip12, QString &id, QString &result, QString &code, QString &entry) const
{
    id.clear();
    result.clear();
    code.clear();
    entry.clear();
    // A shorter prefix could match the entries of other clients, and an empty one would match them
    // all.
    if (ip12.size() != 12) return 1;
    for (int i = 0; i < high_; ++i) {
        const QString s = slots_.at(i);
        if (s.isEmpty() || s == QLatin1String("~")) break;
        if (!s.startsWith(ip12)) continue;
        if (s.mid(12, 3) == QLatin1String("_S_")) {
            id = QStringLiteral("_S_");
            code = s.mid(15, 2);
            result = s.mid(17);
        } else {
            // In a result entry the 11-character id follows the 12 address digits, which puts the
            // Y or N at 23 and the job code at 24.
            id = s.mid(12, 11);
            result = s.mid(23, 1);
            code = s.mid(24, 2);
        }
        entry = s;
        return 0;
    }
    return 1;
}

bool TDoneList::Queue_RemoveDone(const QString &entry)
{
    for (int i = 0; i < high_; ++i) {
        const QString s = slots_.at(i);
        if (s.isEmpty() || s == QLatin1String("~")) break;
        if (s != entry) continue;
        // The entries after it move up one place, so the list keeps no gap.
        for (int j = i; j + 1 < high_; ++j) slots_[j] = slots_.at(j + 1);
        // The freed slot becomes empty, not "~", and high_ stays, so the next Queue_PutDone reuses
        // it. Removing the second of five entries moves three up and empties the fifth slot.
        slots_[high_ - 1] = QString();
        return true;
    }
    return false;
}

int TDoneList::Queue_GetDone(const QString &ip12, QString &id, QString &result, QString &code)
{
    QString entry;
    if (Queue_PeekDone(ip12, id, result, code, entry) != 0) return 1;
    // Removal goes by text yet hits the entry just peeked, since an equal one further up would
    // have been peeked first.
    Queue_RemoveDone(entry);
    return 0;
}

int TDoneList::Count() const
{
    int n = 0;
    for (int i = 0; i < high_; ++i)
        if (!slots_.at(i).isEmpty() && slots_.at(i) != QLatin1String("~")) ++n;
    return n;
}

QString TDoneList::ResultEntry(const QString &ip12, const QString &id, bool ok, const QString &code)
{
    return ip12 + id + (ok ? QStringLiteral("Y") : QStringLiteral("N")) + code;
}

QString TDoneList::ProgressEntry(const QString &ip12, const QString &code, const QString &text)
{
    return ip12 + QStringLiteral("_S_") + code + text;
}

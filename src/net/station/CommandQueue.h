#pragma once
// The queued jobs of client stations and their results.
//
// TCommandQueue is a ring of 1000 record slots with a put and a get index (both 1-based).
// A client station keeps its outgoing records in one, the server the records it received.
// A put that would make the ring read as empty (put index reaching the get index) is
// refused: the ring keeps what it holds, so 999 records wait at most.
//
// TDoneList holds, per requesting client (its address as 12 digits), the results of its
// jobs and the progress lines the device windows write for it, in filing order, without
// gaps. A result entry is ip12 + request id (11) + "Y"/"N" + job code (2); a progress entry
// is ip12 + "_S_" + progress code (2) + text. "~" marks a slot never used.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class TCommandQueue {
public:
    static constexpr int Slots = 1000;
    // Longest record the ring takes; a longer one is refused like an overflow.
    static constexpr qsizetype MaxRecord = 4096;

    TCommandQueue();
    // Stores the record; true when it was refused (ring full, or record too long), which is
    // logged "<QPut> Buffer Overflow !".
    bool Queue_PutCommand(const QByteArray &record);
    // The oldest record; true when the ring is empty.
    bool Queue_GetCommand(QByteArray &record);
    // The oldest record, left in the ring; true when the ring is empty.
    bool Queue_PeekCommand(QByteArray &record) const;
    int Count() const;
    bool IsFull() const { return Count() >= Slots - 1; }
    // The waiting records, oldest first.
    QList<QByteArray> Pending() const;
    // Takes back the record put last (a put that could not be kept).
    bool DropNewest();
    // Takes out the waiting record at index (0: the oldest), the others keeping their order;
    // false when there is none there.
    bool RemoveAt(int index);
    // Told after every change (a put or a take), with the waiting records.
    std::function<void()> Changed;

private:
    QList<QByteArray> slots_;
    int put_ = 1, get_ = 1;
};

class TDoneList {
public:
    static constexpr int Slots = 1000;
    static constexpr qsizetype MaxEntry = 1024;

    TDoneList() { Queue_InitDone(); }
    void Queue_InitDone();
    // Files an entry in the first free place; a full list drops it ("<QPutD> QDone Full !").
    // False when the entry was not filed.
    bool Queue_PutDone(const QString &entry);
    // Replaces the first entry whose positions 16-17 equal code (whoever it is for), else
    // files the entry.
    bool Queue_UpdDone(const QString &code, const QString &entry);
    // Takes the oldest entry of the client: 0 with its fields, 1 when there is none. A
    // progress entry gives id "_S_", its code and its text as result.
    int Queue_GetDone(const QString &ip12, QString &id, QString &result, QString &code);
    // The same without taking it: entry is the whole entry, for Queue_RemoveDone once the
    // client has it.
    int Queue_PeekDone(const QString &ip12, QString &id, QString &result, QString &code, QString &entry) const;
    // Removes the oldest entry equal to entry; false when there is none.
    bool Queue_RemoveDone(const QString &entry);

    int HighWater() const { return high_; }
    QString Slot(int index) const { return slots_.value(index - 1); } // 1-based
    int Count() const;
    // The entries in list order.
    QStringList Entries() const;

    // A result entry: ip12 + id + "Y"/"N" + code.
    static QString ResultEntry(const QString &ip12, const QString &id, bool ok, const QString &code);
    // A progress entry of a device window: ip12 + "_S_" + code + text.
    static QString ProgressEntry(const QString &ip12, const QString &code, const QString &text);

private:
    QStringList slots_;
    int high_ = 0;
};

#pragma once
// Bytes made on a thread of their own (a page written from rows read aside), so that the
// station's thread only hands them on: it neither makes them nor waits for them. The maker
// puts its pieces into a queue of a bounded size and waits while the queue is full, so no
// more is made than the taker takes; the station takes what is at hand and is told, from its
// event loop, when bytes come after it found none. Going away stops the maker at its next
// piece and waits for its end.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

class TAsideBytes {
public:
    // The maker's side of the queue.
    class Sink {
    public:
        // Hands a piece over, waiting while the queue is full; false once the maker is to stop.
        bool Put(QByteArray piece);
        // True once the maker is to stop (asked without waiting).
        bool Stopped() const;

    private:
        friend class TAsideBytes;
        explicit Sink(TAsideBytes &owner) : owner_(owner) {}
        TAsideBytes &owner_;
    };
    // Makes the bytes; false when they could not be made to their end. `note` is a text to
    // log (why it failed, or what it met on the way), or left empty.
    using Maker = std::function<bool(Sink &, QString &note)>;

    // Starts the maker on a thread of its own. The queue holds at most `queueBytes` (a piece
    // larger than that goes on its own).
    explicit TAsideBytes(Maker make, qint64 queueBytes = QueueBytes);
    ~TAsideBytes();
    TAsideBytes(const TAsideBytes &) = delete;
    TAsideBytes &operator=(const TAsideBytes &) = delete;

    // Called on this thread, from its event loop, each time bytes (or the end) came after
    // Ready or Take found none. Given once, before the first look.
    void SetWaker(std::function<void()> wake);
    // Bytes are at hand, or the making has ended (all made, or failed).
    bool Ready() const;
    // At most max bytes of those at hand; empty when none are.
    QByteArray Take(qint64 max);
    // Every byte made and taken.
    bool Over() const;
    // The maker could not make the bytes to their end.
    bool Failed() const;
    // The maker's note, once it has ended.
    QString Note() const;
    // Waits up to ms while no byte is at hand and the making goes on.
    void Await(int ms);

    static constexpr qint64 QueueBytes = 1024 * 1024;

private:
    void run();
    // Tells the taker, from its event loop, when it asked and found nothing; under the lock.
    void wakeLocked();

    Maker make_;
    const qint64 queueBytes_;
    std::unique_ptr<QObject> notifier_; // lives on the taker's thread
    std::function<void()> wake_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<QByteArray> pieces_;
    qsizetype firstTaken_ = 0; // the bytes of the first piece already taken
    qint64 queued_ = 0;        // bytes in the queue not yet taken
    mutable bool wanted_ = false;
    bool ended_ = false, failed_ = false, stop_ = false;
    QString note_;
    std::thread thread_;
};

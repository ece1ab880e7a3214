/*
 * Runs a maker on its own thread and passes its bytes to a taker through a bounded queue. Put
 * waits on cv_ for room, and Take frees room and wakes it. The mutex m_ guards the queue, its
 * counters and the end flags. A Ready or Take that finds nothing sets wanted_, and the next piece
 * or the end then posts a wake call to the taker's event loop. The destructor sets stop_ and joins
 * the thread, so a maker has to return once Put gives false.
 */
#include "platform/AsideBytes.h"

#include <QMetaObject>
#include <QObject>

#include <pthread.h>

#include <algorithm>
#include <chrono>

bool TAsideBytes::Sink::Put(QByteArray piece)
{
    // Asked before m_ is taken, because Stopped locks it too and the mutex is not recursive.
    if (piece.isEmpty()) return !Stopped();
    TAsideBytes &o = owner_;
    std::unique_lock<std::mutex> lock(o.m_);
    // A piece larger than the queue goes once the queue is empty.
    o.cv_.wait(lock, [&] { return o.stop_ || o.queued_ == 0 || o.queued_ + piece.size() <= o.queueBytes_; });
    if (o.stop_) return false;
    o.queued_ += piece.size();
    o.pieces_.push_back(std::move(piece));
    o.wakeLocked();
    return true;
}

bool TAsideBytes::Sink::Stopped() const
{
    const std::lock_guard<std::mutex> lock(owner_.m_);
    return owner_.stop_;
}

TAsideBytes::TAsideBytes(Maker make, qint64 queueBytes) : make_(std::move(make)), queueBytes_(queueBytes > 0 ? queueBytes : QueueBytes), notifier_(std::make_unique<QObject>())
{
    // Started in the body, once the other members are built, since run uses them at once.
    thread_ = std::thread([this] { run(); });
}

TAsideBytes::~TAsideBytes()
{
    {
        const std::lock_guard<std::mutex> lock(m_);
        // Set under the lock, so a Put between its check and its wait cannot miss the wake-up.
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void TAsideBytes::run()
{
    pthread_setname_np(pthread_self(), "aside bytes");
    Sink sink(*this);
    QString note;
    bool whole = false;
    try {
        whole = make_(sink, note);
    } catch (const std::exception &e) {
        note = QString::fromUtf8(e.what());
    }
    // What the maker held (its reader, its rows) goes here, not on the taker's thread.
    make_ = nullptr;
    const std::lock_guard<std::mutex> lock(m_);
    ended_ = true;
    failed_ = !whole;
    note_ = note;
    wakeLocked();
    cv_.notify_all();
}

void TAsideBytes::wakeLocked()
{
    cv_.notify_all();
    if (!wanted_) return;
    // One request gives one wake call, however many pieces follow before the taker looks again.
    wanted_ = false;
    // Posted to the taker's thread; dropped with the notifier when this goes first.
    QMetaObject::invokeMethod(
        notifier_.get(),
        [this] {
            if (wake_) wake_();
        },
        Qt::QueuedConnection);
}

void TAsideBytes::SetWaker(std::function<void()> wake)
{
    wake_ = std::move(wake);
}

bool TAsideBytes::Ready() const
{
    const std::lock_guard<std::mutex> lock(m_);
    const bool ready = queued_ > 0 || ended_;
    // Noted under the same lock as the check, so no piece can come in between without a wake call.
    if (!ready) wanted_ = true;
    return ready;
}

QByteArray TAsideBytes::Take(qint64 max)
{
    std::unique_lock<std::mutex> lock(m_);
    if (queued_ == 0) {
        if (!ended_) wanted_ = true;
        return QByteArray();
    }
    QByteArray out;
    // With pieces of 5 and 10 bytes and max 8, the first is moved out whole and 3 bytes of the
    // second are copied; firstTaken_ becomes 3 and queued_ falls from 15 to 7.
    while (!pieces_.empty() && out.size() < max) {
        QByteArray &first = pieces_.front();
        const qsizetype left = first.size() - firstTaken_;
        const qsizetype now = qsizetype(std::min<qint64>(left, max - out.size()));
        if (out.isEmpty() && firstTaken_ == 0 && now == left) out = std::move(first);
        else out.append(first.constData() + firstTaken_, now);
        if (now < left) {
            firstTaken_ += now;
            break;
        }
        pieces_.pop_front();
        firstTaken_ = 0;
    }
    queued_ -= out.size();
    lock.unlock();
    cv_.notify_all();
    return out;
}

bool TAsideBytes::Over() const
{
    const std::lock_guard<std::mutex> lock(m_);
    return ended_ && queued_ == 0;
}

bool TAsideBytes::Failed() const
{
    const std::lock_guard<std::mutex> lock(m_);
    // Also false while the maker still works, so it is final only after the end.
    return failed_;
}

QString TAsideBytes::Note() const
{
    const std::lock_guard<std::mutex> lock(m_);
    return ended_ ? note_ : QString();
}

// Blocks the calling thread and leaves wanted_ alone, so it asks for no wake call.
void TAsideBytes::Await(int ms)
{
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return queued_ > 0 || ended_; });
}

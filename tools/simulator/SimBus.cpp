/*
 * Carries frames from the station to the simulated controllers and their replies back. Feed cuts
 * the input into frames and handleFrame routes each one. A reply may then wait in held_ until
 * ReleaseHeld, in delayed_ until its due time, and in outQueue_ while it is written piecemeal.
 * Each stage is first in, first out.
 */
#include "SimBus.h"

#include <utility>

#include "SimWire.h"

using namespace SimWire;

#include <QDateTime>
#include <QTimer>

TSimBus::TSimBus(QObject *parent) : TSimLine(parent) {}
TSimBus::~TSimBus() = default;

TSimController &TSimBus::AddController(int unit, const QString &model)
{
    // Controllers are held by pointer, so the returned reference stays valid when the vector
    // grows.
    controllers_.push_back(std::make_unique<TSimController>(unit, model));
    return *controllers_.back();
}

TSimController *TSimBus::Controller(int unit)
{
    for (auto &c : controllers_)
        if (c->Unit() == unit) return c.get();
    return nullptr;
}

void TSimBus::Feed(const QByteArray &bytes)
{
    input_.append(bytes);
    for (;;) {
        // Noise before an address byte is dropped here so that a list frame is measured
        // from its start.
        qsizetype lead = 0;
        while (lead < input_.size() && quint8(input_[lead]) < 0xD0 && quint8(input_[lead]) != 0x9A &&
               input_[lead] != CR)
            ++lead;
        input_.remove(0, lead);
        const qsizetype list = ListFrameLength(input_);
        // A negative length leaves the bytes in input_ for the next Feed; zero falls through to
        // the search for CR.
        if (list < 0) break;
        if (list > 0) {
            const QByteArray frame = input_.left(list);
            input_.remove(0, list);
            handleFrame(frame);
            continue;
        }
        const qsizetype cr = input_.indexOf(CR);
        if (cr < 0) break;
        QByteArray frame = input_.left(cr + 1);
        input_.remove(0, cr + 1);
        // A frame starts at an address byte (0xD0-0xDF), a LAN login byte (0xE0-0xEF) or
        // the switcher byte; anything before it is line noise.
        qsizetype start = 0;
        while (start < frame.size()) {
            const quint8 b = static_cast<quint8>(frame[start]);
            if (b >= 0xD0 || b == 0x9A) break;
            ++start;
        }
        frame.remove(0, start);
        // A CR alone, or noise ended by one, leaves at most one byte here and is dropped.
        if (frame.size() > 1) handleFrame(frame);
    }
    if (input_.size() > 4096) input_.clear();
}

void TSimBus::handleFrame(const QByteArray &frame)
{
    AllFrames.append(frame);
    const quint8 first = static_cast<quint8>(frame[0]);
    if (first == 0x9A) {
        if (!BusSwitcher) return;
        const int bus = HexValue(frame.mid(1, 2));
        // A value below 1 keeps the current bus, and the reply names the bus in force.
        if (bus >= 1) CurrentBus = bus;
        send(QByteArray(1, static_cast<char>(0x9A)) + Hex(static_cast<quint8>(CurrentBus)) + CR);
        return;
    }
    if (first < 0xD0 || first > 0xDF) return;
    const int low = first - 0xD0 + 1; // unit within its bus
    TSimController *target = nullptr;
    for (auto &c : controllers_) {
        // Units repeat every sixteen: unit 18 answers to low address 2 on bus 2. Without the
        // switcher the bus is not compared, so of units 2 and 18 the one added first gets the
        // frame.
        if ((c->Unit() - 1) % 16 + 1 != low) continue;
        if (BusSwitcher && (c->Unit() - 1) / 16 + 1 != CurrentBus) continue;
        target = c.get();
        break;
    }
    const QByteArray reply = target ? target->Handle(frame) : QByteArray();
    // The order of the tests matters: letters are taken off HeldCommands only when there is a
    // reply and nothing is being held yet.
    if (!reply.isEmpty() && !holding_ && HeldCommands.removeOne(frame.mid(1, 2))) {
        holding_ = true;
        if (Holding) Holding(frame);
    }
    if (!reply.isEmpty() && holding_) held_.append(reply);
    else if (!reply.isEmpty()) send(reply);
    else if (Unanswered) Unanswered(frame);
}

void TSimBus::ReleaseHeld()
{
    holding_ = false;
    // held_ is emptied before sending, so a callback that feeds another frame cannot change the
    // list being walked.
    for (const QByteArray &reply : std::exchange(held_, {})) send(reply);
}

void TSimBus::send(const QByteArray &reply)
{
    if (ReplyDelaysMs.isEmpty()) {
        write(reply);
        return;
    }
    const int delay = ReplyDelaysMs.at(delayTurn_++ % ReplyDelaysMs.size());
    qint64 due = QDateTime::currentMSecsSinceEpoch() + delay;
    // Keeps replies in order: with delays of 100 and 0 ms, a second reply made 10 ms after the
    // first would be due at 10 but is moved to 100.
    if (!delayed_.isEmpty()) due = qMax(due, delayed_.last().first);
    delayed_.append({due, reply});
    if (!delayTimer_) {
        delayTimer_ = new QTimer(this);
        delayTimer_->setSingleShot(true);
        delayTimer_->setTimerType(Qt::PreciseTimer);
        connect(delayTimer_, &QTimer::timeout, this, &TSimBus::writeDue);
    }
    // Due times never decrease along the queue, so a running timer already waits for the earliest
    // and needs no restart.
    if (!delayTimer_->isActive()) delayTimer_->start(int(qMax<qint64>(0, delayed_.first().first - QDateTime::currentMSecsSinceEpoch())));
}

void TSimBus::writeDue()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    while (!delayed_.isEmpty() && delayed_.first().first <= now) write(delayed_.takeFirst().second);
    // Whatever remains is due after now, so the interval is positive; a timer that fired early
    // simply waits again.
    if (!delayed_.isEmpty()) delayTimer_->start(int(delayed_.first().first - now));
}

void TSimBus::write(const QByteArray &reply)
{
    if (!Write) return;
    if (Sent) Sent(reply);
    if (SplitChunk <= 0) {
        Write(reply);
        return;
    }
    // Replies join one byte queue, so a piece may hold the end of one and the start of the next.
    // pumping_ keeps a single chain of timers running.
    outQueue_.append(reply);
    if (!pumping_) {
        pumping_ = true;
        QTimer::singleShot(SplitDelayMs, this, &TSimBus::pump);
    }
}

void TSimBus::pump()
{
    if (outQueue_.isEmpty() || !Write) {
        pumping_ = false;
        return;
    }
    Write(outQueue_.left(SplitChunk));
    outQueue_.remove(0, qMin<qsizetype>(SplitChunk, outQueue_.size()));
    // With pieces of 4, ten bytes go out as 4, 4 and 2; one more run then finds the queue empty
    // and clears pumping_.
    QTimer::singleShot(SplitDelayMs, this, &TSimBus::pump);
}

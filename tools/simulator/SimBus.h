#pragma once
// A line of simulated controllers: cuts the incoming bytes into frames at CR, hands each
// frame to the controller it addresses and writes the reply back, optionally split into
// many small writes. A bus switcher in front of the line ("OV62"/"OV65" interfaces)
// answers the switch frame 0x9A + bus + CR and picks which sixteen units listen.

#include "SimController.h"
#include "SimLine.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class TSimBus : public TSimLine {
    Q_OBJECT
public:
    explicit TSimBus(QObject *parent = nullptr);
    ~TSimBus() override;

    TSimController &AddController(int unit, const QString &model);
    TSimController *Controller(int unit);

    bool BusSwitcher = false; // answer 0x9A frames and route by the selected bus
    int CurrentBus = 1;
    // Replies are written in pieces of this many bytes, each after SplitDelayMs (0: whole).
    int SplitChunk = 0;
    int SplitDelayMs = 1;
    // Controllers slow to answer: each reply goes out the next of these many ms (taken in
    // turn, over again) after its frame came, never before the reply of an earlier frame, as
    // a controller answers in order; frames keep being taken meanwhile. Empty: at once.
    QList<int> ReplyDelaysMs;
    // Controllers that keep their answer to a command until told: the reply to the first frame
    // with one of these command letters, and every reply after it, is held until ReleaseHeld
    // (each of these once; the letters are taken off the list when their reply is held).
    QList<QByteArray> HeldCommands;
    // The held replies go out now, in order.
    void ReleaseHeld();
    // Told when a reply is first held back, with the frame it answers.
    std::function<void(const QByteArray &frame)> Holding;

    // Bytes from the station.
    void Feed(const QByteArray &bytes) override;
    QList<QByteArray> AllFrames; // every frame received, in order
    // Told of every frame to a unit that the line leaves without a reply (a silent or
    // unplugged controller, a command it does not know, a unit that is not there), as soon
    // as the frame is handled.
    std::function<void(const QByteArray &frame)> Unanswered;
    // Told of every reply as it is handed to the line (after any delay, before any split).
    std::function<void(const QByteArray &reply)> Sent;

private:
    void handleFrame(const QByteArray &frame);
    void send(const QByteArray &reply);
    void write(const QByteArray &reply);
    void writeDue();
    void pump();

    std::vector<std::unique_ptr<TSimController>> controllers_;
    QByteArray input_;
    QByteArray outQueue_;
    bool pumping_ = false;
    // Replies held back by ReplyDelaysMs: when each is due (ms since the epoch), in order.
    QList<QPair<qint64, QByteArray>> delayed_;
    qsizetype delayTurn_ = 0;
    QTimer *delayTimer_ = nullptr;
    bool holding_ = false;
    QList<QByteArray> held_;
};

#pragma once
// A simulated mini server on a serial line, written from the wire's byte layout alone: a
// frame is STX (0x02), the substituted text and CR (0x0D); the character at 1-based position
// i of a text is moved up by K[i mod 9] (modulo 256) on the way out and back down on the way
// in. It keeps a card table per controller (address and logical point), answers commands
// with request ids whose results CHKRS reports, and hands out queued TRN texts to GETTR,
// keeping each until the station's ACK. It can lose ACKs and answer GETTR late, as a
// mini server on a bad line does. Give the line to TSimPty.

#include "SimLine.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <array>

class TMsvSim : public TSimLine {
    Q_OBJECT
public:
    using TKey = std::array<int, 9>;
    using TSimLine::TSimLine;
    void Feed(const QByteArray &bytes) override;

    // The substitution of one text (out: up, in: down).
    static QByteArray Substitute(const QByteArray &text, const TKey &key, bool out);
    // Nine integers separated by commas or blanks; false (key untouched) otherwise.
    static bool ParseKey(const QString &text, TKey &key);

    TKey Key{};
    // Controller "address|point" -> card -> the rest of its record (slot, floor zone).
    QHash<QString, QMap<QString, QString>> Cards;
    // TRN texts waiting for GETTR; the head stays until ACK.
    QList<QByteArray> Transactions;
    // Every request as decoded, in order.
    QList<QByteArray> Requests;
    int Acks = 0;
    // No answer at all.
    bool Silent = false;
    // CHKRS answers "WT" this many times per request before its result (-1: for ever).
    int WorkingPolls = 0;
    // Commands of these codes fail ("XX").
    QStringList FailCodes;
    QString Version = QStringLiteral("V2.10");
    // The next this many ACKs are lost on the line: the head text stays and is sent again.
    int LoseAcks = 0;
    int LostAcks = 0;
    // The next this many requests of the verb LateVerb are answered LateMs after they came
    // (after the station's wait, or within a longer one).
    int LateReplies = 0;
    int LateMs = 2200;
    QByteArray LateVerb = "GETTR";

Q_SIGNALS:
    void RequestSeen(const QByteArray &request);

private:
    void handle(const QByteArray &request);
    void reply(const QByteArray &text);
    QString newId(const QString &result, bool ok);
    struct TResult {
        bool Ok = true;
        QString Data;
        int Working = 0;
    };
    QHash<QString, TResult> results_;
    QByteArray input_;
    bool receiving_ = false;
    int nextId_ = 1;
};

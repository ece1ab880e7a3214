#pragma once
// A simulated mini server on a serial line: framed requests (STX, substituted text, CR) in,
// framed replies out. It keeps a card table per controller (address and logical point),
// answers commands with request ids whose results CHKRS reports, and hands out queued TRN
// texts to GETTR, keeping each until the station's ACK. Give the line to TSimPty.

#include "SimLine.h"

#include "net/minisrv/MsvCodec.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

class TMsvSim : public TSimLine {
    Q_OBJECT
public:
    using TSimLine::TSimLine;
    void Feed(const QByteArray &bytes) override;

    TMsvKey Key{};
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

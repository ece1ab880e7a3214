#pragma once
// A simulated dial-up modem answering AT commands with numeric result codes (no echo):
// an AT line "0", "ATDT" + number the code set for that number ("3" NO CARRIER when none),
// "+++" nothing, "ATH0" "0", "ATZ" "0". Give the line to TSimPty.

#include "SimLine.h"

#include <QByteArray>
#include <QList>
#include <QMap>

class TModemSim : public TSimLine {
    Q_OBJECT
public:
    using TSimLine::TSimLine;
    void Feed(const QByteArray &bytes) override;

    QMap<QByteArray, QByteArray> Answers; // number dialled -> result code ("12", ...)
    bool Silent = false;
    bool Online = false;
    QList<QByteArray> Commands; // every command line without its CR, and "+++"

private:
    QByteArray input_;
};

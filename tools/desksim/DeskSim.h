#pragma once
// A simulated desk MIFARE reader on a line: answers QA with the presented card (or a short
// "no card" reply), TZ and DD with their echo, GD with its duplicate list and ID by taking
// the entry into that list. A test presents cards, fills the list and can silence it. Give
// the line to TSimPty.

#include "SimLine.h"

#include <QByteArray>
#include <QList>

class TDeskSim : public TSimLine {
    Q_OBJECT
public:
    using TSimLine::TSimLine;
    void Feed(const QByteArray &bytes) override;

    QByteArray Card;          // six digits presented, empty for none
    bool CardIsDup = false;
    QList<QByteArray> DupList; // 20-character entries
    bool Silent = false;
    QList<QByteArray> Requests; // every request without its lead byte and CR

private:
    void handle(const QByteArray &request);
    QByteArray input_;
};

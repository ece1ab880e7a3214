#pragma once
// Simulated fingerprint enrolment units on one line: each unit keeps its templates (user ID
// and template bytes, several per user) and its special cards, switches between controller,
// enrolment-unit and module mode, and answers unit frames (0xB5 0xC2 ... CR) and, in module
// mode, module frames sent as hex text. Give the line to TSimPty or TSimTcp.

#include "SimLine.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <functional>

struct TEnrolSimUnit {
    char Mode = 'C';
    QList<QPair<quint32, QByteArray>> Templates; // in the order stored
    QList<quint32> SpecialCards;
    bool Silent = false;         // answers nothing
    QSet<char> Unanswered;       // unit command letters it does not answer
    int ModuleRepliesLeft = -1;  // stops answering module frames after this many (-1: never)
    QList<char> Letters;         // every unit command received
    QList<int> Codes;            // every module command received
};

class TEnrolSim : public TSimLine {
    Q_OBJECT
public:
    explicit TEnrolSim(QObject *parent = nullptr);
    TEnrolSimUnit &AddUnit(int unit);
    TEnrolSimUnit *Unit(int unit);
    void Feed(const QByteArray &bytes) override;
    // A unit frame as a unit sends it (the same layout as a command).
    static QByteArray UnitReply(int unit, char letter, const QByteArray &data = QByteArray());
    // A module reply header: lead 0x40, code, first and second parameter, status.
    static QByteArray ModuleReply(int unit, int code, quint32 first, quint32 second, quint8 status);
    int BadFrames = 0;
    // Each module command a unit in module mode received: unit, code, user ID.
    std::function<void(int unit, int code, quint32 user)> OnModule;

private:
    void unitFrame(const QByteArray &frame);
    void moduleByte(quint8 b);
    void moduleFrame(const QByteArray &frame);
    void reply(const QByteArray &bytes);
    QMap<int, TEnrolSimUnit> units_;
    QByteArray unitBuf_;
    bool inUnit_ = false;
    QByteArray pair_, frame_;
    int dtpLeft_ = -1; // template bytes still to come after a DTP frame
    QByteArray dtpData_;
    QByteArray dtpHeader_;
};

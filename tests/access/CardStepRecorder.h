#pragma once
// The one-card sender of the card holder side replaced by a recorder: every install or
// removal is noted as "+card" or "-card", answered from Fail (cards that fail), and the
// pure-card-only flag is followed.

#include "access/CardSteps.h"

#include <QSet>
#include <QStringList>

struct CardStepRecorder {
    CardStepRecorder()
    {
        CardSteps().DeleteSendOneCard = [this](bool install, const QString &card, const QString &reader, TCommandReport) {
            Sent << (install ? QStringLiteral("+") : QStringLiteral("-")) + card + (reader.isEmpty() ? QString() : QStringLiteral("@") + reader);
            return !Fail.contains(card);
        };
        CardSteps().SetPureCardOnly = [this](bool on) {
            PureCardOnly = on;
            if (on) PureCardOnlySeen = true;
        };
    }
    ~CardStepRecorder() { CardSteps() = TCardSteps{}; }
    CardStepRecorder(const CardStepRecorder &) = delete;
    CardStepRecorder &operator=(const CardStepRecorder &) = delete;

    QStringList Sent;
    QSet<QString> Fail;
    bool PureCardOnly = false;
    bool PureCardOnlySeen = false;
};

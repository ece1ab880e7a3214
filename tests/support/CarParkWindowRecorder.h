#pragma once
// A stand-in for the car park dialog while a test lives: published in its place, it records
// each reader it is opened on as "OpenCarParkForm(tag)" and opens nothing.

#include "core/TypedServices.h"
#include "readers/CarParkWindow.h"

#include <QStringList>

struct TCarParkWindowRecorder final : ICarParkWindow {
    TCarParkWindowRecorder() { PublishService<ICarParkWindow>(this, QStringLiteral("car park window recorder")); }
    ~TCarParkWindowRecorder() override { WithdrawService<ICarParkWindow>(this); }
    TCarParkWindowRecorder(const TCarParkWindowRecorder &) = delete;
    TCarParkWindowRecorder &operator=(const TCarParkWindowRecorder &) = delete;

    void OpenCarParkForm(const QString &readerTag) override { Calls << QStringLiteral("OpenCarParkForm(") + readerTag + QLatin1Char(')'); }
    QStringList Take()
    {
        QStringList taken;
        taken.swap(Calls);
        return taken;
    }
    QStringList Calls;
};

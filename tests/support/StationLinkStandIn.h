#pragma once
// The station link of a client station for a test: published while it lives, it takes the
// requests for the server and says whether the server was reached.

#include "core/StationLinkService.h"
#include "core/TypedServices.h"

#include <QStringList>

class TStationLinkStandIn final : public IStationLink {
public:
    TStationLinkStandIn() { PublishService<IStationLink>(this, QStringLiteral("test station link")); }
    ~TStationLinkStandIn() override { WithdrawService<IStationLink>(this); }
    TStationLinkStandIn(const TStationLinkStandIn &) = delete;
    TStationLinkStandIn &operator=(const TStationLinkStandIn &) = delete;

    // "code,data" of each request.
    bool SendToServer(const QString &code, const QString &data) override
    {
        Sent << code + QLatin1Char(',') + data;
        return Reached;
    }
    bool SendScanOnRequest() override { return Reached; }
    bool FileJobAnswer(const QString &entry) override
    {
        Filed << entry;
        return true;
    }
    void ShowLoginList() override {}

    QStringList Sent, Filed;
    bool Reached = true;
};

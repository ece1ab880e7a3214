#pragma once
// The station link's job answers while a test lives: each entry a device family files for the
// client station that asked is kept in order, in place of the link that would send it on.

#include "core/StationLinkService.h"
#include "core/TypedServices.h"

#include <QStringList>

class TJobAnswersKept final : public IStationLink {
public:
    TJobAnswersKept() { PublishService<IStationLink>(this, QStringLiteral("job answers kept")); }
    ~TJobAnswersKept() override { WithdrawService<IStationLink>(this); }
    TJobAnswersKept(const TJobAnswersKept &) = delete;
    TJobAnswersKept &operator=(const TJobAnswersKept &) = delete;

    bool SendToServer(const QString &, const QString &) override { return false; }
    bool SendScanOnRequest() override { return false; }
    bool FileJobAnswer(const QString &entry) override
    {
        Entries << entry;
        return true;
    }
    void ShowLoginList() override {}

    QStringList Entries;
};

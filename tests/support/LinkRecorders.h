#pragma once
// Stand-ins for the station link and the "Status" window while a test lives: each is
// published in place of the real one and records every call as "Name(argument,...)" in one
// log, which stand-ins given the same log share, so that a test sees their order.

#include "core/StationLinkService.h"
#include "core/StatusWindow.h"
#include "core/TypedServices.h"

#include <QByteArray>
#include <QStringList>
#include <functional>

// The loan's mark a server's answer to a "J3" carries after its "XX" (the request's device
// field saying "XX"); 0 when the answer is not one.
inline quint32 LoanOfJ3Answer(const QByteArray &answer)
{
    const QByteArray head = "\x06" + QByteArray(10, ' ') + "XXXX";
    if (!answer.startsWith(head) || !answer.endsWith('\r')) return 0;
    return ConverterLoanMark(QString::fromLatin1(answer.mid(head.size(), answer.size() - head.size() - 1)));
}

struct TStationLinkRecorder final : IStationLink {
    explicit TStationLinkRecorder(QStringList *log = nullptr) : Log(log ? log : &Calls)
    {
        PublishService<IStationLink>(this, QStringLiteral("station link recorder"));
    }
    ~TStationLinkRecorder() override { WithdrawService<IStationLink>(this); }
    TStationLinkRecorder(const TStationLinkRecorder &) = delete;
    TStationLinkRecorder &operator=(const TStationLinkRecorder &) = delete;

    bool SendToServer(const QString &code, const QString &data) override
    {
        *Log << "SendToServer(" + code + "," + data + ")";
        lastData_ = ReplyData ? ReplyData(code) : QString();
        return Answer ? Answer(code, data) : true;
    }
    QString LastReplyData() const override { return lastData_; }
    bool SendScanOnRequest() override
    {
        *Log << QStringLiteral("SendScanOnRequest()");
        return true;
    }
    bool FileJobAnswer(const QString &entry) override
    {
        *Log << "FileJobAnswer(" + entry + ")";
        return true;
    }
    void ShowLoginList() override { *Log << QStringLiteral("ShowLoginList()"); }
    bool LastRequestWithdrawn() const override { return Withdrawn; }

    // The calls recorded since the last Take (of the shared log).
    QStringList Take()
    {
        QStringList taken;
        taken.swap(*Log);
        return taken;
    }

    // The server's answer to a request; empty: taken.
    std::function<bool(const QString &code, const QString &data)> Answer;
    // Whether the last request's operator withdrew it (Answer then answers false).
    bool Withdrawn = false;
    // The data the server's answer to a request carries after its status; none when unset.
    std::function<QString(const QString &code)> ReplyData;
    QStringList Calls;
    QStringList *Log;

private:
    QString lastData_;
};

struct TStatusWindowRecorder final : IStatusWindow {
    explicit TStatusWindowRecorder(QStringList *log = nullptr) : Log(log ? log : &Calls)
    {
        PublishService<IStatusWindow>(this, QStringLiteral("status window recorder"));
    }
    ~TStatusWindowRecorder() override { WithdrawService<IStatusWindow>(this); }
    TStatusWindowRecorder(const TStatusWindowRecorder &) = delete;
    TStatusWindowRecorder &operator=(const TStatusWindowRecorder &) = delete;

    void Show() override { *Log << QStringLiteral("ShowStatus()"); }
    void Hide() override { *Log << QStringLiteral("HideStatus()"); }
    void AddLine(const QString &line) override
    {
        *Log << "StatusLine(" + line + ")";
        Lines << line;
    }

    QStringList Take()
    {
        QStringList taken;
        taken.swap(*Log);
        return taken;
    }

    // The lines added, as they came.
    QStringList Lines;
    QStringList Calls;
    QStringList *Log;
};

#pragma once
// The station link as the windows and the command layer of a networked station reach it: a
// client station's requests to its server station, the progress a device job files for the
// station that asked, and the "List of Users" window. Owned by the station link's installer
// (published as a service; see core/TypedServices.h).

#include <QString>

// The mark a server gives a converter loan (the digits after the "XX" of its J3 answer),
// which the client's J4 names in its device field; 0 for a text that carries none.
inline quint32 ConverterLoanMark(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 9) return 0;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    return t.toUInt();
}

struct IStationLink {
    static constexpr const char *ServiceName = "IStationLink";
    virtual ~IStationLink() = default;
    // A client station's request to the server station: for "$2" .. "$5", "$9", "$A" the tag
    // "XX" and the data; for the other codes ("$1", "$7", "J1" .. "J4") the data takes the
    // tag's place. True when the server took it; otherwise the status line says why.
    virtual bool SendToServer(const QString &code, const QString &data) = 0;
    // Whether the last request SendToServer made was withdrawn by its operator while it
    // waited and dropped unrun by the server.
    virtual bool LastRequestWithdrawn() const { return false; }
    // The data the server's answer to the last request SendToServer made carried after its
    // status (a loan's mark after "J3"); empty when none.
    virtual QString LastReplyData() const { return {}; }
    // The scan-on request to the server; false when it could not be sent.
    virtual bool SendScanOnRequest() = 0;
    // A device job's progress or result entry filed for the station that asked; false when
    // it could not be filed.
    virtual bool FileJobAnswer(const QString &entry) = 0;
    // The "List of Users" window, shown and filled.
    virtual void ShowLoginList() = 0;
};

#pragma once
// The send plan of "Send Reader Parameters": fourteen parameter groups sent one after the
// other as controller commands, each under the code that the reader's type takes, stopping
// at the first group that fails; one audit row before the series, and on a networked
// station polling held off at the server for the whole series.

#include "readers/ReaderCommand.h"

#include <QList>
#include <QString>
#include <array>

class StationDb;

constexpr int ParamGroupCount = 14;

struct TParamGroup {
    const char *Caption; // check box caption
    int TextNo;          // its localised text (0: none)
    const char *AuditCode;
};
// The groups in the order they are sent (index 0 is group 1, "Date/Time").
const std::array<TParamGroup, ParamGroupCount> &ParamGroups();

using TParamTicks = std::array<bool, ParamGroupCount>;

// The commands group (1 to 14) sends to a reader of the type, in order; empty when the
// group is passed over for that type or its setting is off (it counts as done).
QList<quint8> ParamGroupCodes(int group, const QString &controllerType);

// The audit text P of the ticked groups.
QString ParamAuditText(const TParamTicks &ticked, bool intl);

// Fingerprint option on, no target box ticked and the reader shown a YBF7 or YBF18: only
// "Date/Time" and "Access Time Zones" are offered.
bool FingerprintGroupsOnly(bool zkfpEnable, bool targetTicked, const QString &controllerType);

class TRdrSendPara {
public:
    // Withdrawn: its operator withdrew the server's polling hold while it waited there, and
    // nothing was sent.
    enum Result { NothingTicked, Succeeded, Failed, Withdrawn };

    explicit TRdrSendPara(StationDb &db);

    // The station's command layer the groups go out through (none: nothing is sent).
    TCommandSender *Commands = nullptr;
    // Every command the plan handed to the sender, as "code>tag" ("code>*" all readers,
    // "code>?" the selected ones): what tests and the trace read.
    QStringList Sent;

    // The Send button: the warning when nothing is ticked, else J1, the audit row, the
    // groups, "Success !" and J2 with the scan-on request; a J1 withdrawn while it waited on
    // the server ends the series there, nothing sent, and says so.
    Result Send(const TParamTicks &ticked, const TTargetChoice &choice);

private:
    bool sendGroup(int group, const QString &shownType, const TTargetChoice &choice);
    bool sendCodes(const QList<quint8> &codes, const TReaderTarget &target);
    StationDb &db_;
};

/*
 * Stops a start-up whose wiring is incomplete. The census gathers hook members that nothing
 * assigned, the registry sets them against the libraries' joined lists of intended gaps, and
 * whatever remains is logged and shown. Missing services and parts go through a helper of their
 * own with the same outcome. A true answer from a Refuse function means that the caller must not
 * go on.
 */
#include "app/HookWiring.h"

#include "access/AccessHooksLeftEmpty.h"
#include "comm/commands/CommHooksLeftEmpty.h"
#include "console/ConsoleHooksLeftEmpty.h"
#include "devices/DevicesHooksLeftEmpty.h"
#include "net/NetHooksLeftEmpty.h"
#include "readers/ReadersHooksLeftEmpty.h"

#include "core/Globals.h"
#include "core/Logger.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"

#include <QtGlobal>

namespace {
class THookCensus {
public:
    void Member(const char *structName, const char *member, bool set, const char *)
    {
        if (!set) Empty << QLatin1String(structName) + QStringLiteral("::") + QLatin1String(member);
    }
    QStringList Empty;
};
} // namespace

#include "HookCensus.inc"

const std::vector<THookLeftEmpty> &HooksLeftEmpty()
{
    // Joined once, on the first call, and kept for the program's life, so the returned reference
    // stays valid. A new library's list has to be added to the loop below, or its intended gaps
    // would be reported as faults.
    static const std::vector<THookLeftEmpty> list = [] {
        std::vector<THookLeftEmpty> all;
        for (const auto *part : {&CoreHooksLeftEmpty(), &CommHooksLeftEmpty(), &AccessHooksLeftEmpty(), &ReadersHooksLeftEmpty(),
                                 &ConsoleHooksLeftEmpty(), &DevicesHooksLeftEmpty(), &NetHooksLeftEmpty()})
            all.insert(all.end(), part->begin(), part->end());
        return all;
    }();
    return list;
}

THookCensusReader HookCensusReader()
{
    return [](const std::any &hooks, QStringList &empty) {
        THookCensus census;
        // False means the census could not read this struct, which differs from a struct with no
        // gaps: that one answers true with an empty list.
        if (!HookCensusOfAny(hooks, census, "")) return false;
        empty = census.Empty;
        return true;
    };
}

bool RefuseIncompleteInstallers(const TInstallerRegistry &registry, unsigned edition)
{
    const QStringList unwired = registry.Unwired(HookCensusReader(), HooksLeftEmpty(), edition);
    if (unwired.isEmpty()) return false;
    const QString text = QStringLiteral("An installer left hooks empty that no list of hooks left empty names for this edition:\n  ") +
                         unwired.join(QStringLiteral("\n  "));
    // Logged before the message box, so the record exists even if nobody is there to answer it.
    TryErrLog(text);
    MsgBox::Inform(EditionName, text, MsgBox::Error);
    return true;
}

namespace {
// Logs and shows why the station cannot start, naming what it lacks; false when nothing lacks.
bool refuseStart(const QString &what, const QStringList &missing)
{
    if (missing.isEmpty()) return false;
    const QString text = QStringLiteral("The station cannot start: ") + what + QStringLiteral(":\n  ") + missing.join(QStringLiteral("\n  "));
    TryErrLog(text);
    MsgBox::Inform(EditionName, text, MsgBox::Error);
    return true;
}
} // namespace

bool RefuseUnpublishedServices()
{
    return refuseStart(QStringLiteral("no library publishes these services it asks for"), UnpublishedServices());
}

bool RefuseMissingParts(const TPlugContext &context)
{
    return refuseStart(QStringLiteral("no library makes these parts it needs"), context.MissingParts());
}

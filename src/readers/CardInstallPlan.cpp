/*
 * Turns the choices of an install into an ordered list of commands for one reader, then runs that
 * list. InstallPlanFor only decides and sends nothing; RunInstallPlan walks the steps through the
 * caller's send function, where the result of one step decides whether an AfterSuccess step
 * follows. Both must be given the same install code, because the plan carries only a placeholder
 * for it.
 */
#include "readers/CardInstallPlan.h"

namespace {
TPlanStep Step(int code, TPlanScope scope, TPlanWhen when = TPlanWhen::Always, const QString &log = {},
               bool skipWithPinOnly = false)
{
    return TPlanStep{code, scope, when, log, skipWithPinOnly};
}
} // namespace

std::optional<int> InstallCode(bool installCard, bool updatePin)
{
    if (installCard && updatePin) return 38;
    if (installCard) return 0;
    if (updatePin) return 2;
    return std::nullopt;
}

bool IsFingerprintTerminal(const QString &controllerType)
{
    const QString t = controllerType.trimmed();
    return t == QLatin1String("YBF7") || t == QLatin1String("YBF18") || t == QLatin1String("JW764");
}

TInstallPlan InstallPlanFor(const QString &reader, const TReaderKind &kind, bool readerList, bool installAll,
                            bool safeMode, int installCode)
{
    TInstallPlan plan;
    const TPlanScope one = installAll ? TPlanScope::Range : TPlanScope::Card;
    // The most special kind is tested first and each branch returns its own plan; both OV8000
    // plans leave secondCards false.
    if (kind.ov8000 && kind.master) {
        plan.steps << Step(CodeMasterZones, one);
        return plan;
    }
    if (kind.ov8000) {
        QString first, second;
        if (readerList) {
            first = installAll ? "(1) Send All Card to " + reader : QStringLiteral("Send one Card all reader - UT Sent (2)");
            if (installAll) second = "(2) Send All Card to " + reader;
        } else {
            first = installAll ? "Send All Card One reader (8K) :" + reader + "  (" + QString::number(installCode) + ")"
                               : QStringLiteral("8K: Send One Card One reader");
        }
        plan.steps << Step(CodeInstallCode, one, TPlanWhen::Always, first);
        // A PIN-only install (code 2) ends after the first step; codes 0 and 38 go on to the
        // master zones, but only if the cards went through.
        if (installCode != 2) plan.steps << Step(CodeMasterZones, one, TPlanWhen::AfterSuccess, second);
        return plan;
    }
    const bool includeSecond = !readerList;
    // Safe mode goes card by card for a single reader and a list alike, a fingerprint terminal
    // only as the single reader; in a list without safe mode it takes the clear-and-range plan
    // below.
    if (installAll && (safeMode || (!readerList && kind.fingerprint))) {
        plan.steps << Step(CodeInstallCode, TPlanScope::CardByCard, TPlanWhen::Always,
                                "Safe Mode Install ALL cards to " + reader);
        plan.secondCards = includeSecond;
        return plan;
    }
    if (installAll) {
        plan.steps << Step(CodeClearReader, TPlanScope::Reader, TPlanWhen::Always, {}, true);
        // A fingerprint terminal is sent the cards even when the clear failed, and this step's
        // result then decides; other kinds are not filled after a failed clear.
        plan.steps << Step(CodeInstallCode, TPlanScope::Range, kind.fingerprint ? TPlanWhen::Always : TPlanWhen::AfterSuccess);
        plan.clearFailureFails = !kind.fingerprint;
    } else {
        plan.steps << Step(CodeRemoveCard, TPlanScope::Card, TPlanWhen::Always,
                                readerList ? QStringLiteral("One Card to All Rdr") : QString(), true);
        plan.steps << Step(CodeInstallCode, TPlanScope::Card, kind.fingerprint ? TPlanWhen::Always : TPlanWhen::AfterSuccess);
    }
    plan.secondCards = includeSecond;
    return plan;
}

bool RunInstallPlan(const TInstallPlan &plan, int installCode,
                    const std::function<bool(int code, TPlanScope scope)> &send,
                    const std::function<void(const QString &)> &log)
{
    bool last = true;
    bool failed = false;
    for (const TPlanStep &step : plan.steps) {
        if (step.when == TPlanWhen::AfterSuccess && !last) {
            // A "CZ" that failed leaves the reader out; the others just end the plan.
            break;
        }
        if (!step.log.isEmpty() && log) log(step.log);
        // Counting the skipped step as a success lets an AfterSuccess install follow: with code 2
        // the clear is left out and 2 is still sent for the range.
        if (step.skipWithPinOnly && installCode == 2) {
            last = true;
            continue;
        }
        last = send(step.code == CodeInstallCode ? installCode : step.code, step.scope);
        if (!last && step.code == CodeClearReader && plan.clearFailureFails) failed = true;
    }
    return !failed && last;
}

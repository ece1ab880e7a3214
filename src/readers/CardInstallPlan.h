#pragma once
// What an install sends to one reader: the install code the send options choose, and the
// commands per reader kind, without the window or the line. Running a plan goes through a
// send function so that the same plan serves the dialog and its tests.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// 38 card with PIN, 0 card only, 2 PIN only; nothing when neither option is ticked.
std::optional<int> InstallCode(bool installCard, bool updatePin);

enum class TPlanScope {
    Range,      // every card from the first, the all-cards flag on
    Card,       // the chosen card
    CardByCard, // each card removed, then installed when that worked
    Reader,     // the reader as a whole ("CZ")
};

enum class TPlanWhen {
    Always,
    AfterSuccess, // only when the step before succeeded
};

struct TPlanStep {
    int code = 0;      // user command; -1 stands for the chosen install code
    TPlanScope scope = TPlanScope::Range;
    TPlanWhen when = TPlanWhen::Always;
    QString log;       // level-0 log line written before the step, when not empty
    bool skipWithPinOnly = false; // left out (and counted as done) when the install code is 2
};

struct TReaderKind {
    bool ov8000 = false;
    bool master = false;      // an "OV8000" master unit while the master time zones are updated
    bool fingerprint = false; // "YBF7", "YBF18", "JW764"
};

struct TInstallPlan {
    QList<TPlanStep> steps;
    bool secondCards = false;     // the reader's second cards follow
    bool clearFailureFails = false; // a failed "CZ" marks the reader as failed
};

constexpr int CodeInstallCode = -1;
constexpr int CodeRemoveCard = 1;
constexpr int CodeClearReader = 17;
constexpr int CodeMasterZones = 43;

bool IsFingerprintTerminal(const QString &controllerType);

TInstallPlan InstallPlanFor(const QString &reader, const TReaderKind &kind, bool readerList, bool installAll,
                            bool safeMode, int installCode);

// Runs the plan; send(code, scope) answers whether the command went through. Removals are
// skipped as done for the PIN-only code. True when the reader counts as served.
bool RunInstallPlan(const TInstallPlan &plan, int installCode,
                    const std::function<bool(int code, TPlanScope scope)> &send,
                    const std::function<void(const QString &)> &log = {});

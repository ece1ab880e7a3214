/*
 * Supplies two fixed button lists, built afresh on each call, and the test that combines a
 * button's right number with the caller's rights lookup and its word on whether the dialog exists.
 */
#include "core/UtilityMenus.h"

QList<TMenuButton> Util1Buttons()
{
    return {{QStringLiteral("Backup"), QStringLiteral("&Backup"), 44, 0},
            {QStringLiteral("Restore"), QStringLiteral("&Restore"), 45, 0},
            {QStringLiteral("Reindex"), QStringLiteral("Re&index"), 48, 0},
            {QStringLiteral("Export"), QStringLiteral("&Export Transactions"), 46, 0},
            {QStringLiteral("ChangePassword"), QStringLiteral("&Change Password"), 47, 0},
            {QStringLiteral("SystemInformation"), QStringLiteral("&System Information"), 49, 0}};
}

QList<TMenuButton> SystemSelButtons()
{
    // Exit carries right 0, so it needs no right.
    return {{QStringLiteral("Timers"), QStringLiteral("&Timers"), 24, 1},
            {QStringLiteral("TimeZones"), QStringLiteral("Time &Zones"), 25, 2},
            {QStringLiteral("Holidays"), QStringLiteral("&Holiday Dates"), 36, 3},
            {QStringLiteral("SystemUser"), QStringLiteral("&System User"), 39, 4},
            {QStringLiteral("PrinterSetup"), QStringLiteral("&Printer Setup"), 38, 5},
            {QStringLiteral("CommSetup"), QStringLiteral("&Communications Setup"), 37, 6},
            {QStringLiteral("Preferences"), QStringLiteral("Pre&ferences"), 40, 7},
            {QStringLiteral("Exit"), QStringLiteral("&Exit"), 35, 0}};
}

bool MenuButtonEnabled(const TMenuButton &button, const std::function<bool(int)> &hasRight, bool dialogExists)
{
    // Without a dialog no right is looked up at all.
    if (!dialogExists) return false;
    // Right 0 passes before hasRight is touched. For Timers, right 1, the answer is hasRight(1),
    // and an empty hasRight counts as not held.
    return button.Right == 0 || (hasRight && hasRight(button.Right));
}

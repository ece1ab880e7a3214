/*
 * Routes one status text to the displays the running edition has; a hook left unset is skipped,
 * and a std::exception from a display is logged, not passed on.
 */
#include "comm/trans/UserStatus.h"

#include "comm/wire/LinkLeds.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"

void ShowUserStatus(const QString &text)
{
    try {
        if (UserLabelHook) UserLabelHook(text);
        if (NetEdition) {
            if (ServerStatusPanelHook) ServerStatusPanelHook(text);
        } else if (StdEdition) {
            SetLED(0, 2, InIntern(417, text));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ShowUserStatus>") + ExceptionText(e));
    }
}

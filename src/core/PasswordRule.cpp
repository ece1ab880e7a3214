/*
 * Tests a password against PWRule by counting its characters per class once, then walking the
 * rule's pairs until one is not met. An exception on the way is logged and counts as a refusal.
 */
#include "core/PasswordRule.h"

#include "core/Conversions.h"
#include "core/Logger.h"
#include "platform/Compat.h"

bool PWComply(const QString &password)
{
    try {
        const QString rule = PWRule;
        const int minimum = StrToIntChecked(Copy(rule, 1, 2));
        if (password.size() < minimum) {
            DText(10, QStringLiteral("PWR.reject: len < ") + QString::number(minimum));
            return false;
        }
        int digits = 0, lower = 0, upper = 0, symbols = 0;
        for (const QChar c : password) {
            const ushort u = c.unicode();
            // The ranges are plain ASCII, so a space or an accented letter counts as a symbol.
            if (u >= '0' && u <= '9') ++digits;
            else if (u >= 'a' && u <= 'z') ++lower;
            else if (u >= 'A' && u <= 'Z') ++upper;
            else ++symbols;
        }
        // With the rule "082N1U" the minimum length is 8, i = 2 asks for 2 digits and i = 4 for 1
        // upper-case letter. A single character left over at the end is not read, and an unknown
        // class letter asks for nothing.
        for (qsizetype i = 2; i + 1 < rule.size(); i += 2) {
            const int need = StrToIntChecked(rule.mid(i, 1));
            const QChar kind = rule[i + 1];
            const char *reason = nullptr;
            if (kind == QLatin1Char('N') && digits < need) reason = "PWR.reject: numeric char < ";
            else if (kind == QLatin1Char('L') && lower < need) reason = "PWR.reject: lowercase char < ";
            else if (kind == QLatin1Char('U') && upper < need) reason = "PWR.reject: uppercase char < ";
            else if (kind == QLatin1Char('S') && symbols < need) reason = "PWR.reject: symbol char < ";
            if (reason) {
                DText(10, QLatin1String(reason) + QString::number(need));
                return false;
            }
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PWComply>") + QString::fromUtf8(e.what()));
        return false;
    }
}

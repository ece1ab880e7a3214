/*
 * Carries out the actions of two settings dialogs and returns the text their windows should show,
 * an empty text meaning nothing to report. TQVSvrSettings changes the web server flags in IniCfg,
 * saves and audits them, and reaches the web server, the mail and the mini servers through hooks
 * that may be unset. TSysSetup works in two steps: Load fills the fields for the dialog, then
 * Button1Click compares the password box with the placeholder Load drew and stores what passes the
 * checks.
 */
#include "core/SystemSetup.h"

#include "core/Conversions.h"
#include "core/IPSecurityCode.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <QRandomGenerator>

QString TQVSvrSettings::CheckBox1Click(bool checked)
{
    // Setting the box to the value already stored must not save, audit or restart anything.
    if (checked == IniCfg.WebServer.WebEnabled) return {};
    IniCfg.WebServer.WebEnabled = checked;
    const QString flag = checked ? QStringLiteral("1") : QStringLiteral("0");
    SaveSetting(IniCfg.WebServer.WebEnabled);
    if (hooks_.WriteToAuditTrail) hooks_.WriteToAuditTrail(QStringLiteral("Web Enable"), QStringLiteral("Set to ") + flag);
    if (!checked) {
        if (hooks_.WSControl) hooks_.WSControl(QLatin1Char('E'));
        return {};
    }
    // The setting stays on when the start fails: the operator sees why and may try again.
    if (!hooks_.WSControl || !hooks_.WSControl(QLatin1Char('S'))) return QStringLiteral("Error starting Tiny Web Server.");
    return {};
}

void TQVSvrSettings::CheckBox2Click(bool checked)
{
    if (checked == IniCfg.WebServer.WebControl) return;
    IniCfg.WebServer.WebControl = checked;
    const QString flag = checked ? QStringLiteral("1") : QStringLiteral("0");
    SaveSetting(IniCfg.WebServer.WebControl);
    if (hooks_.WriteToAuditTrail) hooks_.WriteToAuditTrail(QStringLiteral("Web Control"), QStringLiteral("Set to ") + flag);
}

void TQVSvrSettings::Button1Click()
{
    if (IniCfg.WebServer.WebEnabled && hooks_.ShowWebStatus) hooks_.ShowWebStatus();
}

void TQVSvrSettings::Email_BtnClick(const QString &address, std::function<void(const QString &)> shown)
{
    DText(10, QStringLiteral("Test WebMail: ") + address);
    const QString body = QStringLiteral("This is a test - ") + FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), Now());
    // Holds its own copy of shown, because the outcome may arrive after this call has returned.
    const auto tell = [shown](bool ok) {
        if (shown) shown(ok ? QStringLiteral("Success!") : QStringLiteral("Failed!"));
    };
    // A missing hook or a mail that was not taken is reported here; a mail that was taken reports
    // later through tell, so the two never overlap.
    if (!hooks_.PostEMail || !hooks_.PostEMail(address.trimmed(), QStringLiteral("QuiVas Test"), body, tell)) tell(false);
}

QString TQVSvrSettings::Sync_BtnClick()
{
    return hooks_.SyncMiniServers && hooks_.SyncMiniServers() ? QStringLiteral("Sync !") : QStringLiteral("Failed !");
}

QString SecurityCodeMaskText(const std::array<quint8, 4> &code)
{
    return Format(QStringLiteral("%3d-%3d-%3d-%3d"), int(code[0]), int(code[1]), int(code[2]), int(code[3]));
}

bool ParseSecurityCodeMask(const QString &text, std::array<quint8, 4> &code, QString &error)
{
    for (int i = 0; i < 4; ++i) {
        // Copy counts from 1, so the parts start at 1, 5, 9 and 13 and the separators are skipped
        // unchecked. In "192-168-  1- 20" the third part is "  1", trimmed to 1.
        const QString part = Copy(text, 1 + 4 * i, 3).trimmed();
        bool ok = false;
        const int v = part.toInt(&ok);
        // A part above 255 would silently become another byte in the file.
        if (!ok || v < 0 || v > 255) {
            error = QStringLiteral("'") + part + QStringLiteral("' is not a valid security code part (0 to 255).");
            return false;
        }
        // Parts are stored as they pass, so after a False result code may hold a mix of new and
        // old bytes.
        code[size_t(i)] = quint8(v);
    }
    return true;
}

QString ApiPasswordDigest(const QString &password)
{
    // Kept out of the binary's plain strings as one text.
    QString suffix;
    for (const char ch : {'#', 'z', 'Q', '4', 'v', '!'}) suffix += QLatin1Char(ch);
    return Md5Lower(password + suffix);
}

QString ApiPasswordPlaceholder()
{
    // Gives 01542 to 11540. Five characters are fewer than the eight a new password needs, so a
    // placeholder can't be mistaken for an acceptable new password.
    return Format(QStringLiteral("%5.5d"), 1542 + int(QRandomGenerator::global()->bounded(9999)));
}

void TSysSetup::Load()
{
    std::array<quint8, 4> code{};
    ReadIPSecurityCode(code);
    CodeText = SecurityCodeMaskText(code);
    ApiID = db_.DbIniText(DbIniKey::ApiID);
    Placeholder = ApiPasswordPlaceholder();
}

QString TSysSetup::Button1Click(const QString &maskText, const QString &id, const QString &password)
{
    std::array<quint8, 4> code{};
    QString error;
    if (!ParseSecurityCodeMask(maskText, code, error)) return error;
    try {
        // Written before the login is checked: a message about the ID or password below leaves the
        // new security code in place.
        WriteIPSecurityCode(code[0], code[1], code[2], code[3]);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WriteIPSecurityCode>") + ExceptionText(e));
        return ExceptionText(e);
    }
    const QString trimmedID = id.trimmed();
    if (trimmedID.size() < 4 || trimmedID.size() > 15) return QStringLiteral("Valid ID length: 4 to 15 characters.");
    // Compared untrimmed and ahead of the length check, which the five-digit placeholder would
    // fail.
    const bool keepPassword = password == Placeholder;
    if (!keepPassword && (password.trimmed().size() < 8 || password.trimmed().size() > 15))
        return QStringLiteral("Valid Password length 8 to 15 characters.");
    // Reached once both ID and password have passed, so a refused password leaves the stored ID
    // unchanged too.
    db_.SetDbIni(DbIniKey::ApiID, trimmedID);
    if (!keepPassword)
        db_.SetDbIni(DbIniKey::ApiPassword, ApiPasswordDigest(password.trimmed()));
    return {};
}

#pragma once
// The two settings dialogs of the main window without their windows: the server settings
// (web server on/off and its control right, the test e-mail) and the system setup (the LAN
// IP security code and the login of the station's programming interface).

#include <QString>
#include <array>
#include <functional>

class StationDb;

// ---- Server settings ----

// What the web server side and the main form do for the server settings dialog.
struct TSvrSettingHooks {
    std::function<bool(QChar)> WSControl;                 // 'S' start, 'E' stop; true on success
    std::function<void()> ShowWebStatus;                  // the web server's status window
    // to, subject, body, and where the outcome goes once the send has ended; false when the
    // send was not taken (done is then never called).
    std::function<bool(const QString &, const QString &, const QString &, std::function<void(bool)>)> PostEMail;
    std::function<void(const QString &, const QString &)> WriteToAuditTrail;
    // Tells the mini servers the station's address and their readers; true when all answered.
    std::function<bool()> SyncMiniServers;
};

class TQVSvrSettings {
public:
    explicit TQVSvrSettings(TSvrSettingHooks hooks) : hooks_(std::move(hooks)) {}
    // "Enable" ticked or cleared. Answers the text to show ("Error starting Tiny Web
    // Server." when the start failed), empty otherwise. Nothing happens when the box
    // already matches the setting.
    QString CheckBox1Click(bool checked);
    void CheckBox2Click(bool checked);
    // "View Status": only while the web server is on.
    void Button1Click();
    // "Test Email": the mail goes to the station's sender and the call returns at once;
    // shown is told "Success!" or "Failed!" when the send has ended ("Failed!" at once when
    // it was not taken).
    void Email_BtnClick(const QString &address, std::function<void(const QString &)> shown);
    // "Sync": "Sync !" or "Failed !".
    QString Sync_BtnClick();

private:
    TSvrSettingHooks hooks_;
};

// ---- System setup ----

// "%3d-%3d-%3d-%3d" of the four bytes, as the mask box shows them.
QString SecurityCodeMaskText(const std::array<quint8, 4> &code);
// The four parts of the mask text (characters 1-3, 5-7, 9-11, 13-15, trimmed). False with
// a message when a part is not a number from 0 to 255.
bool ParseSecurityCodeMask(const QString &text, std::array<quint8, 4> &code, QString &error);

// The programming interface's login: the settings DbIniKey::ApiID and DbIniKey::ApiPassword.
// The stored form of an API password: Md5Lower of the password and the station's suffix.
QString ApiPasswordDigest(const QString &password);
// A random five-digit placeholder for the password box ("%5.5d" of 1542 + a number below 9999).
QString ApiPasswordPlaceholder();

class TSysSetup {
public:
    explicit TSysSetup(StationDb &db) : db_(db) {}
    // Reads the code file and the API ID; sets the placeholder.
    void Load();
    QString CodeText;     // the mask box's text
    QString ApiID;        // WID_Edit
    QString Placeholder;  // what QVW_Edit starts with
    // OK: writes the security code, then checks and writes the API login. Answers the
    // message to show and leaves the dialog open when it is not empty. A password box left
    // at its placeholder keeps the stored password.
    QString Button1Click(const QString &maskText, const QString &id, const QString &password);

private:
    StationDb &db_;
};

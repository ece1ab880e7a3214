#pragma once
// E-mail and SMS alerts.
//
// An e-mail goes out by the first path that is set up: the web-mail page (zw_ini EMail URL1),
// then the external mailer program (Posko.exe beside the program, with [Email] UsePosko),
// then SMTP to [Email] Host. Each path answers with its real outcome: the page's status 200,
// the mailer's exit status, the SMTP server's acceptance. With URL1 set and the page not
// reached, no other path is tried. An SMS is one GET to the SMS gateway.
//
// SendEMail and SendSMS below block; they take a copy of the settings and gather their log
// lines, so they can run on a worker thread. TNotifier is what the GUI thread calls: it
// runs the send on a thread of its own, keeps handling events while it waits, then writes
// the log lines and answers with the outcome. Account codes (the SMS pass code, the
// mailer's account text) never reach a log line.

#include "net/notify/NotifyLog.h"
#include "net/notify/WebGet.h"

#include <QObject>
#include <QString>
#include <functional>

struct TNotifySettings {
    QString EMailURL1;      // web-mail page base, with its trailing "/"
    bool UsePosko = false;  // [Email] UsePosko
    QString MailerProgram;  // the external mailer's full path
    QString MailerAccount;  // the mailer's account text, passed on as is
    QString Host;           // [Email] Host
    int SmtpPort = 25;
    QString FromAddr, FromName;
    QString SMSPassCode;    // zw_ini SMS PassCode
    QString SMSGateway;     // zw_ini SMS Gateway: the gateway's scheme and host; "/sms/qs.php?p=" follows
    QString SMSProxy;       // [SMS] Proxy
    QString ProxyIP;        // [Comm Setting] ProxyIP
    int ProxyPort = 80;
    TWebGetTimeouts Timeouts;
    QString Edition;        // "QuiVas" or "Zarv.Win"
    int MailerTimeoutMs = 120000;
    int SmtpTimeoutMs = 120000;
};

namespace notify_send {
inline const char *const SMSGatewayPath = "/sms/qs.php?p=";
// The settings as the station has loaded them (INI file, zw_ini), for the edition word.
TNotifySettings StationNotifySettings();
// "Message from " + edition + ": " + CR LF CR LF + body.
QString MailBody(const QString &edition, const QString &body);
// The SMTP message text: headers (From, To, Reply-To, Subject, Date, MIME) and the body.
// Line breaks are taken out of header values, so a value cannot add headers.
QByteArray SmtpMessage(const TNotifySettings &s, const QString &to, const QString &subject, const QString &body);
// The external mailer's account text, read at start-up from its account file (kept as it
// is stored; the mailer reads it). False (logged, without the text) when it was not read.
inline constexpr qint64 MaxMailerAccountBytes = 4096;
bool LoadMailerAccount(const QString &path);
QString MailerAccount();
} // namespace notify_send

bool SendEMail(const TNotifySettings &settings, const QString &to, const QString &subject, const QString &body, TNotifyLog &log);
bool SendSMS(const TNotifySettings &settings, const QString &number, const QString &title, const QString &text, TNotifyLog &log);

class TNotifier : public QObject {
    Q_OBJECT
public:
    explicit TNotifier(QObject *parent = nullptr);
    // The settings each send takes a copy of (StationNotifySettings when empty).
    std::function<TNotifySettings()> Settings;

    bool SendEMail(const QString &to, const QString &subject, const QString &body);
    bool SendSMS(const QString &number, const QString &title, const QString &text);
    // Sends running now.
    int Running() const { return running_; }

private:
    bool runOffThread(const std::function<bool(const TNotifySettings &, TNotifyLog &)> &send);
    int running_ = 0;
};

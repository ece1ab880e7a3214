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
// queues the send for its worker thread and returns; the outcome comes back by a queued
// signal, which writes the log lines and tells the caller. No wait of the GUI thread spans a
// send, so the poll, the action queue and the mini servers go on while a mail server is slow.
// Every step of a send has a bound: a mail server that does not greet within
// SmtpGreetTimeoutMs, a whole exchange that takes longer than SmtpTimeoutMs.
// An alert that did not reach its peer is tried again after a pause that grows, a bounded
// number of times; one that reached its peer without an answer is not tried again, so that
// a peer that was merely slow does not send it twice. Account codes (the SMS pass code, the
// mailer's account text) never reach a log line.

#include "net/notify/NotifyLog.h"
#include "net/notify/WebGet.h"

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>

struct TNotifySettings {
    QString EMailURL1;      // web-mail page base, with its trailing "/"
    bool UsePosko = false;  // [Email] UsePosko
    QString MailerProgram;  // the external mailer's full path
    QString MailerAccount;  // the mailer's account text, passed on as is
    QString Host;           // [Email] Host: the SMTP server, with ":port" when not SmtpPort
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
    int SmtpTimeoutMs = 120000;      // the whole SMTP exchange
    int SmtpGreetTimeoutMs = 30000;  // connecting and the server's greeting
    int MailGapMs = 0;      // [Email] IMDelay: between two e-mails of the queue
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

// True when the peer took it; fate, when given, says how the try ended (TSendFate).
bool SendEMail(const TNotifySettings &settings, const QString &to, const QString &subject, const QString &body, TNotifyLog &log,
               TSendFate *fate = nullptr);
bool SendSMS(const TNotifySettings &settings, const QString &number, const QString &title, const QString &text, TNotifyLog &log,
             TSendFate *fate = nullptr);

// The tries of an alert: at most Tries in all; after a try that failed (TSendFate::Failed)
// the next comes FirstPauseMs later, each pause twice the one before, at most MaxPauseMs.
struct TNotifyRetry {
    int Tries = 6;
    int FirstPauseMs = 15000;
    int MaxPauseMs = 240000;
    // The pause after the given number of failed tries in a row.
    int PauseAfter(int failedTries) const;
};

// What became of a send in the end: the last try's fate and the tries made. True when it
// was sent.
struct TNotifyOutcome {
    TSendFate Fate = TSendFate::Failed;
    int Tries = 0;
    operator bool() const { return Fate == TSendFate::Sent; }
};

// The end of an alert in words, for the log and the status line ("e-mail", "ann@x.org"):
// "e-mail not sent: ann@x.org", with the tries when there were more than one; "e-mail sent:
// ann@x.org (try 3)" when it took more than one; "e-mail outcome unknown: ..." when the peer
// never answered the try that reached it. Empty for a send that went at its first try (the
// sender's own line says so).
QString NotifyOutcomeText(const QString &kind, const QString &target, const TNotifyOutcome &outcome);

class QThread;

class TNotifier : public QObject {
    Q_OBJECT
public:
    explicit TNotifier(QObject *parent = nullptr);
    ~TNotifier() override;
    // The settings each send takes a copy of (StationNotifySettings when empty).
    std::function<TNotifySettings()> Settings;

    // How an alert is tried (Alert below); the sends of an operator, who waits for the
    // answer, are tried once.
    TNotifyRetry AlertRetry;
    enum class TTries { Once, Alert };

    // Queued sends: the call returns at once (false only when no more sends are taken, after
    // the shutdown); the sends run one after another on a worker thread, e-mails the
    // settings' gap apart. The log lines of each try are written here; an alert whose try
    // failed waits its pause (logged) while the others go on. When a send has ended, done,
    // if given, is told the outcome, on this thread, from the event loop.
    bool PostEMail(const QString &to, const QString &subject, const QString &body, std::function<void(TNotifyOutcome)> done = {},
                   TTries tries = TTries::Once);
    bool PostSMS(const QString &number, const QString &title, const QString &text, std::function<void(TNotifyOutcome)> done = {},
                 TTries tries = TTries::Once);
    // Sends waiting at most (for their turn or their next try); a send posted when that many
    // wait pushes the oldest waiting one out, which is logged and told it was not sent.
    static constexpr int MaxWaiting = 256;
    // Sends queued, running or waiting for their next try now.
    int Running() const { return int(queue_.size() + later_.size()) + (current_ ? 1 : 0); }
    // The end of the program: waits at most boundMs for the send in flight, without
    // handling events; what has not ended by then (and every send not started or waiting
    // for its next try) is abandoned with a log line that says it was not sent (the one in
    // flight: that its outcome is unknown) and never reports back: the sends are not kept
    // for the next start. No send is taken afterwards. The number of sends abandoned.
    int Shutdown(int boundMs = 5000);

private:
    using TSend = std::function<TSendFate(const TNotifySettings &, TNotifyLog &)>;
    struct TJob {
        TSend Send;
        std::function<void(TNotifyOutcome)> Done;
        bool EMail = false;
        QString What;      // for the log: "e-mail to ..." / "SMS to ..."
        int MaxTries = 1;
        int Tries = 0;     // made so far
        quint64 Order = 0; // in the order of posting
    };
    struct TWork;
    bool post(TJob job, TTries tries);
    void startNext();
    void finished();
    void tryAgain(quint64 order);

    std::deque<TJob> queue_;
    std::map<quint64, TJob> later_; // waiting for their next try, by order of posting
    quint64 posted_ = 0;
    QThread *current_ = nullptr;
    std::shared_ptr<TWork> work_;
    TJob running_;
    bool lastWasEMail_ = false;
    bool gapPending_ = false;
    bool closed_ = false;
};

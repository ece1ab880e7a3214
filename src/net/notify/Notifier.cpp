/*
 * Sends station mails and SMS messages, either directly through SendEMail and SendSMS or one at a
 * time in the background through TNotifier. PostEMail and PostSMS wrap the direct functions in a
 * job. post queues it, startNext runs it on a worker thread with its own copy of the settings, and
 * finished takes the result back from the event loop, ends the job or parks it for another try,
 * and starts the next one. The queue, the parked jobs and the running job belong to the notifier's
 * thread. A worker shares only its TWork, which is read once that thread has ended.
 */
#include "net/notify/Notifier.h"

#include "net/notify/NotifyText.h"

#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/RetryPause.h"
#include "core/StationRole.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>
#include <sys/socket.h>

#include <limits>
#include <memory>
#include <optional>

namespace webget {
void EnsureCurlReady();
}

namespace notify_send {
namespace {
// A header value on one line, so that it cannot start another header.
QString oneLine(const QString &value)
{
    // Each CR or LF becomes one blank, so "a\r\nb" turns into "a", two blanks and "b".
    QString out = value;
    out.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

// An address for the SMTP envelope: one line, without angle brackets.
QByteArray envelopeAddress(const QString &address)
{
    // Brackets already present are taken off first, so "<a@b>" and "a@b" both give exactly one
    // pair.
    QString a = oneLine(address).trimmed();
    a.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    return QByteArrayLiteral("<") + a.toUtf8() + QByteArrayLiteral(">");
}

// A header word, encoded when it is not plain ASCII.
QByteArray headerText(const QString &text)
{
    const QString line = oneLine(text);
    bool plain = true;
    // One character above 126 is enough to have the whole value encoded: "Grüße" becomes
    // "=?UTF-8?B?R3LDvMOfZQ==?=". Otherwise the Latin-1 conversion below loses nothing.
    for (QChar c : line)
        if (c.unicode() > 126) plain = false;
    if (plain) return line.toLatin1();
    return QByteArrayLiteral("=?UTF-8?B?") + line.toUtf8().toBase64() + QByteArrayLiteral("?=");
}

// The station-wide proxy wins over the caller's own: "proxyhost" with port 8080 gives
// "proxyhost:8080", and only a blank ProxyIP lets the second argument through.
QString proxyText(const TNotifySettings &s, const QString &otherwise)
{
    return s.ProxyIP.trimmed().isEmpty() ? otherwise : s.ProxyIP.trimmed() + QLatin1Char(':') + QString::number(s.ProxyPort);
}

// The message and how far libcurl has read it. Sent is also evidence after a failure: 0 means that
// nothing was handed over, the full size that the whole message was.
struct TSmtpPayload {
    QByteArray Data;
    qsizetype Sent = 0;
};

// Called by libcurl repeatedly until it returns 0, which ends the message. With 70000 bytes of
// data and room for 65536, the calls return 65536, 4464 and then 0.
size_t smtpRead(char *buffer, size_t size, size_t count, void *user)
{
    auto *p = static_cast<TSmtpPayload *>(user);
    const qsizetype room = qsizetype(size * count);
    const qsizetype n = qMin(room, p->Data.size() - p->Sent);
    if (n <= 0) return 0;
    memcpy(buffer, p->Data.constData() + p->Sent, size_t(n));
    p->Sent += n;
    return size_t(n);
}

// Sends through a web page that takes recipient, subject, body and sender as one encoded
// parameter. Reaching the page decides the fate; the text of its reply is only logged, so a reply
// that cannot be decoded still counts as sent.
TSendFate sendByWebMail(const TNotifySettings &s, const QString &to, const QString &subject, const QString &body, TNotifyLog &log)
{
    QString why;
    const QString parameter = notify_text::EncodeParam(to + QLatin1Char('|') + subject + QLatin1Char('|') + body + QLatin1Char('|') + s.FromAddr, &why);
    // An empty parameter means that encoding failed. The same input would fail again, so the fate
    // is Refused, which TNotifier does not retry.
    if (parameter.isEmpty()) {
        log.append({999, QStringLiteral("<WEC>") + why});
        return TSendFate::Refused;
    }
    QByteArray reply;
    TSendFate fate = TSendFate::Failed;
    // The script name is appended without a separator, so EMailURL1 has to end in its own slash.
    if (!WHttp_WebGet(s.EMailURL1 + QStringLiteral("send.php?p=") + parameter, proxyText(s, QString()), s.Timeouts, reply, log, &fate)) {
        log.append({10, fate == TSendFate::Unknown ? QStringLiteral("WebMail - not confirmed") : QStringLiteral("WebMail - not sent")});
        return fate;
    }
    QByteArray decoded;
    if (!notify_text::DecodeParam(reply.trimmed(), decoded, &why)) log.append({999, QStringLiteral("<WDC>") + why});
    log.append({10, QStringLiteral("WebMail - sent - ") + QString::fromUtf8(decoded.left(2))});
    return TSendFate::Sent;
}

// Hands the mail to an external program and blocks until it ends, so it belongs on a worker
// thread. Exit code 0 is the only outcome taken as sent.
TSendFate sendByMailer(const TNotifySettings &s, const QString &to, const QString &subject, const QString &body, TNotifyLog &log)
{
    QProcess mailer;
    // The program's output goes to the station's own output channels, and its input is the null
    // device, so it cannot hang waiting for someone to type.
    mailer.setProcessChannelMode(QProcess::ForwardedChannels);
    mailer.setStandardInputFile(QProcess::nullDevice());
    // The arguments go as a list, not through a shell, so blanks and quotes in the subject or body
    // need no escaping. Their order is what the program relies on.
    mailer.start(s.MailerProgram, {s.Host, s.FromName, s.FromAddr, s.MailerAccount, to, subject, MailBody(s.Edition, body)});
    if (!mailer.waitForStarted(30000)) {
        log.append({999, QStringLiteral("<Email> mailer not started: ") + mailer.errorString()});
        return TSendFate::Refused;
    }
    if (!mailer.waitForFinished(s.MailerTimeoutMs)) {
        // After the kill, the short wait lets the process be gone before the QProcess object is
        // destroyed.
        mailer.kill();
        mailer.waitForFinished(5000);
        log.append({999, QStringLiteral("<Email> mailer did not finish in ") + QString::number(s.MailerTimeoutMs / 1000) + QStringLiteral(" s")});
        // It may have handed the mail on before it was stopped.
        return TSendFate::Unknown;
    }
    if (mailer.exitStatus() != QProcess::NormalExit || mailer.exitCode() != 0) {
        log.append({999, QStringLiteral("<Email> mailer failed, exit code ") + QString::number(mailer.exitCode())});
        return TSendFate::Failed;
    }
    log.append({10, QStringLiteral("EMail Sent ! (mailer)")});
    return TSendFate::Sent;
}

// Sends over SMTP with libcurl and sorts a failure into one of three fates: Refused when trying
// again is pointless, Failed when the message surely was not accepted, Unknown when it may have
// been. The distinction matters because TNotifier repeats only Failed, and repeating an Unknown
// could deliver the mail twice.
TSendFate sendBySmtp(const TNotifySettings &s, const QString &to, const QString &subject, const QString &body, TNotifyLog &log)
{
    // The server setting may name its port after the host ("mail.example.org:2525").
    const QString host = AddressHostPart(oneLine(s.Host));
    if (host.isEmpty()) {
        log.append({10, QStringLiteral("EMail server not connected.")});
        return TSendFate::Refused;
    }
    webget::EnsureCurlReady();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    // Caught in SendEMail, which logs the text and leaves the fate at Failed.
    if (!curl) throw std::runtime_error("no SMTP client");
    CURL *h = curl.get();
    const QByteArray url = "smtp://" + host.toUtf8() + ':' + QByteArray::number(AddressPortPart(oneLine(s.Host), s.SmtpPort));
    const QByteArray from = envelopeAddress(s.FromAddr);
    curl_slist *rcpt = curl_slist_append(nullptr, envelopeAddress(to).constData());
    // libcurl does not copy the recipient list, so this owner has to live until the transfer is
    // over. The same holds for payload.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcptList(rcpt, &curl_slist_free_all);
    TSmtpPayload payload{SmtpMessage(s, to, subject, body), 0};
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp");
    // Keeps libcurl from using signals for its time-outs, which is necessary because this runs on
    // a worker thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // An empty string, unlike leaving the option unset, also switches off a proxy named in the
    // environment.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &smtpRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &payload);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // The connect time-out covers the server's greeting as well: a server that takes the
    // connection and stays silent is left after it.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1, s.SmtpGreetTimeoutMs)));
    // At least 1, because libcurl reads 0 as no time limit at all.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(qMax(1, s.SmtpTimeoutMs)));
    // The parting QUIT waits for its answer at most as long as the whole exchange may take.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(qMax(1, (s.SmtpTimeoutMs + 999) / 1000)));
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        // A session that failed ends here: a server that stopped answering gets no QUIT to
        // answer as well.
        curl_socket_t sock = CURL_SOCKET_BAD;
        // The socket has to be shut down while the handle still exists, since the cleanup of the
        // handle is what would send the QUIT.
        if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &sock) == CURLE_OK && sock != CURL_SOCKET_BAD) ::shutdown(sock, SHUT_RDWR);
    }
    if (rc == CURLE_OK) {
        log.append({10, QStringLiteral("EMail Sent !")});
        return TSendFate::Sent;
    }
    long code = 0;
    // The last code the server gave, or 0 when none was received, in which case the checks further
    // down decide.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    const QString why = QString::fromUtf8(error[0] ? error : curl_easy_strerror(rc));
    if (code >= 400 && code <= 599) {
        // The server answered: a refusal for good (5xx) or for now (4xx).
        log.append({999, QStringLiteral("<Email>") + why});
        return code >= 500 ? TSendFate::Refused : TSendFate::Failed;
    }
    // No byte of the message had been read when these occurred, so a later try cannot produce a
    // second copy.
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || (rc == CURLE_OPERATION_TIMEDOUT && payload.Sent == 0)) {
        log.append({10, QStringLiteral("EMail server not connected.")});
        return TSendFate::Failed;
    }
    if (payload.Sent > 0 && payload.Sent == payload.Data.size()) {
        // The whole message went to the server, whose acceptance never came: it may deliver it.
        log.append({999, QStringLiteral("<Email> the server took the message without confirming it: ") + why});
        return TSendFate::Unknown;
    }
    // Cut off before the message was whole: the server keeps nothing of it.
    log.append({999, QStringLiteral("<Email>") + why});
    return TSendFate::Failed;
}
} // namespace

// Collects the station's global settings into one value that a worker can use without touching the
// globals. Fields not assigned here, such as SmtpPort and the SMTP and mailer time-outs, keep the
// defaults of TNotifySettings.
TNotifySettings StationNotifySettings()
{
    TNotifySettings s;
    s.EMailURL1 = EMailURL1;
    s.UsePosko = IniCfg.Email.UsePosko;
    s.MailerProgram = ExeDir + QStringLiteral("Posko.exe");
    // Empty until LoadMailerAccount has succeeded, so the account has to be loaded before the
    // settings are collected.
    s.MailerAccount = MailerAccount();
    s.Host = IniCfg.Email.Host;
    s.FromAddr = IniCfg.Email.FromAddr;
    s.FromName = IniCfg.Email.FromName;
    s.SMSPassCode = SMSPassCode;
    s.SMSGateway = SMSGateway;
    s.SMSProxy = IniCfg.SMS.Proxy;
    s.ProxyIP = IniCfg.CommSetting.ProxyIP;
    s.ProxyPort = IniCfg.CommSetting.ProxyPort;
    s.Timeouts = {IniCfg.Http.TOResolve, IniCfg.Http.TOConnect, IniCfg.Http.TOSend, IniCfg.Http.TOReceive};
    s.Edition = station_role::serverStation() ? QStringLiteral("QuiVas") : QStringLiteral("Zarv.Win");
    s.MailGapMs = IniCfg.Email.IMDelay;
    return s;
}

QString MailBody(const QString &edition, const QString &body)
{
    return QStringLiteral("Message from ") + edition + QStringLiteral(": \r\n\r\n") + body;
}

// Builds the complete message, headers, blank line and body, with CRLF line ends throughout.
// Header values pass through oneLine, directly or by way of headerText, because a line break in
// one would end that header early.
QByteArray SmtpMessage(const TNotifySettings &s, const QString &to, const QString &subject, const QString &body)
{
    // The C locale keeps the day and month names English whatever the station's language, as the
    // mail date format demands. The time is UTC, which is why the offset is a fixed +0000.
    const QString date = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")) + QStringLiteral(" +0000");
    const QByteArray fromAddr = oneLine(s.FromAddr).trimmed().toUtf8();
    QByteArray m;
    m += "Date: " + date.toLatin1() + "\r\n";
    m += "From: " + (s.FromName.trimmed().isEmpty() ? QByteArray() : headerText(s.FromName.trimmed()) + ' ') + '<' + fromAddr + ">\r\n";
    m += "To: <" + oneLine(to).trimmed().toUtf8() + ">\r\n";
    m += "Reply-To: <" + fromAddr + ">\r\n";
    m += "Subject: " + headerText(subject) + "\r\n";
    m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    QString text = MailBody(s.Edition, body);
    // All line ends are first reduced to LF and then widened to CRLF. CRLF has to go first: if
    // single CRs were replaced before it, "a\r\nb" would end up with two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m += text.toUtf8() + "\r\n";
    return m;
}

namespace {
// The one store of the account text, made on first use and shared by MailerAccount and
// LoadMailerAccount.
QString &mailerAccountText()
{
    static QString text;
    return text;
}
} // namespace

QString MailerAccount() { return mailerAccountText(); }

// Replaces the stored account with the file's content. On either failure it returns false and the
// account loaded earlier stays in force.
bool LoadMailerAccount(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        DText(999, QStringLiteral("<Posko> account file not read: ") + f.errorString());
        return false;
    }
    if (f.size() > MaxMailerAccountBytes) {
        DText(999, QStringLiteral("<Posko> account file too long"));
        return false;
    }
    // The read is bounded as well, so a file that grows after the size check still cannot exceed
    // the limit.
    QByteArray text = f.read(MaxMailerAccountBytes);
    while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
    // Latin-1 maps each byte to one character, so no byte value is lost or rejected here.
    mailerAccountText() = QString::fromLatin1(text);
    return true;
}
} // namespace notify_send

// Picks exactly one route: the web page if its URL is set, else the mailer program if enabled,
// else SMTP. A route that fails does not fall through to the next. The result is true only for
// Sent; a caller that has to tell Failed from Unknown passes fate, which may be null.
bool SendEMail(const TNotifySettings &s, const QString &to, const QString &subject, const QString &body, TNotifyLog &log, TSendFate *fate)
{
    TSendFate ended = TSendFate::Failed;
    try {
        if (!s.EMailURL1.isEmpty()) ended = notify_send::sendByWebMail(s, to, subject, body, log);
        else if (s.UsePosko) ended = notify_send::sendByMailer(s, to, subject, body, log);
        else ended = notify_send::sendBySmtp(s, to, subject, body, log);
    } catch (const std::exception &e) {
        log.append({999, QStringLiteral("<Email>") + QString::fromUtf8(e.what())});
    }
    if (fate) *fate = ended;
    return ended == TSendFate::Sent;
}

// Sends one SMS through the web gateway. A missing pass code or gateway is Refused, since no
// repetition could cure it; once the request is made, the fate reported by the web call is passed
// on.
bool SendSMS(const TNotifySettings &s, const QString &number, const QString &title, const QString &text, TNotifyLog &log, TSendFate *fate)
{
    const auto end = [fate](TSendFate f) {
        if (fate) *fate = f;
        return f == TSendFate::Sent;
    };
    try {
        if (s.SMSPassCode.isEmpty()) {
            log.append({999, QStringLiteral("Error: No SMS PassCode defined.")});
            return end(TSendFate::Refused);
        }
        if (s.SMSGateway.trimmed().isEmpty()) {
            log.append({999, QStringLiteral("Error: No SMS Gateway defined.")});
            return end(TSendFate::Refused);
        }
        // The gateway gets one text of five fields split by "|": pass code, digits of the number,
        // a fixed name, title and text. Blanks are replaced over the whole of it before it is
        // encoded.
        const QString plain = notify_text::BlanksToPercent20(s.SMSPassCode + QLatin1Char('|') + notify_text::DigitsOnly(number) +
                                                             QStringLiteral("|QuiVas|") + title + QLatin1Char('|') + text);
        QString why;
        const QString parameter = notify_text::EncodeParam(plain, &why);
        if (parameter.isEmpty()) {
            log.append({999, QStringLiteral("<WEC>") + why});
            return end(TSendFate::Refused);
        }
        QByteArray reply;
        // Trailing slashes are cut so that a gateway entered with or without them gives the same
        // URL.
        QString gateway = s.SMSGateway.trimmed();
        while (gateway.endsWith(QLatin1Char('/'))) gateway.chop(1);
        const QString url = gateway + QLatin1String(notify_send::SMSGatewayPath) + parameter;
        TSendFate reached = TSendFate::Failed;
        if (!WHttp_WebGet(url, notify_send::proxyText(s, s.SMSProxy.trimmed()), s.Timeouts, reply, log, &reached)) {
            log.append({10, QStringLiteral("SMS: failed to access web.")});
            return end(reached);
        }
        QByteArray decoded;
        if (!notify_text::DecodeParam(reply.trimmed(), decoded, &why)) log.append({999, QStringLiteral("<WDC>") + why});
        log.append({10, QStringLiteral("SMS: ") + QString::fromUtf8(decoded)});
        // The gateway's decoded answer is only logged; having got an answer at all is what counts
        // as sent.
        return end(TSendFate::Sent);
    } catch (const std::exception &e) {
        log.append({999, QStringLiteral("<SMS>") + QString::fromUtf8(e.what())});
        return end(TSendFate::Failed);
    }
}

// The pause in milliseconds after the given number of failed tries, never above MaxPauseMs. With a
// first pause of 5000 and a factor of 4 the product is 20000; a MaxPauseMs of 15000 cuts it to
// 15000. The product is formed in 64 bits so that a large factor is capped instead of overflowing,
// and negative settings count as 0.
int TNotifyRetry::PauseAfter(int failedTries) const
{
    // Doubling as the pauses before a silent device do, from this first pause.
    const qint64 pause = qint64(qMax(0, FirstPauseMs)) * RetryPause(failedTries, std::numeric_limits<int>::max());
    return int(qMin<qint64>(pause, qMax(0, MaxPauseMs)));
}

// Gives the line to report for a finished send. It is empty for a send that worked at the first
// try, so callers have to expect an empty text. A second try that worked gives "SMS sent: 123 (try
// 2)".
QString NotifyOutcomeText(const QString &kind, const QString &target, const TNotifyOutcome &outcome)
{
    switch (outcome.Fate) {
    case TSendFate::Sent:
        return outcome.Tries > 1 ? kind + QStringLiteral(" sent: ") + target + QStringLiteral(" (try %1)").arg(outcome.Tries) : QString();
    case TSendFate::Unknown:
        return kind + QStringLiteral(" outcome unknown: ") + target + QStringLiteral(" (its peer never answered; not sent again)");
    case TSendFate::Failed:
    case TSendFate::Refused:
        break;
    }
    return kind + QStringLiteral(" not sent: ") + target + (outcome.Tries > 1 ? QStringLiteral(" (%1 tries)").arg(outcome.Tries) : QString());
}

// What one try shares with its worker thread. Both sides hold it through a shared_ptr, so an
// abandoned worker can go on writing to it after the notifier is gone. The notifier reads Log and
// Fate only after waiting for the thread, which is why no lock is needed.
struct TNotifier::TWork {
    TNotifySettings Settings;
    TNotifyLog Log;
    TSendFate Fate = TSendFate::Failed;
};

TNotifier::TNotifier(QObject *parent) : QObject(parent) {}

// A bound of 0 means that destruction does not wait for a running send; a caller that wants to
// give it time calls Shutdown with a bound first.
TNotifier::~TNotifier() { Shutdown(0); }

// Takes a job into the queue and starts it at once if nothing is running and no mail gap is
// pending. False means that the notifier is closed; the job is then discarded without its Done
// being called.
bool TNotifier::post(TJob job, TTries tries)
{
    if (closed_) {
        DText(999, QStringLiteral("<Notify> the station is closing: ") + job.What + QStringLiteral(" not sent"));
        return false;
    }
    // The running send is in neither container and is not counted, so MaxWaiting limits only the
    // jobs that wait.
    if (int(queue_.size() + later_.size()) >= MaxWaiting) {
        // A stalled mail server must not let alerts pile up without end: the oldest waiting
        // one, for its turn or its next try, gives way, and that is said.
        const bool fromLater = !later_.empty() && (queue_.empty() || later_.begin()->first < queue_.front().Order);
        TJob oldest;
        if (fromLater) {
            oldest = std::move(later_.begin()->second);
            later_.erase(later_.begin());
        } else {
            oldest = std::move(queue_.front());
            queue_.pop_front();
        }
        DText(0, QStringLiteral("Notify: ") + QString::number(MaxWaiting) + QStringLiteral(" sends waiting, ") + oldest.What +
                     QStringLiteral(" dropped"));
        // The dropped job is reported with the tries it really had, 0 if it never got its turn.
        if (oldest.Done) oldest.Done({TSendFate::Failed, oldest.Tries});
    }
    // An alert gets AlertRetry.Tries tries, at least one; everything else gets a single try.
    job.MaxTries = tries == TTries::Alert ? qMax(1, AlertRetry.Tries) : 1;
    // The number stays with the job through all its tries. It is the key in later_ and tells which
    // of two waiting jobs was posted first.
    job.Order = ++posted_;
    queue_.push_back(std::move(job));
    if (!current_ && !gapPending_) startNext();
    return true;
}

// Starts the front job unless one is running, the queue is empty or the notifier is closed. It may
// be called at any time, as a call that finds nothing to do just returns.
void TNotifier::startNext()
{
    gapPending_ = false;
    if (current_ || queue_.empty() || closed_) return;
    // The gap applies only when a mail directly follows a mail; an SMS in between clears
    // lastWasEMail_. Its length comes from the settings of the previous send, which work_ still
    // holds.
    const int gap = queue_.front().EMail && lastWasEMail_ && work_ ? work_->Settings.MailGapMs : 0;
    if (gap > 0) {
        // The gap between two mails is a timer, not a wait.
        gapPending_ = true;
        // Cleared so that the timer's call computes a gap of 0 and goes on to send; otherwise it
        // would start another gap each time.
        lastWasEMail_ = false;
        QTimer::singleShot(gap, this, [this] { startNext(); });
        return;
    }
    running_ = std::move(queue_.front());
    queue_.pop_front();
    // The settings are read here, on the GUI thread; the worker has its own copy.
    auto work = std::make_shared<TWork>();
    work->Settings = Settings ? Settings() : notify_send::StationNotifySettings();
    work_ = work;
    // A copy, because running_ may be reset by Shutdown while an abandoned worker is still using
    // the function.
    TSend send = running_.Send;
    current_ = QThread::create([work, send] {
        // An exception that left the thread function would end the whole program, so even those
        // that SendEMail and SendSMS let through are turned into Failed.
        try {
            work->Fate = send(work->Settings, work->Log);
        } catch (...) {
            work->Fate = TSendFate::Failed;
            work->Log.append({999, QStringLiteral("<Notify> send failed")});
        }
    });
    // Emitted on the worker, handled here from the event loop.
    connect(current_, &QThread::finished, this, &TNotifier::finished);
    current_->start();
}

// Runs on the notifier's thread after each worker: clears the thread, writes out its log, then
// retries or completes the job and moves on to the next.
void TNotifier::finished()
{
    if (!current_) return;
    // The signal is emitted shortly before the thread has really ended, and deleting a QThread
    // that still runs aborts the program.
    current_->wait();
    delete current_;
    current_ = nullptr;
    FlushNotifyLog(work_->Log);
    const TSendFate fate = work_->Fate;
    lastWasEMail_ = running_.EMail;
    // Moved out and running_ cleared before Done is called, because Done may post a new send that
    // starts immediately and takes running_ over. The startNext at the end then finds current_ set
    // and returns.
    TJob done = std::move(running_);
    running_ = {};
    ++done.Tries;
    // With MaxTries 3, failures at tries 1 and 2 are repeated and the third is final. Sent,
    // Refused and Unknown end the job at whatever try they occur.
    if (fate == TSendFate::Failed && done.Tries < done.MaxTries) {
        // Not at its peer: tried again after a pause, while the others go on.
        const int pause = AlertRetry.PauseAfter(done.Tries);
        DText(10, QStringLiteral("Notify: ") + done.What + QStringLiteral(" not sent at try %1 of %2, next try in %3 s")
                                                             .arg(done.Tries)
                                                             .arg(done.MaxTries)
                                                             .arg(QString::number(pause / 1000.0, 'f', pause % 1000 ? 1 : 0)));
        // Copied first, since the job is moved into later_ on the next line and the timer needs
        // the key.
        const quint64 order = done.Order;
        later_.emplace(order, std::move(done));
        QTimer::singleShot(pause, this, [this, order] { tryAgain(order); });
    } else if (done.Done) {
        done.Done({fate, done.Tries});
    }
    startNext();
}

// Puts a parked job back in the queue, behind those posted in the meantime. The entry may have
// gone while the timer ran, dropped by post to make room or cleared by Shutdown, so a missing key
// is normal.
void TNotifier::tryAgain(quint64 order)
{
    const auto it = later_.find(order);
    if (it == later_.end() || closed_) return;
    queue_.push_back(std::move(it->second));
    later_.erase(it);
    if (!current_ && !gapPending_) startNext();
}

// Closes the notifier for good and returns how many sends were abandoned. Only the running send is
// waited for, at most boundMs; a negative bound counts as 0. Abandoned jobs are logged but their
// Done is not called. A second call finds nothing left and returns 0.
int TNotifier::Shutdown(int boundMs)
{
    closed_ = true;
    int abandoned = 0;
    if (current_) {
        // From here on this method deals with the thread itself, so finished must not handle it a
        // second time.
        disconnect(current_, &QThread::finished, this, &TNotifier::finished);
        if (current_->wait(QDeadlineTimer(qMax(boundMs, 0)))) {
            delete current_;
            current_ = nullptr;
            FlushNotifyLog(work_->Log);
            ++running_.Tries;
            // The result is final whatever it is: a Failed send gets no further try, even if
            // MaxTries would allow one.
            if (running_.Done) running_.Done({work_->Fate, running_.Tries});
        } else {
            // Left to end on its own: it works on its own copies and reaches nothing of the
            // station, and nothing it says is read any more.
            DText(10, QStringLiteral("Notify: ") + running_.What + QStringLiteral(" still running at shutdown, abandoned: its outcome is unknown"));
            current_->setParent(nullptr);
            QObject::connect(current_, &QThread::finished, current_, &QObject::deleteLater);
            current_ = nullptr;
            ++abandoned;
        }
        running_ = {};
    }
    // Nothing keeps a send for the next start: each one left is said not to have gone.
    for (const TJob &j : queue_) {
        DText(10, QStringLiteral("Notify: ") + j.What + QStringLiteral(" not started at shutdown, abandoned: not sent"));
        ++abandoned;
    }
    queue_.clear();
    for (const auto &[order, j] : later_) {
        DText(10, QStringLiteral("Notify: ") + j.What + QStringLiteral(" waiting for try %1 of %2 at shutdown, abandoned: not sent")
                                                          .arg(j.Tries + 1)
                                                          .arg(j.MaxTries));
        ++abandoned;
    }
    later_.clear();
    return abandoned;
}

// Queues a mail and returns at once; false means that it was not accepted. done is called on the
// notifier's thread with the final fate and the number of tries, not after each try.
bool TNotifier::PostEMail(const QString &to, const QString &subject, const QString &body, std::function<void(TNotifyOutcome)> done, TTries tries)
{
    // The texts are captured by value because the function runs later on a worker, and once more
    // for each retry.
    TJob job{[=](const TNotifySettings &s, TNotifyLog &log) {
                 TSendFate fate = TSendFate::Failed;
                 ::SendEMail(s, to, subject, body, log, &fate);
                 return fate;
             },
             std::move(done), true, QStringLiteral("e-mail to ") + to};
    return post(std::move(job), tries);
}

// The counterpart of PostEMail for SMS. The false in the job marks it as no mail, so it neither
// waits for the mail gap nor causes one.
bool TNotifier::PostSMS(const QString &number, const QString &title, const QString &text, std::function<void(TNotifyOutcome)> done, TTries tries)
{
    TJob job{[=](const TNotifySettings &s, TNotifyLog &log) {
                 TSendFate fate = TSendFate::Failed;
                 ::SendSMS(s, number, title, text, log, &fate);
                 return fate;
             },
             std::move(done), false, QStringLiteral("SMS to ") + number};
    return post(std::move(job), tries);
}

#include "net/notify/Notifier.h"

#include "net/notify/NotifyText.h"

#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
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
    QString out = value;
    out.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

// An address for the SMTP envelope: one line, without angle brackets.
QByteArray envelopeAddress(const QString &address)
{
    QString a = oneLine(address).trimmed();
    a.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    return QByteArrayLiteral("<") + a.toUtf8() + QByteArrayLiteral(">");
}

// A header word, encoded when it is not plain ASCII.
QByteArray headerText(const QString &text)
{
    const QString line = oneLine(text);
    bool plain = true;
    for (QChar c : line)
        if (c.unicode() > 126) plain = false;
    if (plain) return line.toLatin1();
    return QByteArrayLiteral("=?UTF-8?B?") + line.toUtf8().toBase64() + QByteArrayLiteral("?=");
}

QString proxyText(const TNotifySettings &s, const QString &otherwise)
{
    return s.ProxyIP.trimmed().isEmpty() ? otherwise : s.ProxyIP.trimmed() + QLatin1Char(':') + QString::number(s.ProxyPort);
}

struct TSmtpPayload {
    QByteArray Data;
    qsizetype Sent = 0;
};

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

bool sendByWebMail(const TNotifySettings &s, const QString &to, const QString &subject, const QString &body, TNotifyLog &log)
{
    QString why;
    const QString parameter = notify_text::EncodeParam(to + QLatin1Char('|') + subject + QLatin1Char('|') + body + QLatin1Char('|') + s.FromAddr, &why);
    if (parameter.isEmpty()) {
        log.append({999, QStringLiteral("<WEC>") + why});
        return false;
    }
    QByteArray reply;
    if (!WHttp_WebGet(s.EMailURL1 + QStringLiteral("send.php?p=") + parameter, proxyText(s, QString()), s.Timeouts, reply, log)) {
        log.append({10, QStringLiteral("WebMail - not sent")});
        return false;
    }
    QByteArray decoded;
    if (!notify_text::DecodeParam(reply.trimmed(), decoded, &why)) log.append({999, QStringLiteral("<WDC>") + why});
    log.append({10, QStringLiteral("WebMail - sent - ") + QString::fromUtf8(decoded.left(2))});
    return true;
}

bool sendByMailer(const TNotifySettings &s, const QString &to, const QString &subject, const QString &body, TNotifyLog &log)
{
    QProcess mailer;
    mailer.setProcessChannelMode(QProcess::ForwardedChannels);
    mailer.setStandardInputFile(QProcess::nullDevice());
    mailer.start(s.MailerProgram, {s.Host, s.FromName, s.FromAddr, s.MailerAccount, to, subject, MailBody(s.Edition, body)});
    if (!mailer.waitForStarted(30000)) {
        log.append({999, QStringLiteral("<Email> mailer not started: ") + mailer.errorString()});
        return false;
    }
    if (!mailer.waitForFinished(s.MailerTimeoutMs)) {
        mailer.kill();
        mailer.waitForFinished(5000);
        log.append({999, QStringLiteral("<Email> mailer did not finish in ") + QString::number(s.MailerTimeoutMs / 1000) + QStringLiteral(" s")});
        return false;
    }
    if (mailer.exitStatus() != QProcess::NormalExit || mailer.exitCode() != 0) {
        log.append({999, QStringLiteral("<Email> mailer failed, exit code ") + QString::number(mailer.exitCode())});
        return false;
    }
    log.append({10, QStringLiteral("EMail Sent ! (mailer)")});
    return true;
}

bool sendBySmtp(const TNotifySettings &s, const QString &to, const QString &subject, const QString &body, TNotifyLog &log)
{
    // The server setting may name its port after the host ("mail.example.org:2525").
    const QString host = AddressHostPart(oneLine(s.Host));
    if (host.isEmpty()) {
        log.append({10, QStringLiteral("EMail server not connected.")});
        return false;
    }
    webget::EnsureCurlReady();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw std::runtime_error("no SMTP client");
    CURL *h = curl.get();
    const QByteArray url = "smtp://" + host.toUtf8() + ':' + QByteArray::number(AddressPortPart(oneLine(s.Host), s.SmtpPort));
    const QByteArray from = envelopeAddress(s.FromAddr);
    curl_slist *rcpt = curl_slist_append(nullptr, envelopeAddress(to).constData());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcptList(rcpt, &curl_slist_free_all);
    TSmtpPayload payload{SmtpMessage(s, to, subject, body), 0};
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &smtpRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &payload);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(webget::DefaultConnectMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(s.SmtpTimeoutMs));
    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || (rc == CURLE_OPERATION_TIMEDOUT && payload.Sent == 0)) {
        log.append({10, QStringLiteral("EMail server not connected.")});
        return false;
    }
    if (rc != CURLE_OK) {
        log.append({999, QStringLiteral("<Email>") + QString::fromUtf8(error[0] ? error : curl_easy_strerror(rc))});
        return false;
    }
    log.append({10, QStringLiteral("EMail Sent !")});
    return true;
}
} // namespace

TNotifySettings StationNotifySettings()
{
    TNotifySettings s;
    s.EMailURL1 = EMailURL1;
    s.UsePosko = IniCfg.Email.UsePosko;
    s.MailerProgram = ExeDir + QStringLiteral("Posko.exe");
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

QByteArray SmtpMessage(const TNotifySettings &s, const QString &to, const QString &subject, const QString &body)
{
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
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m += text.toUtf8() + "\r\n";
    return m;
}

namespace {
QString &mailerAccountText()
{
    static QString text;
    return text;
}
} // namespace

QString MailerAccount() { return mailerAccountText(); }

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
    QByteArray text = f.read(MaxMailerAccountBytes);
    while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
    mailerAccountText() = QString::fromLatin1(text);
    return true;
}
} // namespace notify_send

bool SendEMail(const TNotifySettings &s, const QString &to, const QString &subject, const QString &body, TNotifyLog &log)
{
    try {
        if (!s.EMailURL1.isEmpty()) return notify_send::sendByWebMail(s, to, subject, body, log);
        if (s.UsePosko) return notify_send::sendByMailer(s, to, subject, body, log);
        return notify_send::sendBySmtp(s, to, subject, body, log);
    } catch (const std::exception &e) {
        log.append({999, QStringLiteral("<Email>") + QString::fromUtf8(e.what())});
        return false;
    }
}

bool SendSMS(const TNotifySettings &s, const QString &number, const QString &title, const QString &text, TNotifyLog &log)
{
    try {
        if (s.SMSPassCode.isEmpty()) {
            log.append({999, QStringLiteral("Error: No SMS PassCode defined.")});
            return false;
        }
        if (s.SMSGateway.trimmed().isEmpty()) {
            log.append({999, QStringLiteral("Error: No SMS Gateway defined.")});
            return false;
        }
        const QString plain = notify_text::BlanksToPercent20(s.SMSPassCode + QLatin1Char('|') + notify_text::DigitsOnly(number) +
                                                             QStringLiteral("|QuiVas|") + title + QLatin1Char('|') + text);
        QString why;
        const QString parameter = notify_text::EncodeParam(plain, &why);
        if (parameter.isEmpty()) {
            log.append({999, QStringLiteral("<WEC>") + why});
            return false;
        }
        QByteArray reply;
        QString gateway = s.SMSGateway.trimmed();
        while (gateway.endsWith(QLatin1Char('/'))) gateway.chop(1);
        const QString url = gateway + QLatin1String(notify_send::SMSGatewayPath) + parameter;
        if (!WHttp_WebGet(url, notify_send::proxyText(s, s.SMSProxy.trimmed()), s.Timeouts, reply, log)) {
            log.append({10, QStringLiteral("SMS: failed to access web.")});
            return false;
        }
        QByteArray decoded;
        if (!notify_text::DecodeParam(reply.trimmed(), decoded, &why)) log.append({999, QStringLiteral("<WDC>") + why});
        log.append({10, QStringLiteral("SMS: ") + QString::fromUtf8(decoded)});
        return true;
    } catch (const std::exception &e) {
        log.append({999, QStringLiteral("<SMS>") + QString::fromUtf8(e.what())});
        return false;
    }
}

struct TNotifier::TWork {
    TNotifySettings Settings;
    TNotifyLog Log;
    bool Ok = false;
};

TNotifier::TNotifier(QObject *parent) : QObject(parent) {}

TNotifier::~TNotifier() { Shutdown(0); }

bool TNotifier::post(TJob job)
{
    if (closed_) {
        DText(999, QStringLiteral("<Notify> the station is closing: ") + job.What + QStringLiteral(" not sent"));
        return false;
    }
    if (int(queue_.size()) >= MaxWaiting) {
        // A stalled mail server must not let alerts pile up without end: the oldest waiting
        // one gives way, and that is said.
        TJob oldest = std::move(queue_.front());
        queue_.pop_front();
        DText(0, QStringLiteral("Notify: ") + QString::number(MaxWaiting) + QStringLiteral(" sends waiting, ") + oldest.What +
                     QStringLiteral(" dropped"));
        if (oldest.Done) oldest.Done(false);
    }
    queue_.push_back(std::move(job));
    if (!current_ && !gapPending_) startNext();
    return true;
}

void TNotifier::startNext()
{
    gapPending_ = false;
    if (current_ || queue_.empty() || closed_) return;
    const int gap = queue_.front().EMail && lastWasEMail_ && work_ ? work_->Settings.MailGapMs : 0;
    if (gap > 0) {
        // The gap between two mails is a timer, not a wait.
        gapPending_ = true;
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
    TSend send = running_.Send;
    current_ = QThread::create([work, send] {
        try {
            work->Ok = send(work->Settings, work->Log);
        } catch (...) {
            work->Ok = false;
            work->Log.append({999, QStringLiteral("<Notify> send failed")});
        }
    });
    // Emitted on the worker, handled here from the event loop.
    connect(current_, &QThread::finished, this, &TNotifier::finished);
    current_->start();
}

void TNotifier::finished()
{
    if (!current_) return;
    current_->wait();
    delete current_;
    current_ = nullptr;
    FlushNotifyLog(work_->Log);
    const bool ok = work_->Ok;
    lastWasEMail_ = running_.EMail;
    TJob done = std::move(running_);
    running_ = {};
    if (done.Done) done.Done(ok);
    startNext();
}

int TNotifier::Shutdown(int boundMs)
{
    closed_ = true;
    int abandoned = 0;
    if (current_) {
        disconnect(current_, &QThread::finished, this, &TNotifier::finished);
        if (current_->wait(QDeadlineTimer(qMax(boundMs, 0)))) {
            delete current_;
            current_ = nullptr;
            FlushNotifyLog(work_->Log);
            if (running_.Done) running_.Done(work_->Ok);
        } else {
            // Left to end on its own: it works on its own copies and reaches nothing of the
            // station, and nothing it says is read any more.
            DText(10, QStringLiteral("Notify: ") + running_.What + QStringLiteral(" still running at shutdown, abandoned"));
            current_->setParent(nullptr);
            QObject::connect(current_, &QThread::finished, current_, &QObject::deleteLater);
            current_ = nullptr;
            ++abandoned;
        }
        running_ = {};
    }
    for (const TJob &j : queue_) {
        DText(10, QStringLiteral("Notify: ") + j.What + QStringLiteral(" not started at shutdown, abandoned"));
        ++abandoned;
    }
    queue_.clear();
    return abandoned;
}

bool TNotifier::PostEMail(const QString &to, const QString &subject, const QString &body, std::function<void(bool)> done)
{
    return post({[=](const TNotifySettings &s, TNotifyLog &log) { return ::SendEMail(s, to, subject, body, log); }, std::move(done), true,
                 QStringLiteral("e-mail to ") + to});
}

bool TNotifier::PostSMS(const QString &number, const QString &title, const QString &text, std::function<void(bool)> done)
{
    return post({[=](const TNotifySettings &s, TNotifyLog &log) { return ::SendSMS(s, number, title, text, log); }, std::move(done), false,
                 QStringLiteral("SMS to ") + number});
}

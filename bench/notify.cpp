// E-mails to a local aiosmtpd server (tests/support/notify/smtp_peer.py, started here):
// through the station's SendEMail (settings copy, message text, one libcurl SMTP session)
// against libcurl sending the same message text directly, one session per message.

#include "BenchSupport.h"

#include "net/notify/Notifier.h"

#include <QProcess>
#include <curl/curl.h>

namespace {
constexpr int kMails = 20;

struct SmtpPeer {
    QProcess process;
    quint16 port = 0;
    SmtpPeer()
    {
        process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(STATION_BENCH_SOURCE_DIR "/tests/support/notify/smtp_peer.py")});
        // The line may arrive in pieces, so output is gathered until a newline; a wait that fails
        // or passes 20 seconds ends the loop with whatever came.
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(20000)) out += process.readAllStandardOutput();
        // "READY 40123\n" gives 40123. Text that is not a number gives 0, which the next line
        // treats as a failed start.
        if (out.startsWith("READY ")) port = quint16(out.mid(6).trimmed().toUInt());
        if (!port) qFatal("smtp_peer.py did not start (python3-aiosmtpd installed?): %s", out.constData());
    }
    ~SmtpPeer()
    {
        // The wait lets the killed process end before the QProcess member is destroyed.
        process.kill();
        process.waitForFinished(10000);
    }
};

SmtpPeer &peer()
{
    static SmtpPeer p;
    return p;
}

// The first call also starts the mail server through peer(). Both benchmarks call this before
// their timed loop, so the start is not measured.
TNotifySettings settings()
{
    TNotifySettings s;
    s.Host = QStringLiteral("127.0.0.1");
    s.SmtpPort = peer().port;
    s.FromAddr = QStringLiteral("station@site.example");
    s.FromName = QStringLiteral("Front Desk");
    s.Edition = QStringLiteral("Zarv.Win");
    return s;
}

const QString kTo = QStringLiteral("ann@x.org"), kSubject = QStringLiteral("Zarv.Win: Alert ! "),
              kBody = QStringLiteral("Door 1 forced open at 10:42 by card 000123");

void BM_SendEMail(benchmark::State &state)
{
    const TNotifySettings s = settings();
    for (auto _ : state)
        for (int i = 0; i < kMails; ++i) {
            TNotifyLog log;
            if (!SendEMail(s, kTo, kSubject, kBody, log)) state.SkipWithError("SendEMail failed");
        }
    state.SetItemsProcessed(state.iterations() * kMails);
}

struct TBenchPayload {
    QByteArray Data;
    qsizetype Sent = 0;
};
// Hands libcurl the next piece of the message, never more than its buffer holds. With 500 bytes
// left and room for 16384 it copies 500; the next call copies none, and the returned 0 tells
// libcurl the message is complete.
size_t benchRead(char *buffer, size_t size, size_t count, void *user)
{
    auto *p = static_cast<TBenchPayload *>(user);
    const qsizetype n = qMin(qsizetype(size * count), p->Data.size() - p->Sent);
    memcpy(buffer, p->Data.constData() + p->Sent, size_t(n));
    p->Sent += n;
    return size_t(n);
}

void BM_CurlDirect(benchmark::State &state)
{
    const TNotifySettings s = settings();
    const QByteArray url = "smtp://127.0.0.1:" + QByteArray::number(s.SmtpPort);
    for (auto _ : state)
        for (int i = 0; i < kMails; ++i) {
            // Built anew for each mail: Sent must start at 0, and composing the text is part of
            // the measured work. libcurl gets only its address, so it must outlive the transfer.
            TBenchPayload payload{notify_send::SmtpMessage(s, kTo, kSubject, kBody), 0};
            // A new handle per mail keeps libcurl from reusing the previous connection.
            CURL *h = curl_easy_init();
            curl_slist *rcpt = curl_slist_append(nullptr, "<ann@x.org>");
            curl_easy_setopt(h, CURLOPT_URL, url.constData());
            // The envelope addresses are literals repeating FromAddr and kTo; change them
            // together.
            curl_easy_setopt(h, CURLOPT_MAIL_FROM, "<station@site.example>");
            curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, &benchRead);
            curl_easy_setopt(h, CURLOPT_READDATA, &payload);
            // Makes libcurl send a mail, reading its text through the callback.
            curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            if (curl_easy_perform(h) != CURLE_OK) state.SkipWithError("curl failed");
            // libcurl does not copy the recipient list, so it is freed only after the transfer.
            curl_slist_free_all(rcpt);
            curl_easy_cleanup(h);
        }
    state.SetItemsProcessed(state.iterations() * kMails);
}

// Wall time is used because much of a session is spent waiting for the server process, which this
// process's CPU time would leave out.
BENCHMARK(BM_SendEMail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

STATION_BENCH_MAIN()

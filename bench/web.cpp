// The web server on loopback: "DATA.XML" in the session of an operator who logged in through
// the login form and whose level's rights row lets him see the feed (session check, rights,
// the ring built into a table) against a static file of the same size from the same server,
// each request sent after the previous reply arrived on one kept-alive connection, and the
// same file again with 1,070 other files in the web folder. Then static files of 3 kB and
// 64 kB one after another on a kept-alive connection, with each size's median reply time.
//
// Measured on the build machine (Release, load average about 35): 200 feed requests take
// about 22 ms, 200 of the static file about 18 ms, and 17 ms with the 1,070 files beside
// it (the folder is listed once, not per request).
//
// STATION_BENCH_SMALL=1 sends 20 requests a round instead of 200.

#include "BenchSupport.h"

#include "core/Conversions.h"
#include "core/IniSettings.h"
#include "net/web/WebServer.h"
#include "net/web/WebToken.h"

#include <QDir>
#include <QRegularExpression>
#include <QTcpSocket>
#include <algorithm>
#include <vector>

namespace {

const int kRequests = BenchSize(200, 20);

// The operator the benchmark logs in as, with a level of its own whose rights row grants the
// live feed (right 19) as a site's rights table does.
const QString kOperator = QStringLiteral("BENCHWEB");
const QString kPassword = QStringLiteral("bench-web-7");
const QString kLevel = QStringLiteral("Feed Watch");

struct WebBench {
    BenchStationDb base{false};
    std::unique_ptr<TWebServer> server;
    QTcpSocket client;
    QByteArray dataRequest, fileRequest;

    WebBench()
    {
        const QString web = ExeDir + QStringLiteral("web/");
        QDir().mkpath(web);
        IniCfg.Folders.WEB = web;
        IniCfg.WebServer.IPPort = 0;
        IniCfg.WebServer.WebExpiredSec = 300;
        server = std::make_unique<TWebServer>(*base.db);
        for (int i = 1; i <= 16; ++i)
            server->InsertWebTran(QStringLiteral("DOOR%1").arg(i), QStringLiteral("05/03/2024"), QStringLiteral("08:00"),
                                  QStringLiteral("Lobby"), QStringLiteral("000123"), QStringLiteral("Ann Lee"),
                                  QStringLiteral("Access Granted"), i % 4 == 0);
        StationDb &db = *base.db;
        db.RunSQL(db.Query1, QStringLiteral("insert into webacc values (:t, :r, '')"),
                  {{QStringLiteral("t"), kLevel}, {QStringLiteral("r"), QString(18, QLatin1Char('N')) + QLatin1Char('Y')}}, false);
        db.RunSQL(db.Query1, QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values (:u, :u, :p, '', :l, '')"),
                  {{QStringLiteral("u"), kOperator}, {QStringLiteral("p"), kPassword}, {QStringLiteral("l"), kLevel}}, false);
        // The static file has the size of the table the feed sends.
        QFile f(web + QStringLiteral("same.js"));
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(server->Ring().GetXMLData().toUtf8().size(), 'x'));
        f.close();
        fileRequest = "GET /same.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (const int size : {3000, 64 * 1024}) {
            QFile sized(web + QStringLiteral("size%1.jpg").arg(size));
            if (sized.open(QIODevice::WriteOnly)) sized.write(QByteArray(size, 'y'));
        }
        server->WSControl(QLatin1Char('S'));
        client.connectToHost(QStringLiteral("127.0.0.1"), server->ListeningPort());
        while (client.state() != QAbstractSocket::ConnectedState) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The operator logs in as a browser does: the login page's challenge, the form with
        // the double hash.
        static const QRegularExpression challengeRe(QStringLiteral("name=\"hts\" value=\"(\\d{6})\""));
        const QString challenge = challengeRe.match(QString::fromUtf8(roundTrip("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))).captured(1);
        const QByteArray form = "us=" + kOperator.toUtf8() + "&pw=&phash=" + Md5Lower(Md5Lower(kPassword) + challenge).toUtf8() + "&hts=" + challenge.toUtf8();
        const QByteArray login = roundTrip("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(form.size()) + "\r\n\r\n" + form);
        // The web folder has no main page: a login that passed opened the session.
        loggedIn = server->Sessions().Count() == 1 && !login.contains("Invalid");
        const QByteArray token = WebEncrypt(server->Sessions().LinkText(kOperator)).toLatin1();
        dataRequest = "GET /DATA.XML?" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    bool loggedIn = false;

    // Sends the request and runs the event loop until its whole reply arrived; its body.
    QByteArray roundTrip(const QByteArray &request)
    {
        client.write(request);
        QByteArray got;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            got += client.readAll();
            const qsizetype blank = got.indexOf("\r\n\r\n");
            if (blank < 0) continue;
            const qsizetype at = got.indexOf("Content-Length: ");
            const qsizetype length = got.mid(at + 16, got.indexOf('\r', at) - at - 16).toLongLong();
            if (got.size() >= blank + 4 + length) return got.mid(blank + 4, length);
        }
    }
};

WebBench &bench()
{
    static WebBench b;
    return b;
}

void BM_DataXmlWithToken(benchmark::State &state)
{
    WebBench &b = bench();
    if (!b.loggedIn) {
        state.SkipWithError("the operator's login was refused");
        return;
    }
    QByteArray body;
    for (auto _ : state)
        for (int i = 0; i < kRequests; ++i) body = b.roundTrip(b.dataRequest);
    // What came must be the feed itself, not a page that refuses it.
    if (!body.contains("Ann Lee") || body.contains("No right")) {
        state.SkipWithError(("the feed was not served: " + body.left(200)).constData());
        return;
    }
    state.counters["body_bytes"] = double(body.size());
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_StaticFileSameSize(benchmark::State &state)
{
    WebBench &b = bench();
    qsizetype bytes = 0;
    for (auto _ : state)
        for (int i = 0; i < kRequests; ++i) bytes = b.roundTrip(b.fileRequest).size();
    state.counters["body_bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// The same file with 1,070 other files in the web folder.
void BM_StaticFileSameSizeIn1070Files(benchmark::State &state)
{
    WebBench &b = bench();
    const QString web = ExeDir + QStringLiteral("web/");
    for (int i = 0; i < 1070; ++i) {
        QFile f(web + QStringLiteral("photo%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        if (!f.exists() && f.open(QIODevice::WriteOnly)) f.write("x");
    }
    qsizetype bytes = 0;
    for (auto _ : state)
        for (int i = 0; i < kRequests; ++i) bytes = b.roundTrip(b.fileRequest).size();
    state.counters["body_bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// A static file of range(0) bytes, requested again as soon as its reply is whole, on one
// kept-alive connection: the median and the slowest reply in milliseconds.
void BM_StaticFileBySize(benchmark::State &state)
{
    WebBench &b = bench();
    const int size = int(state.range(0));
    const QByteArray request = "GET /size" + QByteArray::number(size) + ".jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<double> ms;
    for (auto _ : state)
        for (int i = 0; i < kRequests; ++i) {
            QElapsedTimer t;
            t.start();
            const QByteArray body = b.roundTrip(request);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (body.size() < size || body.count('y') != size) {
                state.SkipWithError("the file did not come whole");
                return;
            }
        }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["slowest_ms"] = ms.empty() ? 0 : ms.back();
    state.SetItemsProcessed(state.iterations() * kRequests);
    state.SetBytesProcessed(state.iterations() * kRequests * size);
}

BENCHMARK(BM_DataXmlWithToken)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticFileSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticFileSameSizeIn1070Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticFileBySize)->Arg(3000)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);
} // namespace

STATION_BENCH_MAIN()

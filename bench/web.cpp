// The web server on loopback: "DATA.XML" with a valid session token (session check, the
// ring built into a table) against a static file of the same size from the same server,
// each request sent after the previous reply arrived on one kept-alive connection, and the
// same file again with 1,070 other files in the web folder.
//
// Measured on the build machine (Release, load average about 35): 200 feed requests take
// about 22 ms, 200 of the static file about 18 ms, and 17 ms with the 1,070 files beside
// it (the folder is listed once, not per request).

#include "BenchSupport.h"

#include "core/Conversions.h"
#include "core/IniSettings.h"
#include "net/web/WebServer.h"
#include "net/web/WebToken.h"

#include <QDir>
#include <QTcpSocket>

namespace {

constexpr int kRequests = 200;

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
        server->Sessions().ManageThisUser(QStringLiteral("OVRA"), QString());
        const QByteArray token = WebEncrypt(server->Sessions().LinkText(QStringLiteral("OVRA"))).toLatin1();
        dataRequest = "GET /DATA.XML?" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // The static file has the size of the table the feed sends.
        QFile f(web + QStringLiteral("same.js"));
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(server->Ring().GetXMLData().toUtf8().size(), 'x'));
        f.close();
        fileRequest = "GET /same.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        server->WSControl(QLatin1Char('S'));
        client.connectToHost(QStringLiteral("127.0.0.1"), server->ListeningPort());
        while (client.state() != QAbstractSocket::ConnectedState) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    // Sends the request and runs the event loop until its whole reply arrived.
    qsizetype roundTrip(const QByteArray &request)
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
            if (got.size() >= blank + 4 + length) return length;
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
    qsizetype bytes = 0;
    for (auto _ : state)
        for (int i = 0; i < kRequests; ++i) bytes = b.roundTrip(b.dataRequest);
    state.counters["body_bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_StaticFileSameSize(benchmark::State &state)
{
    WebBench &b = bench();
    qsizetype bytes = 0;
    for (auto _ : state)
        for (int i = 0; i < kRequests; ++i) bytes = b.roundTrip(b.fileRequest);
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
        for (int i = 0; i < kRequests; ++i) bytes = b.roundTrip(b.fileRequest);
    state.counters["body_bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

BENCHMARK(BM_DataXmlWithToken)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticFileSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticFileSameSizeIn1070Files)->Unit(benchmark::kMillisecond);
} // namespace

STATION_BENCH_MAIN()

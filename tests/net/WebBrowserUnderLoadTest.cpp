// A real browser beside peers that hold the web server: headless chromium, logged in from
// 127.0.0.1, loads a page of pictures again and again while sixty other computers (127.0.0.2
// to 127.0.0.61) each hold one idle or one slow connection, opening a new one whenever the
// server closes theirs. The server is full all along; every picture of every load arrives.
#include "BrowserSession.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>

namespace {

// Sixty computers, each keeping one connection: the even ones send nothing, the odd ones a
// request one byte a second, never finishing it.
class Holders {
public:
    Holders(quint16 port, int count) : port_(port)
    {
        sockets_.resize(size_t(count));
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
        tick();
    }
    int opened = 0; // connections opened in all

private:
    void tick()
    {
        const bool dripNow = ++ticks_ % 10 == 0;
        for (size_t i = 0; i < sockets_.size(); ++i) {
            std::unique_ptr<QTcpSocket> &s = sockets_[i];
            if (s && s->state() == QAbstractSocket::UnconnectedState) s.reset();
            if (!s) {
                s = std::make_unique<QTcpSocket>();
                s->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2)), 0);
                s->connectToHost(QHostAddress::LocalHost, port_);
                ++opened;
                continue;
            }
            if (i % 2 && dripNow && s->state() == QAbstractSocket::ConnectedState) {
                static const QByteArray slow = "GET /never/finished/request HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                const int sent = int(s->property("sent").toInt());
                s->write(slow.mid(sent % (slow.size() - 4), 1));
                s->setProperty("sent", sent + 1);
            }
        }
    }
    quint16 port_;
    QTimer timer_;
    int ticks_ = 0;
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
};

} // namespace

TEST(WebBrowserUnderLoad, EveryPictureLoadsWhileSixtyAddressesHoldIdleAndSlowConnections)
{
    std::string why;
    if (browserMissing(why)) GTEST_SKIP() << why;

    WebServerFixture web;
    ASSERT_TRUE(web.dbOk());
    // A page of 24 pictures, each a JPEG of its own (noise, so each is some tens of kilobytes).
    constexpr int pictures = 24;
    QByteArray page = "<html><head><title>Pictures</title></head><body>";
    QRandomGenerator random(108);
    for (int i = 0; i < pictures; ++i) {
        QImage image(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random.generate() | 0xff000000u);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "JPG", 90));
        const QString name = QStringLiteral("pic%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        web.folder.write(QStringLiteral("web/") + name, jpeg);
        page += "<img width=80 height=60 src=\"" + name.toLatin1() + "\">";
    }
    page += "</body></html>";
    web.folder.write(QStringLiteral("web/zw1.htm"), page);
    // Caps the sixty holders and the browser fill past.
    IniCfg.WebServer.MaxConnections = 64;
    IniCfg.WebServer.MaxConnectionsPerAddress = 32;
    ASSERT_TRUE(web.server->WSControl(QLatin1Char('S')));
    const quint16 port = web.server->ListeningPort();

    BrowserSession &browser = BrowserSession::Shared();
    ASSERT_TRUE(browser.ok()) << browser.error.toStdString();
    ASSERT_TRUE(browser.login(port));
    ASSERT_TRUE(PumpUntil([&] { return web.server->Sessions().Count() == 1; }, 30000));

    Holders holders(port, 60);
    ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() >= 60; }, 30000));
    PumpFor(1500);

    // The operator's own page of pictures (a command of no page of its own gives it).
    const QString url = QStringLiteral("http://127.0.0.1:%1/PICS").arg(port) + web.token();
    const QString loaded = QStringLiteral("return document.readyState === 'complete' ? "
                                          "Array.from(document.images).filter(i => i.complete && i.naturalWidth === 320).length : -1;");
    constexpr int loads = 12;
    int whole = 0;
    browser.consoleLines(QString()); // what the login left
    for (int load = 0; load < loads; ++load) {
        SCOPED_TRACE(load);
        browser.open(url);
        int shown = -1;
        PumpUntil([&] { return (shown = browser.script(loaded).toInt(-1)) == pictures; }, 30000);
        EXPECT_EQ(shown, pictures);
        whole += shown == pictures;
        // The server stayed full meanwhile.
        EXPECT_GE(web.server->OpenConnections(), 60);
    }
    EXPECT_EQ(whole, loads);
    // The holders were closed and came back all along: the browser got in by their places.
    EXPECT_GT(web.server->ConnectionsEvicted(), 0);
    EXPECT_GT(holders.opened, 60);
    EXPECT_TRUE(browser.consoleLines(QStringLiteral("SEVERE")).isEmpty());
}

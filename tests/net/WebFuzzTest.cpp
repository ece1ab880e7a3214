// Seeded fuzzing of what faces the socket: the request framer, the dispatcher's parsing and
// field look-up, and the token decoder.
#include "WebTestSupport.h"

#include "net/web/WebFramer.h"
#include "net/web/WebParams.h"

#include <random>

namespace {
// Glues HTTP fragments, odd numbers, path pieces and raw bytes into streams, feeds them to a new
// framer each round and hands what it frames to one server kept for the whole run. The checks are
// on bounds and on the reply's status line, not on what a page says. Unframed text also goes
// straight to the dispatcher and the parameter functions, and made-up tokens go to the decoder.
// All input draws from one generator, so a draw added or removed changes what follows it.
const QList<QByteArray> kPieces = {"GET ", "POST ", "/", "login", "?", "live.xml", "DATA.XML", "_[", "]_", "WX001", " HTTP/1.1",
                                   "\r\n", "\r\n\r\n", "Content-Length: ", "12", "-1", "abc", "99999999999", "Transfer-Encoding: chunked\r\n",
                                   "us=", "&", "=", "%", "%4", "%zz", "%00", "+", "..", "%5c", "photo/", ".jpg", "\0", "\xff\xfe"};

QByteArray randomRequest(std::mt19937 &rnd)
{
    QByteArray out;
    const int parts = int(rnd() % 24);
    for (int i = 0; i < parts; ++i) {
        if (rnd() % 5 == 0) {
            const int n = int(rnd() % 40);
            for (int k = 0; k < n; ++k) out += char(rnd() % 256);
        } else {
            out += kPieces.at(int(rnd() % kPieces.size()));
        }
    }
    return out;
}
} // namespace

TEST(WebFuzz, FramerDispatcherAndTokenDecoderSurviveRandomInput)
{
    WebServerFixture web;
    ASSERT_TRUE(web.dbOk());
    std::mt19937 rnd(4049);
    const QString alphabet = QStringLiteral("5Tq8ZmA0cRxL3vKj9WbNu1HsE7pGdY4fXoMn2CkPrI6gVhJyeq");
    int requests = 0;
    for (int round = 0; round < 600; ++round) {
        TWebFramer framer;
        QByteArray stream;
        for (int i = 0; i < 4; ++i) stream += randomRequest(rnd);
        if (rnd() % 2 == 0) stream += "GET /live.xml HTTP/1.1\r\n\r\n";
        // Fed in random pieces.
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype n = 1 + qsizetype(rnd() % 64);
            // After Fatal the rest of the stream is dropped, but requests framed before it are
            // still taken and answered below.
            if (framer.Feed(stream.mid(at, n)) == TWebFramer::Result::Fatal) break;
            at += n;
            // The 64 is the largest piece one Feed can get, since n runs from 1 to 64.
            EXPECT_LE(framer.Pending(), TWebFramer::HeaderLimit + TWebFramer::BodyLimit + 64);
        }
        for (const QByteArray &request : framer.Take()) {
            ++requests;
            const QByteArray reply = web.server->ProcessWebRequest(request);
            ASSERT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\n")) << request.toStdString();
        }
        // The dispatcher also meets text no framer passed.
        const QByteArray raw = randomRequest(rnd);
        const QByteArray reply = web.server->ProcessWebRequest(raw);
        EXPECT_TRUE(reply.isEmpty() || reply.startsWith("HTTP/1.1 200 OK\r\n"));
        TWebParamTable table;
        GetParams(QString::fromLatin1(raw), table, WebDecrypt);
        QString value, extra;
        GetValue(table, QString::fromLatin1(randomRequest(rnd).left(8)), value, extra, rnd() % 2);
        // Tokens of any length and content.
        QString token;
        const int length = int(rnd() % 4000);
        // About one character in 50 comes from outside the alphabet, anywhere below 0x3000.
        for (int i = 0; i < length; ++i) token += rnd() % 50 ? alphabet.at(int(rnd() % 50)) : QChar(ushort(rnd() % 0x3000));
        const QString text = WebDecrypt(token);
        EXPECT_LE(text.size(), MaxWebTokenChars / 3);
    }
    // Without this floor the test would pass even if the framer never let a request through.
    EXPECT_GT(requests, 50);
}

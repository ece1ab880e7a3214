// Seeded fuzzing of the line protocol on both sides and of the card file reader: whatever
// arrives, nothing crashes, the caps hold and nothing wrong is taken for data.

#include "FpTermFixture.h"
#include "core/TextScramblers.h"
#include "devices/fpterm/FpLine.h"
#include "devices/fpterm/FpTermClient.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
// Feeds seeded random data to the line codec, the line reader, the simulated terminals, the
// network client and the card file reader. Fixed seeds make a failing round repeatable, and most
// checks print the seed. Random bytes from one helper are mixed with well-formed input, so that
// both the refusing and the accepting branches run. The checks look at limits and shapes rather
// than exact values, apart from the codec, where decoding must give back the very fields that were
// encoded.
QByteArray randomBytes(QRandomGenerator &g, int maxLen)
{
    const int n = int(g.bounded(maxLen + 1));
    QByteArray b(n, '\0');
    // Mostly printable with blanks, escapes and line ends, now and then any byte.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 %%%\n\n-.:";
    for (int i = 0; i < n; ++i)
        b[i] = g.bounded(8) == 0 ? char(g.bounded(256)) : alphabet[g.bounded(int(sizeof(alphabet) - 1))];
    return b;
}

// Plain and B. verbs are drawn from one list and the same input goes to both sessions, so each
// session also meets the other group.
const char *const kVerbs[] = {"READLOG", "NEXTLOG", "ENDLOG", "ENABLE", "SETCLOCK", "UNLOCK", "REFRESH", "SETTZ", "SETUSERTZ",
                              "READUSERS", "READTMPL", "NEXTUSER", "GETUSER", "GETCARD", "SETCARD", "GETTMPL", "GETTMPLEXT",
                              "SETUSER", "SETSTYLE", "SETTMPL", "SETTMPLEXT", "DELUSER", "B.ENABLE", "B.SETTIME", "B.OPENLOG",
                              "B.NEXTLOG", "B.FIRSTITEM", "B.NEXTITEM", "B.GETITEM", "B.SETITEM", "B.COMMIT", "B.REMOVE",
                              "B.SETTIMER", "B.SETUSERTZ"};

TEST(FpLineFuzz, CodecRoundTripsAndReaderHoldsItsCaps)
{
    for (quint32 seed = 1; seed <= 200; ++seed) {
        QRandomGenerator g(seed);
        TFpFields fields;
        const int n = 1 + int(g.bounded(fpline::MaxFields));
        for (int i = 0; i < n; ++i) {
            QByteArray f(int(g.bounded(40)), '\0');
            // Fields can hold blanks, line ends and percent signs, or be empty, so the round trip
            // fails if one of these is not escaped.
            for (char &c : f) c = char(g.bounded(256));
            fields << f;
        }
        const QByteArray line = fpline::Encode(fields);
        TFpFields back;
        // Encode ends the line and Decode expects it without its end, hence the last byte is cut
        // off.
        ASSERT_TRUE(fpline::Decode(line.chopped(1), back)) << seed;
        EXPECT_EQ(back, fields) << seed;

        TFpLineReader reader;
        QByteArray stream = randomBytes(g, 3 * fpline::MaxLine);
        // One stream in four gets a run without a line end that is longer than the reader may
        // buffer, followed by an ordinary line.
        if (g.bounded(4) == 0) stream += QByteArray(fpline::MaxBuffered + 10, 'a') + "\nOK\n";
        // Counted after the run is added, because its line ends belong to the limit below.
        qsizetype lineEnds = stream.count('\n');
        int got = 0;
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype chunk = 1 + g.bounded(700);
            reader.Feed(stream.mid(at, chunk));
            at += chunk;
            TFpFields f;
            for (int r; (r = reader.Next(f)) != 0;) {
                ++got;
                if (r > 0) {EXPECT_LE(f.size(), fpline::MaxFields);}
            }
        }
        // Bad lines count as results too. Ten line ends allow at most eleven results, so the
        // reader cannot make up lines or report the same one over and over.
        EXPECT_LE(got, lineEnds + 1) << seed;
    }
}

TEST(FpLineFuzz, SimulatorSessionsAnswerEveryLineAndKeepTheirState)
{
    for (quint32 seed = 1; seed <= 150; ++seed) {
        QRandomGenerator g(seed);
        // Shared with the session, so the terminal's state can still be examined after the input
        // was handled.
        auto a = std::make_shared<SimFpTermA>();
        // One user and one log entry give the reading verbs something to find.
        a->Users[1].Templates[0] = "t";
        a->Log << SimLogA{1, 1, 0, QDateTime(QDate(2026, 1, 1), QTime(1, 1))};
        auto b = std::make_shared<SimFpTermB>();
        SimFpSession sa(a, nullptr), sb(nullptr, b);
        QByteArray input;
        for (int i = 0; i < 40; ++i) {
            TFpFields f{QByteArray(kVerbs[g.bounded(int(std::size(kVerbs)))])};
            const int args = int(g.bounded(8));
            for (int k = 0; k < args; ++k)
                f << (g.bounded(2) ? QByteArray::number(qint64(g.bounded(2000)) - 500) : randomBytes(g, 30).replace('\n', ' '));
            // One piece in six skips the encoding and may break off in the middle of a line, which
            // then runs into the next piece.
            input += g.bounded(6) == 0 ? randomBytes(g, 200) : fpline::Encode(f);
        }
        for (SimFpSession *s : {&sa, &sb}) {
            const QByteArray out = s->Handle(input);
            for (const QByteArray &l : out.split('\n')) {
                // Splitting leaves an empty piece after the last line end.
                if (l.isEmpty()) continue;
                EXPECT_TRUE(l.startsWith("OK") || l.startsWith("NO")) << seed;
                EXPECT_LE(l.size(), fpline::MaxLine) << seed;
            }
        }
        // Whatever the random setters sent, no stored template may exceed 2048 bytes and no item
        // 460 words.
        for (const SimUserA &u : a->Users)
            for (const QByteArray &t : u.Templates) EXPECT_LE(t.size(), 2048);
        for (const auto &items : b->Items)
            for (const SimItemB &i : items) EXPECT_LE(i.Words.size(), 460);
    }
}

// A "terminal" that answers every request with garbage, a wrong count of lines or nothing.
class GarbageTerminal : public QObject {
public:
    explicit GarbageTerminal(quint32 seed) : g_(seed)
    {
        // No port is given, so the system picks a free one, which Port reports. The server lives
        // on the test's own thread and answers only while events are processed there.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                // The socket is also the context object, so the connection goes away together with
                // it.
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    switch (g_.bounded(5)) {
                    // These bytes may lack a line end, in which case the client has no complete
                    // answer to read.
                    case 0: s->write(randomBytes(g_, 300)); break;
                    case 1: s->write("OK " + randomBytes(g_, 60).replace('\n', ' ') + "\n"); break;
                    // Three lines for one request leave two over, which can meet the client's next
                    // request.
                    case 2: s->write("OK\nOK\nNO\n"); break;
                    case 3: s->disconnectFromHost(); break;
                    default: s->write("OK 1 2 3 4 5 6 7 8 9 10 11 12\n"); break;
                    }
                });
            }
        });
    }
    quint16 Port() const { return server_.serverPort(); }

private:
    QRandomGenerator g_;
    QTcpServer server_;
};

TEST(FpLineFuzz, ClientSurvivesAnyAnswer)
{
    for (quint32 seed = 1; seed <= 30; ++seed) {
        GarbageTerminal terminal(seed);
        TNetFpTermA t;
        // A short wait, since an unfinished answer can cost the whole of it in each of the 25
        // rounds.
        t.Line.ReplyWaitMs = 200;
        QRandomGenerator g(seed);
        for (int i = 0; i < 25; ++i) {
            // The terminal hangs up in one answer out of five, so the line may have to be opened
            // again.
            if (!t.Line.IsOpen()) t.TermConnect("127.0.0.1", terminal.Port());
            TFpLogRecord r;
            TFpUser u;
            QByteArray tmpl;
            int id = 0, flag = 0;
            quint32 card = 0;
            switch (g.bounded(5)) {
            case 0: t.TermNextLog(1, id, r); break;
            case 1:
                // The template is looked at only on success; a refused answer promises nothing
                // about it.
                if (t.TermGetTemplate(1, 5, 0, tmpl)) {EXPECT_LE(tmpl.size(), 2048);}
                break;
            case 2: t.TermNextUser(1, id, u); break;
            case 3: t.TermGetCard(0, card); break;
            default:
                if (t.TermGetTemplateExt(1, "5", 0, flag, tmpl)) {EXPECT_LE(tmpl.size(), 2048);}
                break;
            }
        }
    }
}

using CardFileFuzz = FpTermTest;

TEST_P(CardFileFuzz, DamagedCardFilesReadAsMissingEntries)
{
    // An entry is a ten-digit card number, a mode letter and a PIN, scrambled as one text:
    // 0000001234M5678 is card 1234, mode M, PIN 5678.
    const QByteArray good = "[Cards]\r\n000001=" + EncID("0000001234M5678").toUtf8() + "\r\n000002=" +
                            EncID("0000000000W12").toUtf8() + "\r\n";
    int readable = 0;
    for (quint32 seed = 1; seed <= 150; ++seed) {
        QRandomGenerator g(seed);
        QByteArray f = good;
        for (int k = 0, n = 1 + int(g.bounded(6)); k < n; ++k) {
            // The position may equal the size, which is fine for inserting and removing but not
            // for overwriting, hence the test in the last case.
            const int at = int(g.bounded(f.size() + 1));
            switch (g.bounded(3)) {
            case 0: f.insert(at, randomBytes(g, 20)); break;
            case 1: f.remove(at, int(g.bounded(10))); break;
            default:
                if (at < f.size()) f[at] = char(g.bounded(256));
            }
        }
        folder.write("templates/F8.Dat", f);
        // The third key is not in the undamaged file and stands for an ordinary missing entry.
        for (const char *key : {"000001", "000002", "000003"}) {
            TFpCardRecord r;
            if (terms->Store.ReadFromCardFile(key, r)) {
                ++readable;
                EXPECT_EQ(r.CardNo.size(), 10) << seed;
                EXPECT_TRUE(FpModeValid(r.Mode)) << seed;
                EXPECT_LE(r.Pin.size(), 5) << seed;
            } else {
                EXPECT_EQ(r.CardNo, "0000000000") << seed;
            }
        }
        // The list ends with a total line, so it has content even when no entry can be read.
        EXPECT_FALSE(FpUserListLines(terms->Store).isEmpty());
    }
    // Without this the checks on readable records could pass without having run once.
    EXPECT_GT(readable, 0) << "no damaged file was ever read";
}

TEST_P(CardFileFuzz, AnOversizedCardFileIsNotRead)
{
    folder.write("templates/F8.Dat", "[Cards]\r\n000001=" + EncID("0000001234M5678").toUtf8() + "\r\n");
    TFpCardRecord r;
    // Shows that the entry reads well at first, so the refusal below can only come from the size.
    EXPECT_TRUE(terms->Store.ReadFromCardFile("000001", r));
    QFile f(folder.file("templates/F8.Dat"));
    // Growing the file keeps its beginning, so the entry is still there, one byte over the limit.
    ASSERT_TRUE(f.resize(TFpTemplateStore::MaxCardFileBytes + 1));
    EXPECT_FALSE(terms->Store.ReadFromCardFile("000001", r));
    EXPECT_TRUE(terms->Store.CurrentEntries().isEmpty());
    EXPECT_FALSE(terms->Store.RemoveFromF8CardList("000001"));
    EXPECT_TRUE(logHas(folder, "too large, not read"));
}

// Local only, because the networked edition keeps its entries in a table instead of F8.Dat.
INSTANTIATE_TEST_SUITE_P(Kinds, CardFileFuzz, ::testing::Values(DbKind::Local), KindName);
}

// A web folder file read in pieces as a reply gives, piece by piece, what reading it whole
// as lines gives: the same bytes and the length measured before the first piece. Pieces of
// any size, CRs on a piece's edge, files that change while they are sent, seeded random files.
#include "net/web/WebFileReply.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The page and text reading as lines: each line without its line end (and a CR before it),
// joined without anything or each followed by CR LF; an empty last line is none.
QByteArray WholeFileLines(const QByteArray &data, TWebFileReply::Lines lines)
{
    if (lines == TWebFileReply::Lines::Bytes) return data;
    QByteArray out;
    const QList<QByteArray> split = data.split('\n');
    for (qsizetype i = 0; i < split.size(); ++i) {
        QByteArray line = split.at(i);
        if (line.endsWith('\r')) line.chop(1);
        if (i + 1 == split.size() && line.isEmpty()) break;
        out += line;
        if (lines == TWebFileReply::Lines::CrLf) out += "\r\n";
    }
    return out;
}

class WebFileReplyTest : public ::testing::Test {
protected:
    QString write(const QByteArray &data)
    {
        const QString path = dir.filePath(QStringLiteral("f%1.htm").arg(++files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    // All the reply gives, asked in pieces of at most `piece` bytes; ok false when it failed.
    static QByteArray drain(TWebFileReply &reply, qint64 piece, bool &ok)
    {
        QByteArray out;
        ok = true;
        while (ok) {
            const QByteArray p = reply.Next(piece, ok);
            if (p.isEmpty()) break;
            EXPECT_LE(p.size(), piece);
            out += p;
        }
        return out;
    }
    QTemporaryDir dir;
    int files = 0;
};

} // namespace

TEST_F(WebFileReplyTest, PiecesGiveWhatTheWholeFileReadAsLinesGives)
{
    using L = TWebFileReply::Lines;
    const QByteArray piece(64 * 1024, 'x');
    struct Case {
        const char *name;
        QByteArray data;
    };
    const Case cases[] = {
        {"empty", ""},
        {"CR LF line ends", "<html>\r\n<body>\r\n</html>\r\n"},
        {"LF line ends, no last one", "a\nb\nc"},
        {"a lone CR stays", "a\rb\n"},
        {"a CR at the very end is a line end's half", "abc\r"},
        {"a last line of a CR alone", "abc\n\r"},
        {"two CRs before a line end", "a\r\r\nb"},
        {"empty lines", "\n\n\r\n\n"},
        {"a CR on a piece's edge before its LF", piece.left(piece.size() - 1) + "\r\nz"},
        {"a CR on a piece's edge before a letter", piece.left(piece.size() - 1) + "\rz\n"},
    };
    for (const Case &c : cases) {
        const QString file = write(c.data);
        for (const L lines : {L::Bytes, L::Joined, L::CrLf}) {
            for (const qint64 size : {1, 7, 4096, 1 << 20}) {
                SCOPED_TRACE(std::string(c.name) + " / mode " + std::to_string(int(lines)) + " / pieces of " + std::to_string(size));
                TWebFileReply reply;
                QString error;
                ASSERT_TRUE(reply.Open(file, lines, 1 << 24, error)) << error.toStdString();
                const QByteArray expected = WholeFileLines(c.data, lines);
                EXPECT_EQ(reply.Size(), expected.size());
                bool ok = false;
                EXPECT_EQ(drain(reply, size, ok), expected);
                EXPECT_TRUE(ok);
            }
        }
    }
}

TEST_F(WebFileReplyTest, SeededRandomFilesReadInRandomPiecesMatchTheWholeFile)
{
    using L = TWebFileReply::Lines;
    QRandomGenerator random(1081);
    const char alphabet[] = {'a', '\r', '\n', '\0', '\xff', ' '};
    for (int round = 0; round < 300; ++round) {
        const int size = int(random.bounded(round % 10 == 0 ? 200000 : 3000));
        QByteArray data(size, Qt::Uninitialized);
        for (char &c : data) c = alphabet[random.bounded(int(sizeof alphabet))];
        const QString file = write(data);
        const L lines = std::array{L::Bytes, L::Joined, L::CrLf}[size_t(round % 3)];
        SCOPED_TRACE(round);
        TWebFileReply reply;
        QString error;
        ASSERT_TRUE(reply.Open(file, lines, 1 << 24, error));
        QByteArray got;
        bool ok = true;
        while (ok) {
            const QByteArray p = reply.Next(1 + random.bounded(70000), ok);
            if (p.isEmpty()) break;
            got += p;
        }
        EXPECT_TRUE(ok);
        const QByteArray expected = WholeFileLines(data, lines);
        ASSERT_EQ(reply.Size(), expected.size());
        ASSERT_EQ(got, expected);
        QFile::remove(file);
    }
}

TEST_F(WebFileReplyTest, AFileTooLargeOrChangedWhileSentNeverGivesOtherThanItsMeasuredLength)
{
    using L = TWebFileReply::Lines;
    QString error;
    {
        TWebFileReply reply;
        EXPECT_FALSE(reply.Open(write(QByteArray(2000, 'a')), L::Joined, 1000, error));
        EXPECT_FALSE(error.isEmpty());
        TWebFileReply missing;
        EXPECT_FALSE(missing.Open(dir.filePath(QStringLiteral("none.jpg")), L::Bytes, 1000, error));
    }
    for (const L lines : {L::Bytes, L::Joined}) {
        SCOPED_TRACE(int(lines));
        // Cut short after the head went out: the reply says it cannot go on.
        const QString shrinks = write(QByteArray(100000, 'b'));
        TWebFileReply cut;
        ASSERT_TRUE(cut.Open(shrinks, lines, 1 << 24, error));
        bool ok = true;
        EXPECT_EQ(cut.Next(1000, ok).size(), 1000);
        QFile::resize(shrinks, 5000);
        drain(cut, 4096, ok);
        EXPECT_FALSE(ok);
        // Grown: no more than measured goes out.
        const QString grows = write(QByteArray(3000, 'c'));
        TWebFileReply longer;
        ASSERT_TRUE(longer.Open(grows, lines, 1 << 24, error));
        QFile f(grows);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(5000, 'd'));
        f.close();
        const QByteArray got = drain(longer, 1000, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(got, QByteArray(3000, 'c'));
        // Read whole, a short file is refused as a whole.
        TWebFileReply whole;
        ASSERT_TRUE(whole.Open(grows, lines, 1 << 24, error));
        QFile::resize(grows, 10);
        QByteArray body = "kept";
        EXPECT_FALSE(whole.ReadAll(body));
        EXPECT_EQ(body, "kept");
    }
}

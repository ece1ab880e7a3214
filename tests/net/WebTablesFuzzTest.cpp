// Seeded fuzzing of the form-field checks, the key splitters and the table forms and links
// behind them: random text never crashes, and what a check passes has its promised form.
#include "WebPagesSupport.h"

#include "net/web/WebReports.h"
#include "net/web/WebTables.h"
#include "net/web/WebText.h"

#include <QTime>
#include <QUrl>
#include <random>

namespace {
// The pieces are the separators and escapes the parsers look for, whole and broken: slashes,
// colons, brackets, commas, and percent escapes such as %2F beside the invalid %zz.
const QStringList kFieldPieces = {QStringLiteral("0"),   QStringLiteral("12"), QStringLiteral("/"),  QStringLiteral(":"),   QStringLiteral("%"),
                                  QStringLiteral("%2F"), QStringLiteral("'"),  QStringLiteral("<"),  QStringLiteral(","),   QStringLiteral("2024"),
                                  QStringLiteral("-"),   QStringLiteral("+"),  QStringLiteral(".."), QStringLiteral("\xe9"), QStringLiteral("99999"),
                                  QStringLiteral(" "),   QStringLiteral("Feb"), QStringLiteral("["), QStringLiteral("]"),   QStringLiteral("%zz")};

// Joins zero to seven parts, so the empty text turns up as well. About one part in four is a
// single character from U+0001 to U+02FF, which brings in control characters; the others come from
// kFieldPieces.
QString randomField(std::mt19937 &rnd)
{
    QString out;
    const int parts = int(rnd() % 8);
    for (int i = 0; i < parts; ++i) {
        if (rnd() % 4 == 0) out += QChar(char16_t(1 + rnd() % 0x2FF));
        else out += kFieldPieces.at(int(rnd() % kFieldPieces.size()));
    }
    return out;
}
} // namespace

TEST(WebTablesFuzz, FieldChecksAndKeySplittersHoldTheirPromises)
{
    TempProgramFolder folder; // the checks log what they refuse
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rnd(5417);
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomField(rnd);
        // The check may rewrite its argument into the stored form, so it gets a copy and the raw
        // text stays for the messages and the later checks.
        QString t = text;
        if (ValidateTimeText(t)) {
            ASSERT_EQ(t.size(), 4) << text.toStdString();
            ASSERT_TRUE(QTime::fromString(t, QStringLiteral("HHmm")).isValid()) << text.toStdString();
        }
        QString d = text;
        if (ValidateDateText(d)) {
            // A text of the right shape but without a real day, such as 20240231, would fail here.
            ASSERT_TRUE(QDate::fromString(d, QStringLiteral("yyyyMMdd")).isValid()) << text.toStdString();
        }
        QString card;
        if (WebCardNumber(text, card)) {
            ASSERT_GE(card.size(), 6);
            ASSERT_LE(card.size(), 10);
        }
        const QDate posted = WebPostedDate(text);
        if (posted.isValid()) {
            // toInt gives 0 for a text such as "1/", and no valid date has day 0, so accepting a
            // one-digit day would fail too.
            ASSERT_EQ(posted.day(), text.left(2).toInt()) << text.toStdString();
        }
        const int month = WebMonthOfAbbreviation(text);
        ASSERT_TRUE(month >= 0 && month <= 12);
        const QString inside = ExtractBracketText(text);
        ASSERT_LE(inside.size(), text.size());
        QString key;
        const int table = SplitTableKey(text, key);
        // The last two digits of a key name the table and 0 means no table was found: D0404 is
        // table 4 with key D04, two characters shorter than the text.
        ASSERT_TRUE(table >= 0 && table <= 8);
        if (table > 0) {
            ASSERT_EQ(key.size(), text.size() - 2);
        }
        QString tag, reader;
        WebSplitPairedArgument(text, tag, reader);
        // A pair made from any two texts comes back whole.
        const QString other = randomField(rnd);
        // Either text may hold a comma, the character that parts the halves in a link, so a join
        // without escaping would be cut in the wrong place.
        WebSplitPairedArgument(WebPairedArgument(text, other), tag, reader);
        ASSERT_EQ(tag, text);
        ASSERT_EQ(reader, other);
    }
}

TEST(WebTablesFuzz, RandomFormsAndLinksLeaveTheTablesWhole)
{
    WebPagesFixture f;
    ASSERT_TRUE(f.web.dbOk());
    // The tables work on the server held by f, so f is declared first and outlives them.
    TWebTables tables(*f.web.server);
    InstallWebTables(*f.web.server, tables);
    const QString token = f.session(QStringLiteral("Bob"), QString(19, QLatin1Char('Y')));
    std::mt19937 rnd(7331);
    const QStringList posts{QStringLiteral("UPDAC"), QStringLiteral("UPDTZ"), QStringLiteral("UPDTM"), QStringLiteral("UPDDP"), QStringLiteral("UPDHL"),
                            QStringLiteral("UPDFZ"), QStringLiteral("UPDCARD"), QStringLiteral("UPDCTRL"), QStringLiteral("SRHAC"), QStringLiteral("SRHCARD")};
    const QStringList gets{QStringLiteral("AX01"), QStringLiteral("AX02"), QStringLiteral("NXPAG"), QStringLiteral("PRPAG"), QStringLiteral("CX02"),
                           QStringLiteral("RNPAG"), QStringLiteral("CPPAG")};
    // Names are drawn with repeats, so a body may hold a field twice or lack one its command
    // needs.
    const QStringList names{QStringLiteral("HIDTAG"), QStringLiteral("FLD1"), QStringLiteral("FLD2"), QStringLiteral("FLD3"), QStringLiteral("STF"),
                            QStringLiteral("CRD"), QStringLiteral("SDT"), QStringLiteral("EDT"), QStringLiteral("CTR"), QStringLiteral("SRH")};
    for (int round = 0; round < 300; ++round) {
        QByteArray body;
        const int fields = int(rnd() % 8);
        for (int i = 0; i < fields; ++i)
            body += (i ? "&" : "") + names.at(int(rnd() % names.size())).toUtf8() + "=" + QUrl::toPercentEncoding(randomField(rnd));
        const WebReply reply = f.web.post(posts.at(int(rnd() % posts.size())) + token, body);
        ASSERT_TRUE(reply.complete) << body.toStdString();
        // Table digits run from 00 to 09, which takes in 00 and 09, outside the tables 1 to 8. The
        // arg call fills only its own literal, so percent signs in the random key are not taken
        // for place markers.
        const QString link = QStringLiteral("_[") + QString::fromLatin1(QUrl::toPercentEncoding(randomField(rnd))) +
                             QStringLiteral("%1]_").arg(int(rnd() % 10), 2, 10, QLatin1Char('0')) + gets.at(int(rnd() % gets.size()));
        ASSERT_TRUE(f.web.get(link + token).complete) << link.toStdString();
    }
    // The built-in rows are still there.
    EXPECT_TRUE(f.web.kindDb().exec(QStringLiteral("select * from timers where tag_name='Free'"), {}, true));
}

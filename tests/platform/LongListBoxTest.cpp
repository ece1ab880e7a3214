// A choice box sized for a long list: every text of the list fits whole in the room the box
// keeps, whatever its script, and the room is no wider than its widest text needs.
#include "platform/forms/LongListBox.h"

#include <QComboBox>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

struct LongListCase {
    const char *what;
    QStringList texts;
};

TEST(LongListBox, EveryTextFitsAndTheRoomIsNoWiderThanTheWidest)
{
    const QStringList digits = [] {
        QStringList l;
        for (int i = 0; i < 5000; ++i) l << QStringLiteral("S%1").arg((i * 7919) % 100000, 6, 10, QLatin1Char('0'));
        return l;
    }();
    const LongListCase cases[] = {
        {"staff numbers", digits},
        {"digits with one long name last", digits + QStringList{QStringLiteral("Wilhelmina Wolfeschlegelsteinhausen")}},
        {"accented Latin-1 names", {QStringLiteral("Zoë Ørsted"), QStringLiteral("Ñuñez Åberg"), QStringLiteral("Ìl")}},
        {"pairs drawn closer together", {QStringLiteral("AVAVAVAVAV"), QStringLiteral("WAWAWAWA"), QStringLiteral("To Ty Ta")}},
        {"other scripts", {QStringLiteral("Ελένη Παπαδοπούλου"), QStringLiteral("محمد عبد الله"), QStringLiteral("สมชาย ใจดี"), QStringLiteral("李小龙")}},
        {"combining marks and pictures", {QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"), QStringLiteral("\U0001F600\U0001F600 ok")}},
        {"blank and empty", {QString(), QStringLiteral("   ")}},
        {"nothing", {}},
    };
    for (const LongListCase &c : cases) {
        QComboBox box;
        SizeForLongList(&box, c.texts);
        const QFontMetrics metrics(box.font());
        const int x = qMax(1, metrics.horizontalAdvance(QLatin1Char('x')));
        const int room = box.minimumContentsLength() * x;
        int widest = 0;
        for (const QString &t : c.texts) {
            const int w = metrics.horizontalAdvance(t);
            widest = qMax(widest, w);
            EXPECT_GE(room, w) << c.what << ": " << t.toStdString();
        }
        // Measured one character at a time a text may come out a little wider than drawn
        // whole, never by a character's width per pair.
        EXPECT_LE(room, widest + widest / 8 + x) << c.what;
        EXPECT_EQ(box.sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon) << c.what;
    }
}

} // namespace

// A caption's Alt letter, and the caption moved off letters already taken, in the ways
// translators write captions.
#include "platform/Mnemonics.h"

#include <gtest/gtest.h>

TEST(Mnemonics, TheLetterACaptionTakes)
{
    const struct {
        const char *caption;
        char letter; // 0: none
    } cases[] = {{"&Delete", 'D'}, {"De&lete", 'L'}, {"Save && &Close", 'C'}, {"Save && Close", 0}, {"Close&", 0},
                 {"", 0},          {"报表(&r)", 'R'}, {"&&&Add", 'A'},        {"No letter", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(MnemonicOf(QString::fromUtf8(c.caption)), c.letter ? QChar(QLatin1Char(c.letter)) : QChar()) << c.caption;
}

TEST(Mnemonics, ACaptionGivesUpALetterTakenElsewhere)
{
    const QSet<QChar> menuBar{QLatin1Char('S'), QLatin1Char('V'), QLatin1Char('C'), QLatin1Char('D'), QLatin1Char('R'),
                              QLatin1Char('U'), QLatin1Char('A'), QLatin1Char('H'), QLatin1Char('L'), QLatin1Char('P')};
    const struct {
        const char *caption, *kept;
    } cases[] = {
        {"&Delete", "D&elete"},          // the next free letter of the word
        {"&Report", "R&eport"},
        {"&Laporan", "Lap&oran"},        // L, a, p taken; o free
        {"Pangkalan &Data", "Pa&ngkalan Data"},
        {"&Hapus", "Hapus"},             // every letter taken: no letter rather than a taken one
        {"报表(&R)", "报表"},            // brackets after another script go as a whole
        {"删除 (&D)", "删除"},
        {"Save && &Close", "Sav&e && Close"}, // an ampersand shown is no letter
        {"&Tambah", "&Tambah"},          // a free letter stays
        {"Close", "Close"},              // no letter, nothing to move
    };
    for (const auto &c : cases) {
        const QString kept = MnemonicAvoiding(QString::fromUtf8(c.caption), menuBar);
        EXPECT_EQ(kept, QString::fromUtf8(c.kept)) << c.caption;
        const QChar now = MnemonicOf(kept);
        EXPECT_TRUE(now.isNull() || !menuBar.contains(now)) << c.caption;
    }
}

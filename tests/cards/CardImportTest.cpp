// The card file import and export on both database kinds: what each line does to the card
// holders, the pending card jobs, the audit trail and the progress lines.

#include "../access/CardStepRecorder.h"
#include "HolderKindTest.h"
#include "SmallDisk.h"
#include "access/ScheduledImports.h"
#include "cards/CardImport.h"
#include "comm/poll/LineJobs.h"
#include "platform/CodePage.h"
#include "platform/Query.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <csignal>
#include <iterator>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {
class CardImportRun : public HolderKindTest {
protected:
    // Imports the lines (CR LF between them) from a file in the program folder.
    bool import(const QStringList &lines, const QString &name = QStringLiteral("in.txt"))
    {
        folder.write(name, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        TCardImport run(db);
        run.Hooks.WriteToAuditTrail = [this](const QString &a, const QString &t) { Audit << a + QStringLiteral(" / ") + t; };
        run.CardJobs = CardJobs;
        run.Line = Line;
        const bool ok = run.ImportCards(folder.file(name));
        Memo = run.Memo;
        return ok;
    }
    QStringList Audit, Memo;
    // What carries out the queued card jobs and the line's queue they go on; none unless a
    // test gives them.
    TScheduledImports *CardJobs = nullptr;
    TLineJobs *Line = nullptr;
};
}

TEST_P(CardImportRun, AddUpdateDeleteAndTheirJobs)
{
    holder("S", "111111", "Old Name");
    holder("OTHER", "333333");
    ASSERT_TRUE(import({"A,S,222222,New Name,Sales,Clerk",  // card change of an existing holder
                        "",                                  // a blank line counts
                        "A,NEW,444444,Fresh,Sales,Clerk,u4,1234,Lvl,20260101,20270101,,Flr",
                        "A,X,333333,Thief,D,P",              // card held by another staff number
                        "D,Z,555555,Nobody,D,P",             // unknown card
                        "a,NEW,444444,lower,D,P",            // lower-case opcode: nothing
                        "D,OTHER,333333,Other,D,P",
                        "A,Q,12x,Bad,D,P"}));
    // The holder keeps its staff number and takes the new card and values.
    EXPECT_EQ(cell("select card_number, name, user1, user2 from cards where staff_number='S'"), "222222|New Name|Sales|Clerk");
    EXPECT_EQ(cell("select card_number, pin, access_level, floor_access, user4 from cards where staff_number='NEW'"),
              "444444|1234|Lvl|Flr|u4");
    EXPECT_EQ(ymdOf("select expiry_date from cards where staff_number='NEW'"), "20270101");
    // The removal leaves the holder until its job is carried out.
    EXPECT_EQ(cell("select count(*) from cards where card_number='333333'"), "1");
    EXPECT_EQ(jobs(), (QStringList{"111111:D", "222222:A", "333333:D", "444444:A"}));
    EXPECT_TRUE(Audit.contains("Import.Update / Card change from 111111 to 222222"));
    EXPECT_TRUE(Audit.contains("Import.Add / NEW,444444,Lvl,Fresh,Sales"));
    EXPECT_TRUE(Audit.contains("Import.Delete / OTHER,333333,Acc All,Holder,Dept"));
    QStringList expected{"3 : Add NEW", "4 : Add 333333 - Card exists.", "5 : Delete 555555 - Card not found.", "7 : Delete 333333",
                         "8: Invalid Card: 12x", "Import done: 8 of 8 lines read, 2 of them refused."};
    if (server()) expected.prepend("1 : Update S");
    EXPECT_EQ(Memo, expected);
    EXPECT_TRUE(Audit.contains("Import.Refused / 8: Invalid Card: 12x"));
    EXPECT_TRUE(Audit.contains("Import.Update / S,222222,Acc All,New Name,Sales") == server());
    // The line of a card another holder has is refused with its number, as any other.
    EXPECT_TRUE(folder.logLines().join('\n').contains("<ImportCard> Line refused 4: Card 333333 Exists, attached to OTHER"));
    EXPECT_TRUE(Audit.contains("Import.Refused / 4: Card 333333 Exists, attached to OTHER"));
    // Departments and positions are listed once.
    EXPECT_EQ(rows("select tag_name from user1 order by tag_name"), (QStringList{"Sales"}));
    EXPECT_EQ(rows("select tag_name, description from user2"), (QStringList{"Clerk|"}));
}

TEST_P(CardImportRun, SixFieldsTakeTheDefaults)
{
    ASSERT_TRUE(import({"A,S6,12345,Six,Dept,Pos"}));
    EXPECT_EQ(cell("select card_number, pin, access_level, floor_access, coalesce(user4, ''), coalesce(spare1, '') from cards"),
              "012345|0000|Acc All|No Acc||");
    EXPECT_EQ(ymdOf("select starting_date from cards"), "20260310");
    EXPECT_EQ(ymdOf("select expiry_date from cards"), today().addDays(18250).toString("yyyyMMdd"));
    TenDigitCard = true;
    ASSERT_TRUE(import({"A,S10,12345,Ten,Dept,Pos"}));
    EXPECT_EQ(cell("select card_number from cards where staff_number='S10'"), "0000012345");
}

TEST_P(CardImportRun, DeleteReplacesAPendingInstall)
{
    ASSERT_TRUE(import({"A,S1,777777,Name,D,P", "D,S1,777777,Name,D,P"}));
    // The file asked for the card to go: the install gives way to the removal.
    EXPECT_EQ(jobs(), (QStringList{"777777:D"}));
    EXPECT_EQ(cell("select count(*) from cards"), "1");
    // A second "D" adds nothing.
    ASSERT_TRUE(import({"D,S1,777777,Name,D,P"}));
    EXPECT_EQ(jobs(), (QStringList{"777777:D"}));
}

TEST_P(CardImportRun, ApostrophesImportCleanly)
{
    ASSERT_TRUE(import({"A,O'Neil,5,D'Arcy,R'D,Q'A", "AO'Brien     000006Fixed O'Name        Dept"}));
    // An apostrophe is a letter of the name like any other: it is stored as written.
    EXPECT_EQ(cell("select name, user1, user2 from cards where staff_number=:s", {{"s", "O'Neil"}}), "D'Arcy|R'D|Q'A");
    EXPECT_EQ(cell("select card_number, name from cards where staff_number=:s", {{"s", "O'Brien"}}), "000006|Fixed O'Name");
    EXPECT_EQ(jobs(), (QStringList{"000005:A", "000006:A"}));
}

TEST_P(CardImportRun, EveryBadLineIsSkippedShownWithItsNumberAndReasonAndTheRunGoesOn)
{
    const QString staff = QString("F1").leftJustified(12);
    const struct {
        const char *what;
        QString line;
        QString reason; // the start of the refusal after "n: "
    } cases[] = {
        {"expiry date that is no date", "A,B1,101,Bad,D,P,,,,,20261340", "'20261340' is not a valid date"},
        {"starting date that is no date", "A,B2,102,Bad,D,P,,,,2026x101", "'2026x101' is not a valid date"},
        {"fixed-width date that is no date", "A" + staff + "000103" + QString("Name").leftJustified(20 + 25 + 25 + 20 + 4 + 12) + "20260231",
         "'20260231' is not a valid date"},
        {"line cut short inside a quote", "A,T003,100003,\"Smith, Jo", "Line cut short (a quote is not closed): A,T003,100003,\"Smith, Jo"},
        {"too few fields", "A,B4,104,Name", "Invalid Card import format: A,B4,104,Name"},
        {"card that is no number", "A,B5,1O5,Name,D,P", "Invalid Card: 1O5"},
        {"add without a staff number", "A,,106,Name,D,P", "Invalid Staff Number: A,,106,Name,D,P"},
        {"fixed-width line cut before its card", "A" + staff + "10", "Line too short: A"},
        {"line far too long", "A,B8,108," + QString(5000, 'x') + ",D,P", "Line too long"},
        {"control bytes", QString("A,B9,1\x01\x02,Name,D,P"), "Invalid Card: 1??"},
    };
    QStringList lines;
    for (const auto &c : cases) lines << "A,G" + QString::number(lines.size()) + "," + QString::number(900 + lines.size()) + ",Good,D,P" << c.line;
    lines << "A,LAST,999,Last,D,P";
    ASSERT_TRUE(import(lines));
    // Every good line is in, before and after each bad one.
    EXPECT_EQ(cell("select count(*) from cards"), QString::number(std::size(cases) + 1));
    EXPECT_EQ(cell("select count(*) from cards where name='Bad' or staff_number like 'B%' or staff_number like 'T%'"), "0");
    const QString log = folder.logLines().join('\n');
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int n = int(i) * 2 + 2;
        const QString shown = QString::number(n) + ": " + cases[i].reason;
        EXPECT_EQ(Memo.filter(QRegularExpression("^" + QString::number(n) + ": ")).value(0).left(shown.size()), shown) << cases[i].what;
        EXPECT_EQ(Audit.filter("Import.Refused / " + shown).size(), 1) << cases[i].what;
        EXPECT_TRUE(log.contains("<ImportCard> Line refused " + shown)) << cases[i].what;
    }
    EXPECT_EQ(Memo.last(), QString("Import done: %1 of %1 lines read, %2 of them refused.").arg(lines.size()).arg(std::size(cases)));
    // Refused input reaches the log cut and without its raw bytes.
    EXPECT_FALSE(log.contains(QString(100, 'x')));
    EXPECT_FALSE(log.contains(QChar(1)));
}

TEST_P(CardImportRun, RefusedPhotoNamesAreNotStored)
{
    const char *names[] = {"../../etc/pa", "/etc/passwd", "sub\\pic.jpg", ".."};
    QStringList lines;
    for (const char *n : names) lines << QString("A,P%1,%2,Name,D,P,,,,,,%3").arg(lines.size()).arg(lines.size() + 1).arg(n);
    ASSERT_TRUE(import(lines));
    // The holders are taken, without the name.
    EXPECT_EQ(rows("select coalesce(spare1, '') from cards order by staff_number"), QStringList(std::size(names), QString()));
    for (int i = 0; i < int(std::size(names)); ++i)
        EXPECT_TRUE(Memo.contains(QString::number(i + 1) + ": Photo name refused: " + names[i])) << names[i];
}

TEST_P(CardImportRun, AFileOfGarbageIsRefusedLineByLineWithABoundedLog)
{
    // Random bytes, many "lines" of them: each shown in the window, the log and the audit
    // trail hold a bounded number and a closing count.
    QByteArray bytes;
    quint32 x = 12345;
    for (int line = 0; line < 200; ++line) {
        bytes += "A,";
        for (int i = 0; i < 22; ++i) {
            x = x * 1103515245u + 12345u;
            const char ch = char(x >> 24);
            bytes += ch == '\n' || ch == '\r' ? ',' : ch;
        }
        bytes += '\n';
    }
    folder.write("junk.txt", bytes);
    TCardImport run(db);
    run.Hooks.WriteToAuditTrail = [this](const QString &a, const QString &t) { Audit << a + QStringLiteral(" / ") + t; };
    const qint64 before = folder.logLines().join('\n').size();
    EXPECT_TRUE(run.ImportCards(folder.file("junk.txt")));
    EXPECT_EQ(run.LastRun.Read, run.LastRun.Lines);
    EXPECT_GT(run.LastRun.Refused, 100);
    EXPECT_EQ(run.Memo.size(), run.LastRun.Refused + 1);
    EXPECT_EQ(Audit.size(), 101);
    EXPECT_TRUE(Audit.last().endsWith("more refused lines are shown in the import window only"));
    const QString log = folder.logLines().join('\n');
    EXPECT_EQ(log.count("Line refused"), 100);
    EXPECT_LT(log.size() - before, 100 * 200);
    for (const QChar ch : log) ASSERT_TRUE(ch == QLatin1Char('\n') || ch.isPrint()) << int(ch.unicode());
    EXPECT_EQ(cell("select count(*) from cards"), "0");
}

TEST_P(CardImportRun, SeededFuzzOfTheImportRun)
{
    // Files made of good lines, their mutations and random bytes: the run never stops early,
    // reads every line once and accounts for each of them.
    const QStringList seeds{"A,S1,1,One,D,P,u4,1234,Lvl,20260101,20270101,p.jpg,Flr", "D,S1,1,One,D,P",
                            "A" + QString("S2").leftJustified(12) + "000002" + QString("Name").leftJustified(20) + "Dept",
                            "A,\"Q, 1\",3,\"N \"\"x\"\"\",D,P"};
    quint32 x = 20260310;
    const auto rnd = [&x](quint32 n) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % n;
    };
    for (int file = 0; file < 12; ++file) {
        QByteArray bytes;
        const int count = 5 + int(rnd(30));
        for (int i = 0; i < count; ++i) {
            QByteArray line = seeds[int(rnd(seeds.size()))].toUtf8();
            const int edits = int(rnd(4));
            for (int e = 0; e < edits && !line.isEmpty(); ++e) {
                const int at = int(rnd(quint32(line.size())));
                switch (rnd(3)) {
                case 0: line[at] = char(rnd(256)); break;
                case 1: line.truncate(at); break;
                default: line.insert(at, char(rnd(256))); break;
                }
            }
            bytes += line + (rnd(2) ? "\r\n" : "\n");
        }
        folder.write("fuzz.txt", bytes);
        TCardImport run(db);
        run.SliceLines = 1 + int(rnd(7));
        run.ImportCards(folder.file("fuzz.txt"));
        EXPECT_EQ(run.LastRun.Run, TCardFileRun::ReadThrough) << file;
        EXPECT_EQ(run.LastRun.Read, run.LastRun.Lines) << file;
        EXPECT_TRUE(run.Memo.last().startsWith("Import done: ")) << file;
        // Every refused line is shown once: with its reason, or as a card another holder has.
        EXPECT_EQ(run.Memo.filter(QRegularExpression("^\\d+: ")).size() - run.Memo.filter("Photo name refused").size()
                      + run.Memo.filter(QRegularExpression("^\\d+ : Add .* - Card exists\\.$")).size(),
                  run.LastRun.Refused)
            << file;
    }
}

// A line the database will not store (a trigger stands for any refusal of the engine): its
// slice is taken again a line at a time, so its neighbours go in once each and it is shown as
// refused; a database that stores nothing stops the run and says how far it got.
TEST_P(CardImportRun, ALineTheDatabaseRefusesIsShownAndItsSliceIsStoredWithoutIt)
{
    QSqlQuery raw(db.Database1.Handle());
    if (server()) {
        ASSERT_TRUE(raw.exec("create function boom() returns trigger as $$ begin if substr(new.staff_number, 1, 4) = 'BOOM' then raise exception 'boom'; "
                             "end if; return new; end $$ language plpgsql")) << raw.lastError().text().toStdString();
        ASSERT_TRUE(raw.exec("create trigger boom before insert on cards for each row execute function boom()")) << raw.lastError().text().toStdString();
    } else {
        ASSERT_TRUE(raw.exec("create trigger boom before insert on cards when new.staff_number like 'BOOM%' begin select raise(abort, 'boom'); end"))
            << raw.lastError().text().toStdString();
    }
    ASSERT_TRUE(import({"A,S1,1,One,Sales,P", "A,S2,2,Two,D,P", "A,BOOM,3,Three,D,P", "A,S4,4,Four,Ops,P", "D,S1,1,One,D,P", "A,S6,6,Six,D,P"}));
    EXPECT_EQ(rows("select staff_number from cards order by staff_number"), (QStringList{"S1", "S2", "S4", "S6"}));
    EXPECT_EQ(jobs(), (QStringList{"000001:D", "000002:A", "000004:A", "000006:A"}));
    EXPECT_EQ(rows("select tag_name from user1 order by tag_name"), (QStringList{"D", "Ops", "Sales"}));
    EXPECT_EQ(Memo, (QStringList{"1 : Add S1", "2 : Add S2", "3: Not stored: the database refused the line (see the log)", "4 : Add S4",
                                 "5 : Delete 000001", "6 : Add S6", "Import done: 6 of 6 lines read, 1 of them refused."}));
    EXPECT_EQ(Audit.filter("Import.Refused / 3: Not stored").size(), 1);
    // Ten lines in a row refused by the database: the run stops there.
    QStringList many{"A,S7,7,Seven,D,P"};
    for (int i = 0; i < 12; ++i) many << QString("A,BOOM%1,%2,Boom,D,P").arg(i).arg(100 + i);
    EXPECT_FALSE(import(many));
    EXPECT_EQ(Memo.last(), "Import stopped at line 11: the database stores no line; 11 of 13 lines read, 10 of them refused; the lines after it were not read.");
    EXPECT_EQ(cell("select count(*) from cards where staff_number='S7'"), "1");
}

TEST_P(CardImportRun, SlicesYieldAndACancelSaysHowFarTheRunWent)
{
    QStringList lines;
    for (int i = 1; i <= 10; ++i) lines << QString("A,C%1,%1,Name,D,P").arg(i);
    folder.write("ten.txt", (lines.join("\r\n") + "\r\n").toUtf8());
    TCardImport run(db);
    run.SliceLines = 3;
    run.SliceMs = 1000000;
    int yields = 0;
    QList<int> progress;
    run.Progress = [&](int done, int total) { progress << done * 100 + total; };
    run.Yield = [&] {
        // Between slices nothing of the import is open: the lines so far are stored.
        EXPECT_EQ(cell("select count(*) from cards"), QString::number(qMin(10, ++yields * 3)));
        if (yields == 2) run.Cancel = true;
    };
    EXPECT_FALSE(run.ImportCards(folder.file("ten.txt")));
    EXPECT_EQ(yields, 2);
    EXPECT_EQ(run.LastRun.Run, TCardFileRun::Stopped);
    EXPECT_EQ(run.LastRun.Read, 6);
    EXPECT_EQ(run.Memo.last(), "Import cancelled after line 6: 6 of 10 lines read, 0 of them refused; the lines after it were not read.");
    EXPECT_EQ(progress.last(), 610);
    EXPECT_EQ(rows("select staff_number from cards order by card_number"), (QStringList{"C1", "C2", "C3", "C4", "C5", "C6"}));
    EXPECT_EQ(jobs().size(), 6);
    // One import at a time: a run that starts while another goes reads nothing.
    TCardImport second(db);
    run.Cancel = false;
    run.Yield = [&] {
        if (second.Memo.isEmpty()) second.ImportCards(folder.file("ten.txt"));
    };
    EXPECT_TRUE(run.ImportCards(folder.file("ten.txt")));
    EXPECT_EQ(second.LastRun.Run, TCardFileRun::Busy);
    EXPECT_EQ(second.LastRun.Read, 0);
    EXPECT_EQ(cell("select count(*) from cards"), "10");
}

TEST_P(CardImportRun, PaddedFixedWidthStaffNumberUpdatesTheHolderAndRemovesItsOldCard)
{
    holder("S1", "111111", "Old Name");
    // The layout the verify view's unknown-card transfer writes: staff number left-aligned in 12.
    const QString line = "A" + QString("S1").leftJustified(12) + "222222" + QString("New Name").leftJustified(20) +
                         QString("NA").leftJustified(25) + QString("NA").leftJustified(25);
    ASSERT_TRUE(import({line}));
    EXPECT_EQ(rows("select staff_number, card_number, name from cards"), (QStringList{"S1|222222|New Name"}));
    EXPECT_EQ(jobs(), (QStringList{"111111:D", "222222:A"}));
}

TEST_P(CardImportRun, TruncatedOrShortCardFixedWidthLinesAreRefusedWithTheirLineNumber)
{
    const QString staff = QString("S1").leftJustified(12);
    ASSERT_TRUE(import({"A" + staff + "12",                                     // cut inside the card field
                        "A" + staff + "12    " + QString("Name").leftJustified(20), // card of two digits
                        "D" + staff + " 1234 ",                                // card not the full width
                        "A" + staff + "123456Good"}));
    EXPECT_EQ(rows("select staff_number, card_number from cards"), (QStringList{"S1|123456"}));
    EXPECT_EQ(jobs(), (QStringList{"123456:A"}));
    ASSERT_GE(Memo.size(), 3);
    EXPECT_TRUE(Memo[0].startsWith("1: Line too short: ")) << Memo[0].toStdString();
    EXPECT_EQ(Memo[1], "2: Invalid Card: 12    ");
    EXPECT_EQ(Memo[2], "3: Invalid Card:  1234 ");
}

TEST_P(CardImportRun, TheSameFileTwiceQueuesEachCardOnce)
{
    holder("OLD", "000009", "Old");
    const QStringList file{"A,S1,1,One,D,P", "A,OLD,2,Old,D,P", "A" + QString("S3").leftJustified(12) + "000003Three"};
    ASSERT_TRUE(import(file));
    ASSERT_TRUE(import(file));
    EXPECT_EQ(jobs(), (QStringList{"000001:A", "000002:A", "000003:A", "000009:D"}));
    EXPECT_EQ(cell("select count(*) from cards"), "3");
}

TEST_P(CardImportRun, FilesFromOtherProgramsAreReadInTheirEncoding)
{
    const QString text = QStringLiteral("A,S1,1,Zoë Ærø,Dépt,P\r\nA,S2,2,Łukasz,D,P\r\n");
    const QByteArray le = Utf16Bytes(text, false), be = Utf16Bytes(text, true);
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {{"UTF-16 LE with mark", "\xFF\xFE" + le},
                 {"UTF-16 BE with mark", "\xFE\xFF" + be},
                 {"UTF-16 LE without mark", le},
                 {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8()}};
    for (const auto &c : cases) {
        ASSERT_TRUE(kind->exec("delete from cards"));
        folder.write("enc.txt", c.bytes);
        TCardImport run(db);
        EXPECT_TRUE(run.ImportCards(folder.file("enc.txt"))) << c.what;
        EXPECT_EQ(rows("select staff_number, name, user1 from cards order by staff_number"),
                  (QStringList{QStringLiteral("S1|Zoë Ærø|Dépt"), QStringLiteral("S2|Łukasz|D")}))
            << c.what;
        EXPECT_TRUE(run.Memo.filter("Invalid").isEmpty()) << c.what;
    }
    // Bytes that are no UTF-8 are read in the station's code page.
    ASSERT_TRUE(kind->exec("delete from cards"));
    folder.write("cp.txt", QByteArray("A,S9,9,Jos\xE9,D,P\r\n"));
    TCardImport run(db);
    EXPECT_TRUE(run.ImportCards(folder.file("cp.txt")));
    EXPECT_EQ(cell("select name from cards"), QStringLiteral("José"));
}

// Each line is read in the file's encoding on its own: a line of bytes that are not valid
// in it is refused with its number, and the names of the other lines read exactly.
TEST_P(CardImportRun, ALineNotValidInTheFilesEncodingIsRefusedAloneAndTheOthersReadExactly)
{
    const struct {
        const char *what;
        const char *codePage;
        QByteArray bytes;
        QStringList names; // the names stored, by staff number
        int refused;       // the refused line (0: none)
    } cases[] = {
        {"UTF-8 with one stray byte", "CP1252",
         "A,S1,1,\xE5\xBC\xA0\xE4\xBC\x9F\xE6\x98\x8E,D,P\r\nA,S2,2,Jos\xE9,D,P\r\nA,S3,3,\xE0\xB8\xAA\xE0\xB8\xA1 \xF0\x9F\x98\x80,D,P\r\n",
         {QStringLiteral("S1|张伟明"), QStringLiteral("S3|สม 😀")}, 2},
        {"UTF-8 with a cut sequence", "CP1252", "A,S1,1,Zo\xC3\xAB,D,P\nA,S2,2,Ann\xF0\x9F\x98,D,P\nA,S3,3,M\xC3\xBCller,D,P\n",
         {QStringLiteral("S1|Zoë"), QStringLiteral("S3|Müller")}, 2},
        {"older code page throughout", "CP1252", "A,S1,1,Jos\xE9,D,P\r\nA,S2,2,M\xFCller,D,P\r\n",
         {QStringLiteral("S1|José"), QStringLiteral("S2|Müller")}, 0},
        {"GBK throughout", "GBK", "A,S1,1,\xD5\xC5\xCE\xB0\xC3\xF7,D,P\r\nA,S2,2,\xCD\xF5\xD0\xA1\xBA\xEC,D,P\r\n",
         {QStringLiteral("S1|张伟明"), QStringLiteral("S2|王小红")}, 0},
    };
    for (const auto &c : cases) {
        SetLegacyCodePage(QLatin1String(c.codePage));
        ASSERT_TRUE(kind->exec("delete from cards"));
        folder.write("enc.txt", c.bytes);
        TCardImport run(db);
        EXPECT_TRUE(run.ImportCards(folder.file("enc.txt"))) << c.what;
        SetLegacyCodePage(QString());
        EXPECT_EQ(rows("select staff_number, name from cards order by staff_number"), c.names) << c.what;
        const int lines = int(c.bytes.count('\n'));
        EXPECT_EQ(run.LastRun.Refused, c.refused ? 1 : 0) << c.what;
        EXPECT_EQ(run.Memo.last(), QString("Import done: %1 of %1 lines read, %2 of them refused.").arg(lines).arg(c.refused ? 1 : 0)) << c.what;
        if (c.refused)
            EXPECT_EQ(run.Memo.filter(QRegularExpression(QStringLiteral("^%1: Not valid UTF-8 text: ").arg(c.refused))).size(), 1) << c.what;
    }
}

// A fixed-width card file counts its columns in bytes of its encoding, as the programs that
// write it do: a name of Chinese or accented letters takes two or three bytes a letter, and
// the department, position, PIN and dates after it are read from their own columns.
TEST_P(CardImportRun, FixedWidthColumnsAreCountedInBytesOfTheFilesEncoding)
{
    const auto line = [](const char *codePage, const QString &staff, const QString &card, const QString &name, const QString &dept) {
        const auto field = [codePage](const QString &v, int width) {
            QByteArray b = EncodeCodePage(v, codePage);
            return b + QByteArray(width - int(b.size()), ' ');
        };
        return "A" + field(staff, 12) + field(card, 6) + field(name, 20) + field(dept, 25) + field("Boss", 25) + field("", 20) +
               "1234" + field("Acc All", 12) + "20260101" + "20301231" + "\r\n";
    };
    const struct {
        const char *what;
        const char *codePage;
        QString name, dept;
    } cases[] = {
        {"GBK", "GBK", QStringLiteral("张伟明"), QStringLiteral("销售部")},
        {"UTF-8", "UTF-8", QStringLiteral("王小红 José"), QStringLiteral("Entrée Süd")},
        {"older Western code page", "CP1252", QStringLiteral("Zoë Müller"), QStringLiteral("Réception")},
    };
    for (const auto &c : cases) {
        SetLegacyCodePage(QLatin1String(std::strcmp(c.codePage, "UTF-8") ? c.codePage : "CP1252"));
        ASSERT_TRUE(kind->exec("delete from cards"));
        folder.write("fixed.txt", line(c.codePage, "F1", "000777", c.name, c.dept) + line(c.codePage, "F2", "000778", "Plain", "Sales"));
        TCardImport run(db);
        EXPECT_TRUE(run.ImportCards(folder.file("fixed.txt"))) << c.what;
        SetLegacyCodePage(QString());
        EXPECT_EQ(run.LastRun.Refused, 0) << c.what << run.Memo.join('\n').toStdString();
        EXPECT_EQ(rows("select staff_number, card_number, name, user1, user2, pin, access_level from cards order by staff_number"),
                  (QStringList{"F1|000777|" + c.name + "|" + c.dept + "|Boss|1234|Acc All", "F2|000778|Plain|Sales|Boss|1234|Acc All"}))
            << c.what;
        EXPECT_EQ(ymdOf("select expiry_date from cards where staff_number='F1'"), "20301231") << c.what;
    }
}

TEST_P(CardImportRun, NamesWithCommasQuotesAndAccentsRoundTrip)
{
    holder("S1", "000042", "Smith, John");
    ASSERT_TRUE(kind->exec("update cards set user1=:d, user2=:p where staff_number='S1'",
                           {{"d", QStringLiteral("R&D, \"North\"")}, {"p", QStringLiteral("Chef d'équipe, Süd")}}));
    const QString before = rows("select staff_number, card_number, name, user1, user2 from cards").join(';');
    TCardImport run(db);
    ASSERT_EQ(run.ExportCards(folder.file("Cards.txt")), 1);
    ASSERT_TRUE(kind->exec("delete from cards"));
    TCardImport back(db);
    ASSERT_TRUE(back.ImportCards(folder.file("Cards.txt")));
    // Everything comes back as it was, apostrophes too.
    EXPECT_EQ(rows("select staff_number, card_number, name, user1, user2 from cards").join(';'), before);
    EXPECT_EQ(rows("select name from cards"), (QStringList{"Smith, John"}));
}

// The station's own card export reads back exactly whatever the names hold: separators,
// quotes, apostrophes, tabs, a line break, any script, and a name of forty and more letters.
TEST_P(CardImportRun, ExportedNamesInAnyScriptAndWithSeparatorsReadBackExactly)
{
    const bool savedSizes = IniCfg.Cards.FieldSizeChanged;
    IniCfg.Cards.FieldSizeChanged = true; // names longer than the old twenty columns
    const QStringList names{QStringLiteral("张伟明"),
                            QStringLiteral("محمد بن علي"),
                            QStringLiteral("สมชาย ใจดี"),
                            QStringLiteral("José Müller-Øst"),
                            QStringLiteral("Zoë 😀 Lee"),
                            QStringLiteral("Smith, \"Jr\"; O'Hara"),
                            QStringLiteral("Tab\there"),
                            QStringLiteral("\"quoted\""),
                            QStringLiteral("Ein sehr langer Name über vierzig Zeichen für die Liste")};
    for (qsizetype i = 0; i < names.size(); ++i) holder(QStringLiteral("N%1").arg(i), QStringLiteral("%1").arg(100 + i, 6, 10, QLatin1Char('0')), names.at(i));
    const QStringList before = rows("select staff_number, card_number, name from cards order by staff_number");
    TCardImport run(db);
    ASSERT_EQ(run.ExportCards(folder.file("Cards.txt")), names.size());
    ASSERT_TRUE(kind->exec("delete from cards"));
    TCardImport back(db);
    ASSERT_TRUE(back.ImportCards(folder.file("Cards.txt")));
    IniCfg.Cards.FieldSizeChanged = savedSizes;
    EXPECT_EQ(back.LastRun.Refused, 0) << back.Memo.join('\n').toStdString();
    EXPECT_EQ(rows("select staff_number, card_number, name from cards order by staff_number"), before);
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(rows("select name from cards where staff_number=:s", {{"s", QStringLiteral("N%1").arg(i)}}).value(0), names.at(i));
    // A quote never closed takes no line after it: that line alone is refused.
    folder.write("open.txt", "A,Q1,201,\"Open name,D,P\r\nA,Q2,202,Next,D,P\r\n");
    TCardImport open(db);
    ASSERT_TRUE(open.ImportCards(folder.file("open.txt")));
    EXPECT_EQ(open.LastRun.Refused, 1);
    EXPECT_EQ(cell("select name from cards where staff_number='Q2'"), "Next");
}

// Every face takes a name as one line, without blanks around it: the import is such a face.
// Names typed in any script, with separators, quotes, tabs, padded blanks or forty and more
// letters are held without their padding and read back exactly after an export; a name over
// two lines (a quoted field), with a carriage return or a line separator is refused with its
// line number and the lines after it are read as they are. A name over two lines that a
// database already held is written by the export and refused by the import the same way.
TEST_P(CardImportRun, NamesAreOneLineAtEntryAndReadBackExactlyAfterAnExport)
{
    const bool savedSizes = IniCfg.Cards.FieldSizeChanged;
    IniCfg.Cards.FieldSizeChanged = true; // names longer than the old twenty columns
    struct NameCase {
        QString typed;
        QString held; // null: refused
    };
    const NameCase cases[] = {
        {QStringLiteral("张伟明"), QStringLiteral("张伟明")},
        {QStringLiteral("สมชาย ใจดี"), QStringLiteral("สมชาย ใจดี")},
        {QStringLiteral("محمد بن علي"), QStringLiteral("محمد بن علي")},
        {QStringLiteral("José Müller-Øst"), QStringLiteral("José Müller-Øst")},
        {QStringLiteral("Zoë 😀 Lee"), QStringLiteral("Zoë 😀 Lee")},
        {QStringLiteral("Smith, \"Jr\"; O'Hara"), QStringLiteral("Smith, \"Jr\"; O'Hara")},
        {QStringLiteral("Tab\there"), QStringLiteral("Tab\there")},
        {QStringLiteral("   Padded Name   "), QStringLiteral("Padded Name")},
        {QStringLiteral("\t 王小红 "), QStringLiteral("王小红")},
        {QStringLiteral("Two\nlines"), QString()},
        {QStringLiteral("Carriage\rreturn"), QString()},
        {QStringLiteral("Line\u2028separator"), QString()},
        {QStringLiteral("Ein sehr langer Name über vierzig Zeichen für die Liste"), QStringLiteral("Ein sehr langer Name über vierzig Zeichen für die Liste")},
    };
    // The names exactly as stored, blanks and all.
    const auto names = [this] {
        QStringList out;
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("select staff_number, name from cards order by staff_number"), true)) return out;
        for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString() + QLatin1Char('|') + q.Fields(1).AsString();
        return out;
    };
    const auto quoted = [](QString v) { return QLatin1Char('"') + v.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"'); };
    QString file;
    int line = 1;
    QStringList refusedLines, held;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const NameCase &c = cases[i];
        const QString staff = QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString text = QStringLiteral("A,") + staff + QLatin1Char(',') + QString::number(300 + i) + QLatin1Char(',') + quoted(c.typed) +
                             QStringLiteral(",Sales,Clerk");
        file += text + QStringLiteral("\r\n");
        if (c.held.isNull()) refusedLines << QString::number(line);
        else held << staff + QLatin1Char('|') + c.held;
        line += int(text.count(QLatin1Char('\n'))) + 1;
    }
    folder.write("typed.txt", file.toUtf8());
    TCardImport typed(db);
    ASSERT_TRUE(typed.ImportCards(folder.file("typed.txt")));
    EXPECT_EQ(typed.LastRun.Refused, refusedLines.size()) << typed.Memo.join('\n').toStdString();
    QStringList refusals = typed.Memo.filter(QStringLiteral("A line break or control character is not allowed"));
    ASSERT_EQ(refusals.size(), refusedLines.size()) << typed.Memo.join('\n').toStdString();
    for (qsizetype i = 0; i < refusals.size(); ++i) EXPECT_TRUE(refusals[i].startsWith(refusedLines[i] + QStringLiteral(": "))) << refusals[i].toStdString();
    EXPECT_EQ(names(), held);

    // Exported and read back: exactly what the station held.
    TCardImport out(db);
    ASSERT_EQ(out.ExportCards(folder.file("out.txt")), held.size());
    ASSERT_TRUE(kind->exec("delete from cards"));
    TCardImport back(db);
    ASSERT_TRUE(back.ImportCards(folder.file("out.txt")));
    EXPECT_EQ(back.LastRun.Refused, 0) << back.Memo.join('\n').toStdString();
    EXPECT_EQ(names(), held);

    // A name over two lines a database held from before: exported, then refused by its line.
    ASSERT_TRUE(kind->exec("update cards set name=:n where staff_number='T00'", {{"n", QStringLiteral("Old\nentry")}}));
    TCardImport legacy(db);
    ASSERT_EQ(legacy.ExportCards(folder.file("legacy.txt")), held.size());
    ASSERT_TRUE(kind->exec("delete from cards"));
    TCardImport again(db);
    ASSERT_TRUE(again.ImportCards(folder.file("legacy.txt")));
    IniCfg.Cards.FieldSizeChanged = savedSizes;
    EXPECT_EQ(again.LastRun.Refused, 1);
    refusals = again.Memo.filter(QStringLiteral("A line break or control character is not allowed"));
    ASSERT_EQ(refusals.size(), 1) << again.Memo.join('\n').toStdString();
    const QList<QByteArray> written = folder.read("legacy.txt").split('\n');
    qsizetype at = 0;
    while (at < written.size() && !written[at].startsWith("A,T00,")) ++at;
    ASSERT_LT(at, written.size());
    EXPECT_TRUE(refusals.first().startsWith(QString::number(at + 1) + QStringLiteral(": "))) << refusals.first().toStdString();
    EXPECT_EQ(names(), held.mid(1));
}

TEST_P(CardImportRun, AMissingFileIsToldAndImportsNothing)
{
    TCardImport run(db);
    EXPECT_FALSE(run.ImportCards(folder.file("none.txt")));
    EXPECT_EQ(Shown, (QStringList{"File not found : " + folder.file("none.txt")}));
}

// An import's card jobs go to the controllers through the scheduled imports' carrier as long
// work on the line, once the import has returned: with the option, every job of a run read
// through; without it, only what takes access away. A job that fails stays in its table, its
// failure logged; while the line is held by another job, the import's go in their turn after it.
TEST_P(CardImportRun, TheCardJobsGoOutAsAJobOnTheLine)
{
    CardStepRecorder steps;
    TScheduledImports carrier(db);
    TLineJobs line;
    CardJobs = &carrier;
    Line = &line;
    const auto lineAtRest = [&] { return PumpUntil([&] { return line.Waiting() == 0 && !line.Running(); }); };
    holder("GO", "000009");
    const QStringList file{"A,S1,000001,One,D,P", "D,GO,000009,Gone,D,P"};

    // Without the option the removal goes; the install waits for its run.
    EXPECT_TRUE(import(file));
    ASSERT_TRUE(lineAtRest());
    EXPECT_EQ(steps.Sent, QStringList{"-000009"});
    EXPECT_EQ(jobs(), QStringList{"000001:A"});

    // With it every job goes; one that fails stays for the next run, and the log says so.
    IniCfg.Options.AutoInsDelImportedCards = true;
    steps.Sent.clear();
    steps.Fail = {"000001"};
    EXPECT_TRUE(import({"A,S1,000001,One,D,P"}));
    ASSERT_TRUE(lineAtRest());
    EXPECT_EQ(steps.Sent, QStringList{"+000001"});
    EXPECT_EQ(jobs(), QStringList{"000001:A"});
    EXPECT_TRUE(folder.logLines().join('\n').contains("Imported 000001: Failed to install.")) << folder.logLines().join('\n').toStdString();

    // A job holds the line: the import's jobs wait their turn after it.
    steps.Sent.clear();
    steps.Fail.clear();
    bool imported = false;
    ASSERT_TRUE(line.Submit(QStringLiteral("a command"), [&] {
        imported = import({"A,S2,000002,Two,D,P"});
        EXPECT_TRUE(steps.Sent.isEmpty());
        EXPECT_EQ(line.Waiting(), 1);
        return true;
    }));
    EXPECT_TRUE(imported);
    ASSERT_TRUE(lineAtRest());
    steps.Sent.sort();
    EXPECT_EQ(steps.Sent, (QStringList{"+000001", "+000002"}));
    EXPECT_TRUE(jobs().isEmpty());
}

TEST_P(CardImportRun, AStationKilledMidwayLeavesEachHolderAndJobOnceAfterTheRerun)
{
    const QStringList lines{"A,K1,100001,One,D,P", "A,K2,100002,Two,D,P", "A,K3,100003,Three,D,P",
                            "A,K4,100004,Four,D,P", "D,K1,100001,One,D,P"};
    folder.write("kill.txt", (lines.join("\r\n") + "\r\n").toUtf8());
    // A child station imports the file on a connection of its own and is killed after its
    // second line, with no chance to tidy up.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        StationDb child;
        if (server()) child.SQLDB_Connect(false);
        else child.ConnectLocal();
        TCardImport run(child);
        run.SliceLines = 2;
        int seen = 0;
        run.MemoAdded = [&seen](const QString &) {
            if (++seen == 2) ::raise(SIGKILL);
        };
        run.ImportCards(folder.file("kill.txt"), false);
        ::_exit(3); // the kill never came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_LT(rows("select staff_number from cards").size(), 4); // the kill came midway
    // The operator runs the import again: the lines done before the kill do not come twice.
    ASSERT_TRUE(import(lines, "kill.txt"));
    EXPECT_EQ(rows("select staff_number, card_number from cards order by staff_number"),
              (QStringList{"K1|100001", "K2|100002", "K3|100003", "K4|100004"}));
    EXPECT_EQ(jobs(), (QStringList{"100001:D", "100002:A", "100003:A", "100004:A"}));
}

TEST_P(CardImportRun, PhotosAreCopiedButNeverOverwritten)
{
    folder.write("new.jpg", "NEW");
    folder.write("old.jpg", "FROM FILE");
    QDir().mkpath(folder.file("photo"));
    folder.write("photo/old.jpg", "KEPT");
    QDir().mkpath(folder.file("in"));
    QFile::copy(folder.file("new.jpg"), folder.file("in/new.jpg"));
    QFile::copy(folder.file("old.jpg"), folder.file("in/old.jpg"));
    ASSERT_TRUE(import({"A,S1,1,One,D,P,,,,,,new.jpg", "A,S2,2,Two,D,P,,,,,,old.jpg"}, "in/cards.txt"));
    EXPECT_EQ(folder.read("photo/new.jpg"), "NEW");
    EXPECT_EQ(folder.read("photo/old.jpg"), "KEPT");
    // A photo name that leads out of its folder is neither read nor written.
    QDir().mkpath(folder.file("in/sub"));
    folder.write("in/up.jpg", "UP");
    ASSERT_TRUE(import({"A,S3,3,Three,D,P,,,,,,../up.jpg"}, "in/sub/cards.txt"));
    EXPECT_FALSE(QFile::exists(folder.file("up.jpg")));
    EXPECT_TRUE(folder.logLines().join('\n').contains("<ImportCard> 1: Photo name refused: ../up.jpg"));
    EXPECT_EQ(cell("select coalesce(spare1, '') from cards where staff_number='S3'"), "");
}

TEST_P(CardImportRun, ExportThenImportGivesTheSameHolders)
{
    holder("S1", "000042", "Name One", QDate(2026, 1, 1), QDate(2076, 1, 1));
    holder("S2", "000043", "Name Two", QDate(2025, 5, 6), QDate(2030, 7, 8));
    const QString before = rows("select staff_number, card_number, name, user1, pin, access_level, floor_access from cards order by staff_number").join(';');
    TCardImport run(db);
    ASSERT_EQ(run.ExportCards(folder.file("Cards.txt")), 2);
    EXPECT_EQ(run.Memo, (QStringList{"1 of 2: S1 Name One", "2 of 2: S2 Name Two"}));
    EXPECT_EQ(Shown.last(), "2 Cards Exported.");
    const QString text = QString::fromUtf8(folder.read("Cards.txt"));
    EXPECT_TRUE(text.startsWith("A,S1,000042,Name One,Dept,,,0000,Acc All,20260101,20760101,,No Acc\r\n")) << text.toStdString();
    // Overwriting is asked; No leaves the file.
    Answers = {1};
    EXPECT_EQ(run.ExportCards(folder.file("Cards.txt")), -1);
    ASSERT_TRUE(kind->exec("delete from cards"));
    TCardImport back(db);
    ASSERT_TRUE(back.ImportCards(folder.file("Cards.txt")));
    EXPECT_EQ(rows("select staff_number, card_number, name, user1, pin, access_level, floor_access from cards order by staff_number").join(';'), before);
    EXPECT_EQ(ymdOf("select expiry_date from cards where staff_number='S2'"), "20300708");
    EXPECT_EQ(jobs(), (QStringList{"000042:A", "000043:A"}));
}

// A site's worth of holders, names in several scripts, comes out one whole line each in the
// order read, every byte of it, and reads back as the same holders; the window shows a line
// for each.
TEST_P(CardImportRun, ExportOfManyHoldersWritesEveryLineWhole)
{
    constexpr int kMany = 3000;
    ASSERT_TRUE(kind->exec(server() ? "insert into cards (staff_number, card_number, name, pin) select 'M' || i, lpad(i::text, 6, '0'), "
                                      "'Holder ' || i || case i % 3 when 0 then ' 张伟明' when 1 then ', \"Jr\"' else ' Zoë 😀' end, "
                                      "'1234' from generate_series(1, 3000) i"
                                    : "with recursive g(i) as (select 1 union all select i + 1 from g where i < 3000) insert into cards "
                                      "(staff_number, card_number, name, pin) select 'M' || i, printf('%06d', i), 'Holder ' || i || case i % 3 "
                                      "when 0 then ' 张伟明' when 1 then ', \"Jr\"' else ' Zoë 😀' end, '1234' from g"));
    const QString before = rows("select staff_number, card_number, name, pin from cards order by staff_number").join(';');
    TCardImport run(db);
    ASSERT_EQ(run.ExportCards(folder.file("Cards.txt")), kMany);
    const QByteArray bytes = folder.read("Cards.txt");
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    const QList<QByteArray> lines = bytes.chopped(1).split('\n');
    ASSERT_EQ(lines.size(), kMany);
    const QStringList memo = run.Memo;
    ASSERT_EQ(memo.size(), kMany);
    for (int i = 0; i < kMany; ++i) {
        // Each line is the holder its memo line names, whole and in the same turn.
        const QString line = QString::fromUtf8(lines.at(i));
        const QString staff = memo.at(i).section(QLatin1Char(' '), 3, 3);
        ASSERT_TRUE(memo.at(i).startsWith(QStringLiteral("%1 of %2: M").arg(i + 1).arg(kMany))) << memo.at(i).toStdString();
        ASSERT_TRUE(line.startsWith(QStringLiteral("A,") + staff + QLatin1Char(','))) << i << line.toStdString();
        ASSERT_TRUE(line.endsWith(QLatin1Char('\r'))) << i;
        ASSERT_EQ(line.count(QLatin1Char('\r')), 1) << i;
    }
    ASSERT_TRUE(kind->exec("delete from cards"));
    TCardImport back(db);
    ASSERT_TRUE(back.ImportCards(folder.file("Cards.txt")));
    EXPECT_EQ(back.LastRun.Refused, 0);
    EXPECT_EQ(rows("select staff_number, card_number, name, pin from cards order by staff_number").join(';'), before);
}

// The card file export on a disk that fills up part-way, a write the system refuses part-way
// ("File too large") or cancelled part-way, leaves the earlier file whole and nothing else in
// the folder; the window says why.
TEST_P(CardImportRun, ExportOnAFullDiskOrCancelledLeavesTheOldFile)
{
    TSmallDisk disk(4 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    ASSERT_TRUE(kind->exec(server() ? "insert into cards (staff_number, card_number, name, pin) select 'S' || i, lpad(i::text, 6, '0'), "
                                      "'Holder ' || i, '1234' from generate_series(1, 3000) i"
                                    : "with recursive g(i) as (select 1 union all select i + 1 from g where i < 3000) insert into cards "
                                      "(staff_number, card_number, name, pin) select 'S' || i, printf('%06d', i), 'Holder ' || i, '1234' from g"));
    struct Case {
        const char *name;
        qint64 room;      // left on the disk; 0: the disk is not filled
        qint64 fileLimit; // no file grows past it; 0: no limit
        const char *said; // the last line of the window's memo holds it
    };
    const Case cases[] = {
        {"on a full disk", 8192, 0, "No space left on device"},
        {"refused part-way", 0, 32 << 10, "File too large"},
        {"cancelled", 0, 0, "Export cancelled after "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        disk.Clear();
        QFile old(disk.File(QStringLiteral("Cards.txt")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        if (c.room) ASSERT_TRUE(disk.LeaveRoom(c.room));
        Answers = {0}; // yes, overwrite
        TCardImport run(db);
        const bool cancel = !c.room && !c.fileLimit;
        // Cancelled from the first line on; heard at the long work's first step.
        if (cancel)
            run.MemoAdded = [&run](const QString &) {
                run.Cancel = true;
                QThread::msleep(1);
            };
        {
            TFileSizeLimit limit(c.fileLimit);
            EXPECT_EQ(run.ExportCards(disk.File(QStringLiteral("Cards.txt"))), -1);
        }
        EXPECT_TRUE(run.Memo.last().contains(QLatin1String(c.said))) << run.Memo.last().toStdString();
        EXPECT_EQ(disk.Entries(), QStringList{QStringLiteral("Cards.txt")});
        QFile kept(disk.File(QStringLiteral("Cards.txt")));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "old");
    }
}

// Cases of the local tables only.
class CardImportRunOnLocal : public CardImportRun {};
INSTANTIATE_TEST_SUITE_P(Local, CardImportRunOnLocal, ::testing::Values(DbKind::Local), KindName);

TEST_P(CardImportRunOnLocal, FirstAndLastNames)
{
    FirstLastNames = true;
    ASSERT_TRUE(import({"A,S1,9,Mary,Smith,Ops,Lead"}));
    EXPECT_EQ(cell("select FirstName, LastName, name, user1, user2 from IntCards"), "Mary|Smith|Mary Smith|Ops|Lead");
    EXPECT_EQ(cell("select count(*) from cards"), "0");
}

// A date another program left in the local tables in a form of its own is written to the
// card file as the day it names; one that names no day fails the export naming it.
TEST_P(CardImportRunOnLocal, ExportWritesEveryStoredFormOfADateAsItsDay)
{
    struct Case {
        const char *stored, *written;
    };
    const Case cases[] = {
        {"2026-01-02", "20260102"},          {"2026-01-02 08:30:00", "20260102"}, {"2026-01-02T08:30:00", "20260102"},
        {"02/01/2026", "20260102"},          {"20260102", "20260102"},            {" 2026-01-02 ", "20260102"},
        {"2026-13-40", nullptr},             {"2026-1-2x", nullptr},              {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(kind->exec("delete from cards"));
        ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, name, pin, starting_date, expiry_date) values "
                               "('S1', '000042', 'Name One', '1234', :d, :d)",
                               {{"d", QString::fromLatin1(c.stored)}}));
        QFile::remove(folder.file("Cards.txt"));
        TCardImport run(db);
        if (!c.written) {
            EXPECT_EQ(run.ExportCards(folder.file("Cards.txt")), -1);
            EXPECT_TRUE(run.Memo.last().contains(QLatin1String(c.stored))) << run.Memo.last().toStdString();
            EXPECT_FALSE(QFile::exists(folder.file("Cards.txt")));
            continue;
        }
        ASSERT_EQ(run.ExportCards(folder.file("Cards.txt")), 1) << run.Memo.join('\n').toStdString();
        const QStringList fields = QString::fromUtf8(folder.read("Cards.txt")).trimmed().split(QLatin1Char(','));
        ASSERT_GE(fields.size(), 11);
        EXPECT_EQ(fields[9], QLatin1String(c.written));
        EXPECT_EQ(fields[10], QLatin1String(c.written));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardImportRun, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

/*
 * Carries card holders out to a workbook and back: the tables are exported, the rows are changed
 * as plain strings, saved, and imported again. A holder in the sheet is inserted or updated, one
 * no longer in it is deleted, and a failure or cancel undoes the whole import. The import button
 * works only after an export by the same exchange object, so the tests export first. Answers holds
 * the replies to the questions and Shown the messages. The row check is also tested alone, without
 * a database.
 */
#include "CardFixture.h"
#include "SmallDisk.h"

#include "cards/SpreadsheetExchange.h"
#include "core/TextScramblers.h"
#include "platform/Paths.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Starts each test with two holders and pick lists of known content. sheet() and saveSheet() stand
// for the user who opens the workbook, changes it and saves it.
class CardSheet : public CardKindTest {
protected:
    void SetUp() override
    {
        CardKindTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The lists are emptied first because the import accepts only values found in them, and
        // the export test compares one of them whole.
        for (const char *t : {"accmain", "faccmain", "user1", "user2"}) exec(QStringLiteral("delete from ") + t);
        for (const char *l : {"Staff", "All"}) exec("insert into accmain (tag_name) values (:t)", {{"t", l}});
        exec("insert into faccmain (tag_name) values ('No Acc')");
        exec("insert into user1 (tag_name) values ('Sales')");
        exec("insert into user2 (tag_name) values ('Clerk')");
        holder("S1", "000101", "Ann", {{"user1", "Sales"}, {"user2", "Clerk"}});
        holder("S2", "000102", "Bob", {{"user1", "Sales"}, {"user2", "Clerk"}});
    }
    QVector<QStringList> sheet()
    {
        QVector<QStringList> rows;
        QString error;
        // A function that returns a value cannot use the ASSERT macros, so a read error is
        // recorded here and whatever was read is returned.
        EXPECT_TRUE(TWorkbookReader::ReadFirstSheet(TCardExcelExchange::WorkbookPath(), rows, &error)) << error.toStdString();
        return rows;
    }
    // rows[0] is the header row, as read.
    void saveSheet(const QVector<QStringList> &rows)
    {
        // The writer puts the header in by itself from the style, so the header read earlier is
        // dropped; otherwise it would come back as the first holder.
        ASSERT_TRUE(TWorkbookWriter::Save(TCardExcelExchange::WorkbookPath(), CardSheetStyle(), rows.mid(1), nullptr));
    }
    QStringList backups() { return QDir(ExeDir).entryList({"WC*.bak"}); }
    // Gives a row that passes the check against the lists from SetUp. The PIN is left at two
    // digits so that the import has to pad it.
    static QStringList row(const QString &staff, const QString &card, const QString &name = "N")
    {
        return {staff, card, "12", name, "20240101", "20301231", "Staff", "No Acc", "Sales", "Clerk"};
    }
};

TEST_P(CardSheet, ExportWritesEveryHolderAsTextAndFillsThePickLists)
{
    // Admin sorts before Sales, so the holder added last comes first in the sheet. He has no
    // position, which is written as an empty cell.
    holder("S0", "000007", "Zed", {{"user1", "Admin"}});
    TCardExcelExchange x(db);
    QString message;
    ASSERT_TRUE(x.TransferCardToExcel(message)) << message.toStdString();
    EXPECT_TRUE(x.ExcelOpen);
    const QVector<QStringList> rows = sheet();
    // Three holders and the header row.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], CardSheetStyle().headers);
    // Ordered by department, then name; leading zeros survive.
    EXPECT_EQ(rows[1], (QStringList{"S0", "000007", "1234", "Zed", "20240101", "20301231", "Staff", "No Acc", "Admin", ""}));
    EXPECT_EQ(rows[2][0], "S1");
    // The levels were inserted as Staff, All and come back sorted.
    EXPECT_EQ(x.Lists.doorLevels, (QStringList{"All", "Staff"}));
    EXPECT_TRUE(audit().contains("To Excel|3 Records."));
}

TEST_P(CardSheet, ExportOfAnEmptyTableSaysNoData)
{
    exec("delete from cards");
    TCardExcelExchange x(db);
    QString message;
    // Without holders the export fails and ExcelOpen stays false.
    EXPECT_FALSE(x.TransferCardToExcel(message));
    EXPECT_EQ(message, "No Data !");
    EXPECT_FALSE(x.ExcelOpen);
}

TEST_P(CardSheet, ImportInsertsUpdatesDeletesAndKeepsABackup)
{
    TCardExcelExchange x(db);
    QString message;
    ASSERT_TRUE(x.TransferCardToExcel(message));
    // Row 0 is the header, so S1 is row 1 and S2 is row 2. One import then covers all three cases:
    // a changed row, a missing row and a new one.
    QVector<QStringList> rows = sheet();
    rows[1][3] = "Ann Changed"; // S1 updated
    rows.removeAt(2);           // S2 deleted
    rows.append(row("S3", "123"));
    saveSheet(rows);
    Answers << 0;
    x.FromExcelBtnClick();
    // Counts the two holders in the sheet, S1 and S3.
    EXPECT_EQ(Shown.last(), "2 Cards Processed !");
    EXPECT_EQ(value("select name from cards where staff_number='S1'"), "Ann Changed");
    EXPECT_EQ(count("select * from cards where staff_number='S2'"), 0);
    // Short numbers are padded with zeros on the left: 123 becomes 000123, and PIN 12 becomes
    // 0012.
    EXPECT_EQ(value("select card_number from cards where staff_number='S3'"), "000123");
    EXPECT_EQ(value("select pin from cards where staff_number='S3'"), "0012");
    EXPECT_TRUE(audit().contains("From Excel|3 Records."));
    const QStringList files = backups();
    ASSERT_EQ(files.size(), 1);
    // The name is the time of the import, 16 June 2024 at 10:00:00, from the fixed test clock.
    EXPECT_EQ(files[0], "WC240616100000.bak");
    const QList<QByteArray> lines = folder.read(files[0]).split('\n');
    // The backup holds the holders as they were before the import, so the name is still Ann. Each
    // line is scrambled by itself, and the line end has to be cut before it is unscrambled.
    EXPECT_EQ(HexUnscramble(QString::fromUtf8(lines[0]).trimmed()), "S1,000101,1234,Ann,20240101,20301231,Staff,No Acc,Sales,Clerk");
}

TEST_P(CardSheet, CancelLeavesTheTableAndKeepsNoBackup)
{
    TCardExcelExchange x(db);
    QString message;
    ASSERT_TRUE(x.TransferCardToExcel(message));
    QVector<QStringList> rows = sheet();
    rows[1][3] = "Ann Changed";
    rows.removeAt(2);
    rows.append(row("S3", "123"));
    saveSheet(rows);
    // Cancel after the second row was written.
    TSheetRun run;
    // Step is called as the rows are worked through. At the second row the update of S1 has been
    // made, so the cancel has something to undo.
    run.Step = [&run] {
        if (run.done == 2) run.cancel = true;
    };
    // Runs the work part directly, which allows a cancel at an exact row. FinishImport then turns
    // the outcome into the message and, for a finished import, the audit row.
    const TSheetOutcome outcome = x.ImportOn(db.Database1.DatabaseName, run);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(x.FinishImport(outcome), "From Excel cancelled, the card holders were not changed.");
    EXPECT_EQ(value("select name from cards where staff_number='S1'"), "Ann");
    EXPECT_EQ(count("select * from cards where staff_number='S2'"), 1);
    EXPECT_EQ(count("select * from cards where staff_number='S3'"), 0);
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_FALSE(audit().join(';').contains("From Excel"));
    // An export cancelled leaves the workbook as it was.
    const QByteArray workbook = QFile(TCardExcelExchange::WorkbookPath()).exists() ? folder.read("QVCard1.xlsm") : QByteArray();
    TSheetRun stop;
    // The cancel is set before the export starts, so the existing workbook must not be touched at
    // all.
    stop.cancel = true;
    EXPECT_TRUE(x.ExportOn(db.Database1.DatabaseName, stop).cancelled);
    EXPECT_EQ(folder.read("QVCard1.xlsm"), workbook);
}

// "To Excel" of a site's holders meeting a full disk, a write the system refuses part-way
// ("File too large") or a cancel part-way leaves the workbook there before whole and nothing
// else in its folder, and says why; the holders are written as they are read, so the count
// moves with them.
TEST_P(CardSheet, ExportThatCannotFinishLeavesTheFolderAsItWas)
{
    TSmallDisk disk(4 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    // Adds 6000 holders in one statement, enough for the export to run into the limits below
    // part-way. Numbers are padded to six digits, so holder 7 gets card 000007.
    exec(server() ? "insert into cards (staff_number, card_number, name, pin) select 'H' || i, lpad(i::text, 6, '0'), 'Holder ' || i, "
                    "'1234' from generate_series(1, 6000) i"
                  : "with recursive g(i) as (select 1 union all select i + 1 from g where i < 6000) insert into cards "
                    "(staff_number, card_number, name, pin) select 'H' || i, substr('00000' || i, -6, 6), 'Holder ' || i, '1234' from g");
    const QString keptDir = ExeDir;
    // The workbook path follows ExeDir, so this moves the export onto the small disk. The old
    // value is put back after the cases.
    ExeDir = disk.Path() + QLatin1Char('/');
    struct Case {
        const char *name;
        qint64 room;      // left on the disk; 0: the disk is not filled
        qint64 fileLimit; // no file grows past it; 0: no limit
        int cancelAt;     // holders written when the cancel comes; 0: none
        const char *said;
    };
    const Case cases[] = {
        {"a full disk", 16 << 10, 0, 0, "No space left on device"},
        {"a write refused part-way", 0, 16 << 10, 0, "File too large"},
        {"a cancel part-way", 0, 0, 3000, "To Excel cancelled, the workbook was not written."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on an empty disk holding a known three-byte workbook, and only then is
        // the disk filled up to the room wanted.
        disk.Clear();
        QFile old(disk.File(QStringLiteral("QVCard1.xlsm")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        if (c.room) ASSERT_TRUE(disk.LeaveRoom(c.room));
        TCardExcelExchange x(db);
        TSheetRun run;
        int seen = 0;
        run.Step = [&] {
            seen = run.done;
            // Seen keeps the last count reported. It must still be 3000 at the end, which shows
            // that no further holder was written after the cancel.
            if (c.cancelAt && run.done == c.cancelAt) run.cancel = true;
        };
        TSheetOutcome outcome;
        {
            // The limit lasts only for this block, so it hits the export and not the files written
            // later in the loop.
            TFileSizeLimit limit(c.fileLimit);
            outcome = x.ExportOn(db.Database1.DatabaseName, run);
        }
        // The total is known before the writing ends: 6000 holders and the two from SetUp, in each
        // of the three cases.
        EXPECT_EQ(run.total, 6002);
        if (c.cancelAt) {
            EXPECT_TRUE(outcome.cancelled);
            EXPECT_EQ(seen, c.cancelAt);
        }
        EXPECT_TRUE(outcome.message.contains(QLatin1String(c.said))) << outcome.message.toStdString();
        QString message;
        EXPECT_FALSE(x.FinishExport(outcome, message));
        EXPECT_EQ(message, outcome.message);
        EXPECT_FALSE(audit().join(';').contains("To Excel"));
        // The station's own trace log is written beside the workbook.
        QStringList entries = disk.Entries();
        entries.removeIf([](const QString &e) { return e.endsWith(QLatin1String(".Log")); });
        // No half-written work file may remain beside the old workbook.
        EXPECT_EQ(entries, QStringList{QStringLiteral("QVCard1.xlsm")});
        QFile kept(disk.File(QStringLiteral("QVCard1.xlsm")));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "old");
    }
    ExeDir = keptDir;
}

TEST_P(CardSheet, TheWorkRunsOnAThreadWithAConnectionOfItsOwn)
{
    TCardExcelExchange x(db);
    QString message;
    ASSERT_TRUE(x.TransferCardToExcel(message));
    QVector<QStringList> rows = sheet();
    rows[1][3] = "Ann Threaded";
    saveSheet(rows);
    TSheetRun run;
    TSheetOutcome outcome;
    // Starts with a text of its own, so an empty string at the end can come only from the finish
    // callback.
    QString failure = "not finished";
    QObject context;
    QEventLoop loop;
    const Qt::HANDLE gui = QThread::currentThreadId();
    Qt::HANDLE worker = gui;
    // The first function does the work on the connection it is given, since a Qt database
    // connection may be used only in the thread that made it. The second gets the reason of a
    // failure, empty for none, and ends the loop.
    RunOnOwnConnection(
        db, &context,
        [&](const QString &connection) {
            worker = QThread::currentThreadId();
            outcome = x.ImportOn(connection, run);
        },
        [&](const QString &why) {
            failure = why;
            loop.quit();
        });
    // The outcome is written on the other thread and may be read only after the loop has ended.
    loop.exec();
    EXPECT_EQ(failure, "");
    EXPECT_NE(worker, gui);
    EXPECT_TRUE(outcome.changed) << outcome.message.toStdString();
    // The closing part runs back on this thread, with the fixture's own message and audit
    // handling.
    EXPECT_EQ(x.FinishImport(outcome), "2 Cards Processed !");
    EXPECT_EQ(value("select name from cards where staff_number='S1'"), "Ann Threaded");
    EXPECT_EQ(run.done.load(), 2);
}

// A holder missing from the sheet is deleted by an import, so a sheet without holders would empty
// the table. It has to be refused before the first change.
TEST_P(CardSheet, AnEmptyOrHeaderlessSheetIsRefusedAndDeletesNothing)
{
    TCardExcelExchange x(db);
    QString message;
    ASSERT_TRUE(x.TransferCardToExcel(message));
    const struct {
        const char *what;
        QVector<QStringList> rows;
        QString shown;
    } cases[] = {
        {"header only", {CardSheetStyle().headers}, "Error at Excel: Row 2 - The sheet holds no card holders."},
        {"no header", {row("S1", "101"), row("S9", "109")}, "Error at Excel: Row 1 - The header row of the card sheet is missing."},
    };
    for (const auto &c : cases) {
        if (std::string(c.what) == "no header") {
            // An empty style writes no header, so the first holder lands in row 1, where the
            // header is expected.
            ASSERT_TRUE(TWorkbookWriter::Save(TCardExcelExchange::WorkbookPath(), TSheetStyle{}, c.rows, nullptr));
        } else {
            saveSheet(c.rows);
        }
        Answers << 0;
        x.FromExcelBtnClick();
        EXPECT_EQ(Shown.last(), c.shown) << c.what;
        EXPECT_EQ(count("select * from cards"), 2) << c.what;
        EXPECT_TRUE(backups().isEmpty()) << c.what;
    }
}

TEST_P(CardSheet, NothingHappensWithoutAnExportOrWithoutYes)
{
    TCardExcelExchange x(db);
    saveSheet({CardSheetStyle().headers});
    Answers << 0;
    // This object has not exported yet, so the button must do nothing even with a workbook lying
    // ready.
    x.FromExcelBtnClick(); // no export in this editor
    QString message;
    ASSERT_TRUE(x.TransferCardToExcel(message));
    saveSheet({CardSheetStyle().headers});
    Answers << 1;
    x.FromExcelBtnClick(); // "No"
    EXPECT_EQ(count("select * from cards"), 2);
    EXPECT_TRUE(backups().isEmpty());
}

TEST_P(CardSheet, ABadSheetChangesNothing)
{
    TCardExcelExchange x(db);
    QString message;
    ASSERT_TRUE(x.TransferCardToExcel(message));
    QVector<QStringList> rows = sheet();
    rows.append(row("S3", "1234567"));
    saveSheet(rows);
    Answers << 0;
    x.FromExcelBtnClick();
    // Counted as the spreadsheet shows it: the header is row 1, S1 and S2 are rows 2 and 3, and
    // the added holder is row 4.
    EXPECT_EQ(Shown.last(), "Error at Excel: Row 4 - Card number must be 6 digits.");
    // A workbook is a zip archive. This one begins with the zip signature and has nothing usable
    // after it.
    folder.write("QVCard1.xlsm", "PK\x03\x04 truncated");
    Answers << 0;
    x.FromExcelBtnClick();
    EXPECT_TRUE(Shown.last().contains("damaged or truncated")) << Shown.last().toStdString();
    EXPECT_EQ(count("select * from cards"), 2);
    EXPECT_TRUE(backups().isEmpty());
}

// A row the database refuses rolls the whole import back: nothing half overwritten.
TEST_P(CardSheet, AFailingRowRollsTheWholeImportBack)
{
    TCardExcelExchange x(db);
    QString message;
    ASSERT_TRUE(x.TransferCardToExcel(message));
    QVector<QStringList> rows = sheet();
    rows[1][3] = "Ann Changed";
    rows.removeAt(2);
    saveSheet(rows);
    // The trigger refuses deletes only, so the update of S1 goes through before the removal of S2
    // fails. Finding the name Ann again therefore proves the rollback.
    exec(server() ? "create or replace function nope() returns trigger as $$ begin raise exception 'refused'; end $$ language plpgsql"
                  : "create trigger nope before delete on cards begin select raise(abort, 'refused'); end");
    if (server()) exec("create trigger nope before delete on cards for each row execute function nope()");
    Answers << 0;
    x.FromExcelBtnClick();
    EXPECT_TRUE(Shown.last().contains("refused")) << Shown.last().toStdString();
    EXPECT_EQ(value("select name from cards where staff_number='S1'"), "Ann");
    EXPECT_EQ(count("select * from cards"), 2);
    if (server()) exec("drop trigger nope on cards");
}

// Each of these tests runs on the local tables and on the server, which is why some statements
// above come in two dialects.
INSTANTIATE_TEST_SUITE_P(Kinds, CardSheet, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST(CardSheetCheck, FirstFailingReasonOfTheRowInOrder)
{
    const TExcelLists lists{{"Staff"}, {"No Acc"}, {"Sales"}, {"Clerk"}};
    // This row passes as it stands, with a card number and PIN shorter than full length. Each case
    // changes one column of it.
    const QStringList good{"S1", "123", "1", "Ann", "20240101", "20301231", "Staff", "No Acc", "Sales", "Clerk"};
    const struct {
        int column;
        const char *value;
        const char *reason;
    } cases[] = {
        {9, " ", "Fields must not be BLANK."},
        {3, "O'Neil", "Illegal character (single quote) found."},
        {3, "Two\nlines", "A line break or control character is not allowed : [Two\nlines]"},
        {8, "Sa\rles", "A line break or control character is not allowed : [Sa\rles]"},
        {0, "1234567890123", "Staff number can be up to 12 characters only."},
        {1, "1234567", "Card number must be 6 digits."},
        {1, "12a", "Card number must be 6 digits."},
        {2, "12345", "PIN number must be 4 digits."},
        {3, "", "Fields must not be BLANK."},
        {4, "20230230", "Please specify date in yyyymmdd format."},
        {5, "2030123", "Please specify date in yyyymmdd format."},
        {6, "Boss", "Invalid Access Level, check the list from QuiVas screen."},
        {7, "L1", "Invalid Floor Access, check the list from QuiVas screen."},
        {8, "HR", "Invalid Department, check the list from QuiVas screen."},
        {9, "Chief", "Invalid Position, check the list from QuiVas screen."},
    };
    for (const auto &c : cases) {
        QStringList bad = good;
        bad[c.column] = QString::fromUtf8(c.value);
        // The good row is row 2 and the bad one row 3, so the expected row number also shows that
        // the good row passed.
        const QVector<QStringList> rows{CardSheetStyle().headers, good, bad};
        EXPECT_EQ(TCardExcelExchange::VerifyExcelData(rows, lists), QStringLiteral("Error at Excel: Row 3 - ") + c.reason) << c.value;
    }
    // The check stops at the first row whose column A is blank.
    QStringList bad = good;
    bad[1] = "x";
    // The blank cell in row 3 ends the sheet. The bad card number in row 4 is not looked at, and
    // the empty result means no error.
    EXPECT_EQ(TCardExcelExchange::VerifyExcelData({CardSheetStyle().headers, good, {"", "x"}, bad}, lists), QString());
    // An empty text counts as all digits, so a caller that needs a value has to test for blank
    // separately.
    EXPECT_TRUE(IsAllDigits(QString()));
    // 29 February exists in 2024 and not in 2023, so the pair is checked against the calendar and
    // not only for eight digits.
    EXPECT_TRUE(IsValidDatePair("20240229", "20501231"));
    EXPECT_FALSE(IsValidDatePair("20230229", "20501231"));
}

} // namespace

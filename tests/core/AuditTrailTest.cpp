/*
 * Checks that operator actions are written to the audit trail with the right time, texts and
 * table, on both database kinds. A case sets the test clock or the operator name where it matters,
 * calls WriteToAuditTrail or AddSelecttoAuditTrail, and reads the table back through rows(). The
 * server keeps one audit table, while the local database has one per month, so table() picks the
 * name for the kind under test. Writes that cannot succeed are judged by the log lines in the
 * program folder.
 */
#include "KindDb.h"

#include "core/AuditTrail.h"
#include "core/Logger.h"
#include "platform/Clock.h"

namespace {

class AuditTrailTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override { KIND_DB_SETUP(folder, db, kind); }
    void TearDown() override
    {
        // The clock and the operator name are shared by the whole process; left as they are, they
        // would carry over into the next case.
        TestClock::Release();
        AuditUserName.clear();
    }
    // Any day of a month gives the same local table, so callers may pass the first of the month.
    QString table(const QDate &d) const { return GetParam() == DbKind::Server ? QStringLiteral("audit_trail") : AuditTableName(d); }
    // A failed select gives an empty list, the same as an empty table. The values are trimmed, so
    // blanks at the end of a text cannot be checked through this helper.
    QList<QStringList> rows(const QString &t)
    {
        QList<QStringList> out;
        if (!kind->exec(QStringLiteral("select * from ") + t + QStringLiteral(" order by ADate, ATime"), {}, true)) return out;
        for (kind->q.First(); !kind->q.Eof(); kind->q.Next()) {
            QStringList r;
            for (const char *c : {"ADate", "ATime", "ACode", "ADesc", "AUser"}) r << kind->q.FieldByName(QLatin1String(c)).AsString().trimmed();
            out << r;
        }
        return out;
    }

    // Members are destroyed in reverse order: kind goes first, while the database and folder it
    // was set up with still exist.
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
};

TEST_P(AuditTrailTest, RowHoldsOneClockReadingAndTheCutTexts)
{
    // The last second of March: the date, the time and the month table have to agree, and the 900
    // milliseconds are dropped rather than rounded up into April.
    TestClock::Set(QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59, 900)));
    AuditUserName = QStringLiteral("SUPERVISOR01");
    WriteToAuditTrail(db, QString(30, QLatin1Char('a')), QString(70, QLatin1Char('t')));
    // An apostrophe is stored, not a broken statement.
    WriteToAuditTrail(db, QStringLiteral("Timer: New"), QStringLiteral("O'Brien's door"));
    const QList<QStringList> r = rows(table(QDate(2024, 3, 1)));
    ASSERT_EQ(r.size(), 2) << folder.logLines().join('\n').toStdString();
    // The action is cut from 30 to 20 characters and the description from 70 to 50.
    EXPECT_EQ(r[0], (QStringList{"20240331", "235959", QString(20, 'a'), QString(50, 't'), "SUPERVISOR01"}));
    EXPECT_EQ(r[1][3], QStringLiteral("O'Brien's door"));
    if (GetParam() == DbKind::Local) {
        EXPECT_EQ(table(QDate(2024, 3, 1)), QStringLiteral("AUD2403"));
    }
}

TEST_P(AuditTrailTest, MonthTablesAreMadeOnceEach)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 5), QTime(8, 0)));
    WriteToAuditTrail(db, QStringLiteral("A"), QString());
    WriteToAuditTrail(db, QStringLiteral("B"), QString());
    // One second into April a local database needs a new table, while the second write in March
    // had to reuse the one already made.
    TestClock::Set(QDateTime(QDate(2024, 4, 1), QTime(0, 0, 1)));
    WriteToAuditTrail(db, QStringLiteral("C"), QString());
    if (GetParam() == DbKind::Local) {
        EXPECT_EQ(rows(QStringLiteral("AUD2403")).size(), 2);
        EXPECT_EQ(rows(QStringLiteral("AUD2404")).size(), 1);
    } else {
        EXPECT_EQ(rows(QStringLiteral("audit_trail")).size(), 3);
    }
    // Before any login the operator name is empty.
    EXPECT_TRUE(rows(table(QDate(2024, 4, 1))).last()[4].isEmpty());
}

TEST_P(AuditTrailTest, SelectedReadersAsTarget)
{
    WriteToAuditTrail(db, QStringLiteral("x"), QString()); // makes the month table
    // No reader exists yet, so the row holds just the leading text.
    AddSelecttoAuditTrail(db, QStringLiteral("Erase DB"), QStringLiteral("to selected: "));
    // The flag is stored as 'Y' or 'N' on the server and as 1 or 0 locally, so it is put into the
    // statement as a literal for the kind.
    const QString yes = GetParam() == DbKind::Server ? QStringLiteral("'Y'") : QStringLiteral("1");
    const QString no = GetParam() == DbKind::Server ? QStringLiteral("'N'") : QStringLiteral("0");
    // Inserted from 12 down to 1, so the ascending list expected below cannot come from the order
    // of insertion. Door07 is not selected and must be missing from it.
    for (int i = 12; i >= 1; --i)
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Selected) values (:t, ") + (i == 7 ? no : yes) + QLatin1Char(')'),
                               {{QStringLiteral("t"), QStringLiteral("Door%1").arg(i, 2, 10, QLatin1Char('0'))}}));
    AddSelecttoAuditTrail(db, QStringLiteral("Erase DB"), QStringLiteral("to selected: "));
    const QList<QStringList> r = rows(table(Date()));
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[1][3], QStringLiteral("to selected:")); // read back trimmed
    const QString whole = QStringLiteral("to selected: Door01,Door02,Door03,Door04,Door05,Door06,Door08,Door09,Door10,Door11,Door12");
    // The row keeps 50 characters and so ends in the middle of the sixth name, "Door05,Do", while
    // the log line keeps the whole list.
    EXPECT_EQ(r[2][3], whole.left(50));
    EXPECT_TRUE(folder.logLines().last().endsWith(QStringLiteral("_Info: [Erase DB,") + whole + QLatin1Char(']')));
}

TEST_P(AuditTrailTest, AFailingWriteIsLoggedAndSwallowed)
{
    // With the connection closed, the statements that follow fail.
    db.Database1.Close();
    WriteToAuditTrail(db, QStringLiteral("Anything"), QString());
    // The lost row is in the log with its statement; with local tables the month table was
    // tried first. Nothing escaped as an exception.
    const QString insert = QStringLiteral("insert into ") + table(Date());
    bool rowLogged = false, tableLogged = false, escaped = false;
    for (const QString &l : folder.logLines()) {
        // The three parts must stand in one log line, so that the lost entry can be read from it.
        rowLogged |= l.contains(QLatin1String("  <RunSQL> :")) && l.contains(insert, Qt::CaseInsensitive) && l.contains(QLatin1String("Anything"));
        tableLogged |= l.contains(QLatin1String("  <CreateAuditTable>"));
        escaped |= l.contains(QLatin1String("<Kmain.WritetoAuditTrail>"));
    }
    EXPECT_TRUE(rowLogged) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(tableLogged, GetParam() == DbKind::Local) << folder.logLines().join('\n').toStdString();
    EXPECT_FALSE(escaped);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AuditTrailTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace

// Template and special-card transfers against the unit simulator on a pseudo-terminal: the
// download of every template from the master unit, the install and removal on a door's IN
// and OUT units, special cards, the template store's files and the lists.

#include "EnrolFixture.h"

#include "devices/enrol/EnrolDevTable.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
// Drives whole transfers between the enrolment units object and a simulated unit, then checks both
// ends: what the simulator holds, and the files, lists and database rows left on this side. A
// transfer test fills a TEnrolSim, puts it behind a TSimPty, opens the engine on that, adds a door
// row where the case needs one, and then calls the units object. The template downloads wait until
// the parser's Mode is 'F', clear ListDone and wait for it to be set. The helper here reads the
// length at the front of a stored template record.
quint32 le32(const QByteArray &b)
{
    quint32 v = 0;
    // The first byte is the lowest: 2C 01 00 00 gives 0x2C + 0x01 * 256 = 300. Going through
    // quint8 first keeps a byte of 0x80 or more from being sign-extended where char is signed. The
    // caller must pass at least four bytes.
    for (int i = 0; i < 4; ++i) v |= quint32(quint8(b[i])) << (8 * i);
    return v;
}
} // namespace

using EnrolTransfer = EnrolKindTest;

// One UTP request for a card has to bring in all its fingers before the next card is asked for, so
// a card with two templates is followed by a card with one.
TEST_P(EnrolTransfer, DownloadAllFetchesEveryTemplateAndWaitsForTheExtraFinger)
{
    TEnrolSim sim;
    TEnrolSimUnit &u = sim.AddUnit(1);
    // 456 stands first and 123 twice, so the expected lists show that the IDs are sorted and
    // listed once each. The repeat becomes the extra finger entry 00012301: card 000123, finger
    // 01.
    u.Templates = {{456, tmpl(320, '\x33')}, {123, tmpl(300, '\x11')}, {123, tmpl(310, '\x22')}};
    // Declared after the simulator it points to, so it is destroyed before it.
    TSimPty pty(&sim);
    // A fatal failure inside a helper returns from that helper alone; this macro makes the test
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    addDoor(QStringLiteral("M1"), QStringLiteral("01"), QStringLiteral("Y"), QStringLiteral("N"), QString());
    bool secondFingerFirst = false;
    QList<quint32> asked;
    // Runs while the transfer is under way. By the time card 456 is requested, the file for finger
    // 1 of 000123 must already exist, which proves the order and not just the final result.
    sim.OnModule = [&](int, int code, quint32 user) {
        if (code != EnrolCmd::UTP) return;
        asked << user;
        if (user == 456) secondFingerFirst = QFile::exists(units->TemplateFile(QStringLiteral("000123"), 1));
    };
    units->PrepareQJ804(QLatin1Char('F'), QLatin1Char('U'));
    EXPECT_EQ(units->MasterTag, QStringLiteral("M1"));
    ASSERT_TRUE(waitFor([this] { return units->Parser.Mode == QLatin1Char('F'); }));
    // Cleared by hand so that the wait below can end through this download and not through a value
    // left from before.
    units->ListDone = false;
    ASSERT_TRUE(units->DownloadAll());
    ASSERT_TRUE(waitFor([this] { return units->ListDone; }, 400));
    EXPECT_EQ(units->UnitIdList, (QStringList{"000123", "000456"}));
    EXPECT_EQ(units->ExtraFingerList, QStringList{"00012301"});
    EXPECT_EQ(asked, (QList<quint32>{123, 456}));
    EXPECT_TRUE(secondFingerFirst);
    EXPECT_EQ(units->TemplateList, (QStringList{"000123", "000456"}));
    EXPECT_TRUE(units->CardDone);
    const struct {
        const char *card;
        int finger, length;
        char fill;
    } files[] = {{"000123", 0, 300, '\x11'}, {"000123", 1, 310, '\x22'}, {"000456", 0, 320, '\x33'}};
    for (const auto &f : files) {
        QFile file(units->TemplateFile(QLatin1String(f.card), f.finger));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray rec = file.readAll();
        // A stored record has a fixed size whatever the template length: four length bytes, the
        // template, then zeros. For the 300-byte template that is bytes 4 to 303, followed by 728
        // zeros.
        ASSERT_EQ(rec.size(), 1032);
        EXPECT_EQ(le32(rec), quint32(f.length));
        EXPECT_EQ(rec.mid(4, f.length), tmpl(f.length, f.fill));
        EXPECT_EQ(rec.mid(4 + f.length), QByteArray(1032 - 4 - f.length, '\0'));
    }
    // The finger number in the name keeps the second template of a card from overwriting the
    // first.
    EXPECT_TRUE(units->TemplateFile(QStringLiteral("000123"), 1).endsWith(QStringLiteral("templates/Q6_000123_1.tpl")));

    // Closing saves the list when asked and, asked again, adds the card holders.
    units->FormClose(false, false);
    // The list of template cards lives in a different place per database kind: rows marked 'T' in
    // QJList on a server, one card per line in TP.dat on a local station.
    if (server()) {
        EXPECT_TRUE(kind->exec(QStringLiteral("select * from QJList where E_Card='000456' and E_Data='T'"), {}, true));
    } else {
        EXPECT_EQ(fileLines(folder.file(QStringLiteral("TP.dat"))), (QStringList{"000123", "000456"}));
    }
    EXPECT_TRUE(kind->exec(QStringLiteral("select * from cards where card_number='000123' and name='Staff000123'"), {}, true));
    EXPECT_TRUE(drv.Connected());
}

// Replies whose header holds 0x0A: every reply of unit 10 (its number), and the UTP reply of
// an 84-byte template on unit 1 (its check). Each download is read whole.
class EnrolFrameEnd : public EnrolKindTest {
protected:
    // Downloads one template made up of 0x0A bytes and compares the stored copy. A parser that
    // ended a frame at the first 0x0A, and not by position and length, would store too little or
    // nothing. The unit is passed twice because the simulator takes a number and the door row
    // takes text.
    void downloadFrom(int unit, const QString &unitText, int length)
    {
        TEnrolSim sim;
        TEnrolSimUnit &u = sim.AddUnit(unit);
        u.Templates = {{123, tmpl(length, '\x0A')}};
        TSimPty pty(&sim);
        ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
        addDoor(QStringLiteral("M1"), unitText, QStringLiteral("Y"), QStringLiteral("N"), QString());
        units->PrepareQJ804(QLatin1Char('F'), QLatin1Char('U'));
        ASSERT_TRUE(waitFor([this] { return units->Parser.Mode == QLatin1Char('F'); }));
        units->ListDone = false;
        ASSERT_TRUE(units->DownloadAll());
        ASSERT_TRUE(waitFor([this] { return units->ListDone; }, 400));
        EXPECT_EQ(units->TemplateList, QStringList{"000123"});
        QFile file(units->TemplateFile(QStringLiteral("000123"), 0));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray rec = file.readAll();
        EXPECT_EQ(le32(rec), quint32(length));
        EXPECT_EQ(rec.mid(4, length), tmpl(length, '\x0A'));
    }
};

// Unit 10 is the byte 0x0A, while the length 300 is 0x012C, so in the header it is the unit number
// that brings the frame end byte in.
TEST_P(EnrolFrameEnd, EveryReplyOfUnitTen) { downloadFrom(10, QStringLiteral("10"), 300); }
TEST_P(EnrolFrameEnd, ATemplateWhoseReplyCheckIsTheFrameEndByte) { downloadFrom(1, QStringLiteral("01"), 84); }

// Two replies are allowed: one goes to the ID list and one to card 123. The request for 456 stays
// unanswered, so the batch must keep what it has without reporting itself done.
TEST_P(EnrolTransfer, AUnitThatStopsAnsweringMidBatchStallsTheBatchAndTheLineComesBack)
{
    TEnrolSim sim;
    TEnrolSimUnit &u = sim.AddUnit(1);
    u.Templates = {{123, tmpl(300, '\x11')}, {456, tmpl(300, '\x22')}};
    u.ModuleRepliesLeft = 2; // the ID list and the first user
    TSimPty pty(&sim);
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    units->PrepareQJ804(QLatin1Char('F'), QLatin1Char('S'));
    ASSERT_TRUE(waitFor([this] { return units->Parser.Mode == QLatin1Char('F'); }));
    units->ListDone = false;
    units->DownloadAll();
    // The result is ignored because running out of time is the expected outcome; the next line
    // checks the flag itself.
    waitFor([this] { return units->ListDone; }, 60);
    EXPECT_FALSE(units->ListDone);
    EXPECT_EQ(units->TemplateList, QStringList{"000123"});
    units->ExitQJ804(QLatin1Char('N'));
    EXPECT_TRUE(drv.Connected());
}

// Both simulated units share one pty, so reaching the second one proves that the IN unit's link
// was used for it.
TEST_P(EnrolTransfer, InstallingACardGoesToTheInUnitThenTheOutUnitOnTheSameLink)
{
    TEnrolSim sim;
    TEnrolSimUnit &in = sim.AddUnit(1);
    TEnrolSimUnit &out = sim.AddUnit(2);
    TSimPty pty(&sim);
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    // OutRdr "Y" and a blank OUT address: the OUT unit is reached on the IN unit's link.
    addDoor(QStringLiteral("D1"), QStringLiteral("01"), QStringLiteral("N"), QStringLiteral("Y"), QStringLiteral("02"));
    // The install reads its templates from the store, so both fingers have to be written before
    // AddDelTemplate is called.
    ASSERT_TRUE(units->WriteTemplate(QStringLiteral("000123"), 0, tmpl(400, '\x41')));
    ASSERT_TRUE(units->WriteTemplate(QStringLiteral("000123"), 1, tmpl(200, '\x42')));
    EXPECT_TRUE(units->AddDelTemplate(QLatin1Char('A'), QStringLiteral("D1"), QStringLiteral("000123")));
    // Both units must hold the same two templates in finger order, and be left in mode 'C' when
    // the install is over.
    for (TEnrolSimUnit *unit : {&in, &out}) {
        ASSERT_EQ(unit->Templates.size(), 2);
        EXPECT_EQ(unit->Templates[0], (QPair<quint32, QByteArray>{123, tmpl(400, '\x41')}));
        EXPECT_EQ(unit->Templates[1], (QPair<quint32, QByteArray>{123, tmpl(200, '\x42')}));
        EXPECT_EQ(unit->Mode, 'C');
    }
    // The order of the lines matters: both fingers go to the IN unit before the first one goes to
    // the OUT unit.
    EXPECT_EQ(progress.Lines, (QStringList{"IN: Template (0) 000123 Uploaded.", "IN: Template (1) 000123 Uploaded.",
                                     "OUT: Template (0) 000123 Uploaded.", "OUT: Template (1) 000123 Uploaded."}));
    EXPECT_TRUE(drv.Connected());
    EXPECT_FALSE(units->SerialOpen());

    progress.Lines.clear();
    // Removal works per card and not per finger, so two stored templates give a single line for
    // each unit.
    EXPECT_TRUE(units->AddDelTemplate(QLatin1Char('D'), QStringLiteral("D1"), QStringLiteral("000123")));
    EXPECT_TRUE(in.Templates.isEmpty());
    EXPECT_TRUE(out.Templates.isEmpty());
    EXPECT_EQ(progress.Lines, (QStringList{"IN: Template 000123 Removed.", "OUT: Template 000123 Removed."}));

    // 'R' takes no card. The template of user 9, unrelated to the card used above, must go too,
    // through a single RAP command.
    in.Templates = {{9, tmpl(10, 'x')}};
    EXPECT_TRUE(units->AddDelTemplate(QLatin1Char('R'), QStringLiteral("D1"), QString()));
    EXPECT_TRUE(in.Templates.isEmpty());
    EXPECT_EQ(in.Codes.count(EnrolCmd::RAP), 1);
    EXPECT_TRUE(drv.Connected());
    // A door without a row is no enrolment door.
    EXPECT_FALSE(units->AddDelTemplate(QLatin1Char('A'), QStringLiteral("NOPE"), QStringLiteral("000123")));
}

// Membership in SpecialList decides the path: the card is installed with the unit letter 'I' and
// no module command is sent.
TEST_P(EnrolTransfer, ASpecialCardIsAddedAsSpecialCardWithoutATemplate)
{
    TEnrolSim sim;
    TEnrolSimUnit &in = sim.AddUnit(1);
    TSimPty pty(&sim);
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    addDoor(QStringLiteral("D1"), QStringLiteral("01"), QStringLiteral("N"), QStringLiteral("N"), QString());
    units->SpecialList = {QStringLiteral("777777")};
    // A template is stored for the same card on purpose. Without it, an empty Codes list could
    // just mean that there was nothing to send.
    ASSERT_TRUE(units->WriteTemplate(QStringLiteral("777777"), 0, tmpl(100, 'q')));
    EXPECT_TRUE(units->AddDelTemplate(QLatin1Char('A'), QStringLiteral("D1"), QStringLiteral("777777")));
    EXPECT_EQ(in.SpecialCards, QList<quint32>{777777});
    EXPECT_TRUE(in.Codes.isEmpty());
    EXPECT_TRUE(in.Letters.contains('I'));
    EXPECT_EQ(progress.Lines, QStringList{"IN: Special Card 777777 Installed."});
    EXPECT_TRUE(units->AddDelTemplate(QLatin1Char('D'), QStringLiteral("D1"), QStringLiteral("777777")));
    EXPECT_TRUE(in.SpecialCards.isEmpty());
    EXPECT_TRUE(drv.Connected());
}

// Two kinds of bad file are covered, a wrong file size and a wrong announced length, as well as a
// template too long to be written.
TEST_P(EnrolTransfer, TemplateFilesOfTheWrongSizeAreRefused)
{
    TEnrolSim sim;
    TEnrolSimUnit &in = sim.AddUnit(1);
    TSimPty pty(&sim);
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    addDoor(QStringLiteral("D1"), QStringLiteral("01"), QStringLiteral("N"), QStringLiteral("N"), QString());
    QDir().mkpath(folder.file(QStringLiteral("templates")));
    folder.write(QStringLiteral("templates/Q6_000321.tpl"), QByteArray(1000, '\x01'));
    QByteArray tooLong(1032, '\0');
    tooLong[0] = char(0x00);
    // Read lowest byte first, 00 04 00 00 is 0x0400 = 1024. The file has the right 1032 bytes and
    // 1024 would fit behind the length field, so it is the length limit that refuses it.
    tooLong[1] = char(0x04); // 1024 bytes announced
    folder.write(QStringLiteral("templates/Q6_000322.tpl"), tooLong);
    QByteArray t;
    EXPECT_FALSE(units->ReadTemplate(QStringLiteral("000321"), 0, t));
    EXPECT_FALSE(units->ReadTemplate(QStringLiteral("000322"), 0, t));
    // The refusal must come before any DTP command reaches the unit, and the line must still come
    // back afterwards.
    EXPECT_FALSE(units->AddDelTemplate(QLatin1Char('A'), QStringLiteral("D1"), QStringLiteral("000321")));
    EXPECT_EQ(progress.Lines, QStringList{"000321: no template."});
    EXPECT_FALSE(in.Codes.contains(EnrolCmd::DTP));
    EXPECT_TRUE(drv.Connected());
    EXPECT_FALSE(units->WriteTemplate(QStringLiteral("000323"), 0, tmpl(1024, 'x')));
    // A name that is not a card does not leave the folder.
    EXPECT_TRUE(units->TemplateFile(QStringLiteral("../x"), 0).isEmpty());
}

TEST_P(EnrolTransfer, TheUserIdBoxTakesOneTo999999)
{
    // A null id marks text that must be refused. 0 and 1000000 lie just outside the two ends of
    // the range; accepted numbers are padded to six digits, so "1" becomes 000001.
    const struct {
        const char *text, *id;
    } cases[] = {{"123", "000123"}, {"999999", "999999"}, {"1", "000001"}, {"0", nullptr}, {"1000000", nullptr}, {"abc", nullptr}, {"", nullptr}, {"-5", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Messages pile up across the rounds, so the list is emptied for the comparison below to
        // see just one.
        Shown.clear();
        QString id;
        EXPECT_EQ(units->CheckUserId(QLatin1String(c.text), id), c.id != nullptr);
        if (c.id) EXPECT_EQ(id, QLatin1String(c.id));
        else EXPECT_EQ(Shown, QStringList{"Invalid User ID."});
    }
    EXPECT_FALSE(units->DownloadOne(QStringLiteral("1000000")));
}

// The two database kinds part ways here: a server takes the received list at once, a local station
// holds it back until SettleReceivedSpecial has asked.
TEST_P(EnrolTransfer, SpecialCardsAreReadFromTheUnitAndKept)
{
    TEnrolSim sim;
    TEnrolSimUnit &u = sim.AddUnit(1);
    u.SpecialCards = {777777, 42};
    TSimPty pty(&sim);
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    units->SpecialList = {QStringLiteral("111111")};
    Answers = {0}; // "Replacing Special Cards ?" Yes
    units->PrepareQJ804(QLatin1Char('F'), QLatin1Char('S'));
    ASSERT_TRUE(waitFor([this] { return units->Parser.Mode == QLatin1Char('F'); }));
    EXPECT_TRUE(units->DownloadAllSpecialCards());
    // A single station asks before replacing the list it holds, and not while the unit talks.
    EXPECT_EQ(units->SpecialAwaitsAnswer, !server());
    if (!server()) {
        EXPECT_EQ(units->SpecialList, QStringList{"111111"});
        EXPECT_TRUE(units->SettleReceivedSpecial());
    }
    // Nothing is waiting any more, so a further call reports false: on a local station the list
    // was settled just above, on a server it never waited.
    EXPECT_FALSE(units->SettleReceivedSpecial());
    EXPECT_EQ(units->SpecialList, (QStringList{"000042", "777777"}));
    EXPECT_TRUE(units->SpecialChanged);
    EXPECT_TRUE(memoHas("> Special Cards Uploaded:"));
    // Back to module mode at the end.
    EXPECT_TRUE(waitFor([this] { return units->Parser.Mode == QLatin1Char('F'); }));
    EXPECT_EQ(u.Mode, 'F');
    // Special cards share the QJList table with the template cards and are told apart by 'S' in
    // E_Data; a local station keeps them in SC.dat.
    if (server()) EXPECT_TRUE(kind->exec(QStringLiteral("select * from QJList where E_Card='777777' and E_Data='S'"), {}, true));
    else EXPECT_EQ(fileLines(folder.file(QStringLiteral("SC.dat"))), (QStringList{"000042", "777777"}));
    // A unit without special cards says so; the reply's check characters are no card.
    u.SpecialCards.clear();
    // An empty list is a valid answer, so the download still counts as successful.
    EXPECT_TRUE(units->DownloadAllSpecialCards());
    EXPECT_TRUE(memoHas("   No Special Card Defined."));
    units->ExitQJ804(QLatin1Char('N'));
    EXPECT_TRUE(drv.Connected());
}

TEST_P(EnrolTransfer, AUnitReplyWithTwoCardsAndTwoCheckCharactersHasTwoEntries)
{
    units->SpecialList.clear();
    // After the U come 14 characters: 01E240 is hex for 123456, 00002A is 42, and 7F is left over.
    // Taking entries of six characters gives two cards; the two remaining characters are too few
    // for a third.
    const QByteArray frame = QByteArray("\xB5\xC2", 2) + "01U" + "01E240" + "00002A" + "7F";
    units->SpecialListStep(frame);
    EXPECT_EQ(units->SpecialList, (QStringList{"000042", "123456"}));
    EXPECT_TRUE(units->SpecialReceived);
}

// The rows of the door table are derived from rdrmain, so a sync both adds readers and removes
// doors that have none.
TEST_P(EnrolTransfer, TheDoorTableFollowsTheReadersAndBindsItsValues)
{
    for (const char *tag : {"R1", "R2"})
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point) values (:t, 'OV5500', '1')"),
                               {{QStringLiteral("t"), QLatin1String(tag)}}));
    // This door has no reader in rdrmain and must be gone after the sync, which leaves R1 and R2.
    addDoor(QStringLiteral("GONE"), QStringLiteral("01"), QStringLiteral("N"), QStringLiteral("N"), QString());
    ASSERT_TRUE(SyncQJDev(db));
    QList<TQJDevRow> rows = LoadQJDev(db);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Tag, QStringLiteral("R1"));
    EXPECT_EQ(rows[0].InAsMaster, QStringLiteral("N"));
    TQJDevRow r = rows[1];
    r.InRdr = QStringLiteral("Y");
    r.InAsMaster = QStringLiteral("Y");
    r.InUnitNo = QStringLiteral("07");
    // Quotes inside the value must be stored as plain text and must not change which row is
    // updated; the blanks at both ends are trimmed. Row 0 keeping its empty address shows that the
    // update hit one row.
    r.InIPAddr = QStringLiteral(" 10.0.0.9' or '1'='1 ");
    ASSERT_TRUE(SaveQJDevRow(db, r));
    rows = LoadQJDev(db);
    EXPECT_EQ(rows[1].InIPAddr, QStringLiteral("10.0.0.9' or '1'='1"));
    EXPECT_EQ(rows[1].InUnitNo, QStringLiteral("07"));
    EXPECT_EQ(rows[0].InIPAddr, QString());
    // Synced again: nothing doubles.
    ASSERT_TRUE(SyncQJDev(db));
    EXPECT_EQ(LoadQJDev(db).size(), 2);
    // The master is found through the InAsMaster mark saved above, and its unit number is taken
    // from the same row.
    EXPECT_TRUE(units->LoadMaster());
    EXPECT_EQ(units->MasterTag, QStringLiteral("R2"));
    EXPECT_EQ(units->Unit, QStringLiteral("07"));
}

// Runs each test once per database kind. EnrolFrameEnd is a suite of its own and needs its own
// line, or its tests would not run.
INSTANTIATE_TEST_SUITE_P(Kinds, EnrolTransfer, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, EnrolFrameEnd, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

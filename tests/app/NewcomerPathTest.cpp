// The way a newcomer goes from a fresh clone to a stored transaction, taken from the README
// itself: a first start in an empty program folder, the reader added with the README's
// statement, polling turned on in the settings file the README names, the simulated
// controller it starts, and a second start whose Transaction Panel (F2) shows the records.

#include "LoggedInForm.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "app/ProgramEntry.h"
#include "app/StationForms.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "reports/plug/LocationReportsPlug.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

#include <memory>
#include <vector>

namespace newcomer_path_test {

QString readme()
{
    QFile f(QStringLiteral(STATION_SOURCE_DIR "/README.md"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The rows of every visible table of the windows the station shows that name the reader.
int rowsNaming(const QString &reader)
{
    int n = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QTableWidget *grid : top->findChildren<QTableWidget *>()) {
            if (!grid->isVisible()) continue;
            for (int r = 0; r < grid->rowCount(); ++r)
                for (int c = 0; c < grid->columnCount(); ++c)
                    if (grid->item(r, c) && grid->item(r, c)->text().trimmed() == reader) {
                        ++n;
                        break;
                    }
        }
    return n;
}

class NewcomerPath : public ::testing::Test {
protected:
    void TearDown() override
    {
        forms.clear();
        if (form) form->FreeThemUp();
        form.reset();
    }
    // The program's start: the main form, the windows that live from the start, then the
    // main window shown and its role start.
    void start()
    {
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")})) << folder.logLines().join('\n').toStdString();
        for (const QString &name : StartupFormsBeforeSplash()) forms.push_back(CreateStartupForm(name, *form));
        if (!IniCfg.Options.NewOnlineGrid) forms.push_back(MakeTransMonitorForm(form->Plug()));
        for (const QString &name : StartupFormsAfterSplash()) forms.push_back(CreateStartupForm(name, *form));
        form->show();
        form->ShowStart();
        ASSERT_FALSE(form->ExitRequested()) << Shown.join('|').toStdString();
    }
    // A key pressed on the main window as the window system delivers it.
    void press(Qt::Key key)
    {
        form->activateWindow();
        if (!PumpUntil([this] { return QApplication::activeWindow() == form.get(); }, 1000)) QApplication::setActiveWindow(form.get());
        QTest::keyClick(form->windowHandle(), key);
        QCoreApplication::processEvents();
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<LoggedInForm> form;
    std::vector<std::unique_ptr<QWidget>> forms;
    QStringList Shown;
};

TEST_F(NewcomerPath, TheReadmesReaderReachesTheTransactionPanel)
{
    MsgBox::SetResponder([this](const MsgBox::Request &r) {
        Shown << r.text;
        return 0;
    });
    const QString text = readme();
    ASSERT_FALSE(text.isEmpty());
    const QRegularExpressionMatch insert =
        QRegularExpression(QStringLiteral("sqlite3 station-home/station\\.db \"([^\"]+)\"")).match(text);
    ASSERT_TRUE(insert.hasMatch()) << "the README adds a reader";
    const QRegularExpressionMatch sim =
        QRegularExpression(QStringLiteral("build-release/ctrlsim --tcp (\\d+) --records (\\d+) (\\d+):(\\w+)")).match(text);
    ASSERT_TRUE(sim.hasMatch()) << "the README starts a simulated controller";
    ASSERT_TRUE(QRegularExpression(QStringLiteral("station-home/Zarvwin\\.ini`, section `\\[Comm Setting\\]`, set\\s+`OnLine=1`"))
                    .match(text)
                    .hasMatch())
        << "the README turns polling on";

    // 1. The first start makes the program folder's settings file and database; the exit
    //    (F9, confirmed) writes the settings file.
    ASSERT_NO_FATAL_FAILURE(start());
    press(Qt::Key_F9);
    ASSERT_TRUE(PumpUntil([this] { return !form->isVisible(); }, 30000)) << "the station closed";
    forms.clear();
    form.reset();
    ASSERT_TRUE(QFile::exists(folder.file(QStringLiteral("station.db"))));
    QString ini = QString::fromLatin1(folder.read(QStringLiteral("Zarvwin.ini")));
    ASSERT_TRUE(ini.contains(QStringLiteral("OnLine=0"))) << ini.toStdString();

    // 2. The reader, as the README's statement adds it, at the simulator's address.
    TSimBus bus;
    TSimTcp tcp{&bus};
    ASSERT_TRUE(tcp.IsListening());
    const QString statement = insert.captured(1).replace(QLatin1Char(':') + sim.captured(1) + QLatin1Char('\''),
                                                         QLatin1Char(':') + QString::number(tcp.Port()) + QLatin1Char('\''));
    ASSERT_NE(statement, insert.captured(1)) << "the reader's address names the simulator's port";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newcomer"));
        db.setDatabaseName(folder.file(QStringLiteral("station.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(statement)) << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newcomer"));

    // 3. Polling on in the settings file.
    ini.replace(QStringLiteral("OnLine=0"), QStringLiteral("OnLine=1"));
    folder.write(QStringLiteral("Zarvwin.ini"), ini.toLatin1());

    // 4. The controller with its stored records.
    TSimController &controller = bus.AddController(sim.captured(3).toInt(), sim.captured(4));
    const int records = sim.captured(2).toInt();
    for (int i = 1; i <= records; ++i)
        controller.AddRecord(TSimController::MakeRecord(Now(), QByteArray::number(100000 + i), '0'));

    // 5. The second start polls it; the Transaction Panel shows every record.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(ScanningOn);
    press(Qt::Key_F2);
    EXPECT_TRUE(PumpUntil([&] { return rowsNaming(QStringLiteral("DOOR1")) >= records; }, 60000))
        << rowsNaming(QStringLiteral("DOOR1")) << " rows shown\n"
        << folder.logLines().filter(QRegularExpression(QStringLiteral("^(?!.*(Poll - OK|Scan DOOR1))"))).join('\n').toStdString();
    EXPECT_TRUE(PumpUntil([&] { return controller.PendingRecords() + controller.OutstandingRecords() == 0; }, 10000))
        << "every record was taken and acknowledged";
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

} // namespace newcomer_path_test

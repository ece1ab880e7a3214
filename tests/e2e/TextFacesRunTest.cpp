// The built program's web face with names of many scripts: the card list says it is UTF-8
// and shows the stored names as they are, and a card form posted as a browser posts it
// (percent-escaped UTF-8) stores the name typed, read back from the data file itself.

#include "TestPorts.h"
#include "StationProcess.h"

#include "WebPeer.h"

#include "core/Globals.h"

#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUrl>
#include <QUuid>
#include <csignal>

namespace {

// Starts the built program on a data file filled in-process and drives its web pages over one
// socket to check that names survive in both directions. Names put in by SQL must show on the card
// list, and names posted in a card form must come back in the reply and stand unchanged in the
// data file. The ini file, operator password and cards are written before the program starts, and
// the login token taken afterwards goes into every later request.
class TextFacesRun : public StationProcessTest {
protected:
    static quint16 freeWebPort()
    {
        return FreeTestPort();
    }
    // The name of the holder with this staff number, read from the data file.
    QString storedName(const QString &staff) const
    {
        // A fresh connection name for each call, since Qt replaces an existing connection when its
        // name is added again.
        const QString connection = QStringLiteral("names_") + QUuid::createUuid().toString(QUuid::Id128);
        // Stays as the result when the file can't be opened or no row matches, so a missing card
        // differs from one with an empty name.
        QString name = QStringLiteral("<none>");
        {
            // The inner block destroys the query and the database handle before removeDatabase,
            // which otherwise warns that the connection is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(folder.file("station.db"));
            // Reads without write access, and waits up to 5 seconds if the running program holds a
            // lock on the file.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("select name from cards where staff_number=:s"));
                q.bindValue(QStringLiteral(":s"), staff);
                if (q.exec() && q.next()) name = q.value(0).toString().trimmed();
            }
        }
        QSqlDatabase::removeDatabase(connection);
        return name;
    }
};

TEST_F(TextFacesRun, TheCardPagesOfTheProgramKeepNamesOfEveryScript)
{
    const quint16 webPort = freeWebPort();
    ASSERT_NE(webPort, 0);
    folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Web Server]\r\nWebEnabled=1\r\nWebControl=1\r\nIPPort=" + QByteArray::number(webPort) + "\r\n");
    const QStringList stored{QStringLiteral("张伟明"), QStringLiteral("محمد بن علي"), QStringLiteral("สมชาย ใจดี"), QStringLiteral("José Müller")};
    const QStringList typed{QStringLiteral("王小红"), QStringLiteral("Zoë 😀 O'Hara"), QStringLiteral("<script>x</script>")};
    const QString op = QString::fromLatin1(DefaultOperatorID);
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    ASSERT_TRUE(form->RunSQL(QStringLiteral("update sysopr set Password=:p where UserID=:u"), {{"p", QStringLiteral("web-pw7")}, {"u", op}}, false));
    // The first holder gets staff number P0 and card number 000500, padded to six digits.
    for (qsizetype i = 0; i < stored.size(); ++i)
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values (:s, :c, :n, 'Acc All')"),
                                 {{"s", QStringLiteral("P%1").arg(i)}, {"c", QStringLiteral("%1").arg(500 + i, 6, 10, QLatin1Char('0'))}, {"n", stored.at(i)}},
                                 false));
    StartProgram({HiddenLaunchToken(op)});
    // Logging in has to wait for this log line, because the web port is served by the separate
    // process.
    ASSERT_TRUE(PumpUntil([this] { return logText().contains(QLatin1String("WebStart.")); }, 90000)) << log();
    const QByteArray token = WebLogIn(webPort, DefaultOperatorID, QStringLiteral("web-pw7"));
    ASSERT_FALSE(token.isEmpty()) << log();

    WebPeer web(webPort);
    ASSERT_TRUE(web.Connected());
    const QByteArray list = web.Ask("GET /cardlist2?" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(list.contains("\r\nContent-Type: text/html; charset=UTF-8\r\n")) << list.left(400).toStdString();
    EXPECT_TRUE(list.contains("charset=utf-8\"/>"));
    const QString page = QString::fromUtf8(list);
    for (const QString &name : stored) EXPECT_TRUE(page.contains(name)) << name.toStdString();

    // The form as a browser of a UTF-8 page posts it.
    for (qsizetype i = 0; i < typed.size(); ++i) {
        // Only the name is encoded here; the other values are written already escaped, so Acc+All
        // stands for "Acc All" and 01%2F01%2F2024 for 01/01/2024.
        const QByteArray body = "stf=W" + QByteArray::number(i) + "&crd=" + QByteArray::number(600 + i) + "&nam=" +
                                QUrl::toPercentEncoding(typed.at(i)) + "&dpt=&pos=&acc=Acc+All&fac=No+Acc&sdt=01%2F01%2F2024&edt=31%2F12%2F2030";
        const QString reply = QString::fromUtf8(web.Ask(PostTo("updcard?" + token, body)));
        // toHtmlEscaped leaves an apostrophe alone, so O'Hara is accepted either plain or as
        // &#39;.
        EXPECT_TRUE(reply.contains(typed.at(i).toHtmlEscaped()) || reply.contains(QString(typed.at(i)).replace(QLatin1Char('\''), QStringLiteral("&#39;"))))
            << typed.at(i).toStdString();
        EXPECT_FALSE(reply.contains(QStringLiteral("<script>x")));
        // The file must hold the typed text itself, not its percent-escaped or HTML-escaped form.
        EXPECT_EQ(storedName(QStringLiteral("W%1").arg(i)), typed.at(i));
    }
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000)) << log();
}

} // namespace

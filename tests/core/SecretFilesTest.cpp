// Files that hold database credentials stay private, and no password reaches the log.
#include "TestSupport.h"

#include "core/DBLoginFile.h"
#include "core/Globals.h"
#include "core/StationDb.h"
#include "platform/MessageBox.h"

#include <QFile>
#include <QTcpServer>

// Checks with real files in a temporary program folder that database credentials stay private. The
// first test writes a login file, reads its permissions, then loosens them and counts the warnings
// in the log. The second points the station at a dead port with one password in the description
// file and another in the login file, then searches the log and the message boxes for both. It
// changes global settings, so it saves them first and puts them back last.
TEST(SecretFiles, LoginFileIsWrittenForItsOwnerOnly)
{
    TempProgramFolder folder;
    const QString file = folder.file(QStringLiteral("ZarvPro.tab"));
    ASSERT_TRUE(WriteDBLogin(QStringLiteral("station"), QStringLiteral("pw"), file));
    const QFile::Permissions p = QFile::permissions(file);
    EXPECT_TRUE(p & QFile::ReadOwner);
    EXPECT_FALSE(p & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    EXPECT_FALSE(WarnIfReadableByOthers(file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_TRUE(WarnIfReadableByOthers(file));
    EXPECT_TRUE(WarnIfReadableByOthers(file)); // still exposed, but the log says it once
    const QStringList warnings = folder.logLines().filter(QStringLiteral("<Secrets>"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QLatin1String("chmod 600"))) << warnings[0].toStdString();
}

TEST(SecretFiles, AFailedConnectionLogsNoPassword)
{
    TempProgramFolder folder;
    const bool net = NetEdition, std = StdEdition;
    const QString alias = DBAliasName;
    QTcpServer probe;
    // Listening without a port number lets the system pick a free one. Closing the probe then
    // leaves a port that should refuse the connection.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close(); // nothing listens there now
    folder.write(QStringLiteral("ZarvPro.dbc"),
                 QStringLiteral("ConnInfo=host=127.0.0.1 port=%1 dbname=x password=DbcSecret77 connect_timeout=2\n").arg(port).toUtf8());
    QFile::setPermissions(folder.file(QStringLiteral("ZarvPro.dbc")), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    ASSERT_TRUE(WriteDBLogin(QStringLiteral("station"), QStringLiteral("TabSecret88"), folder.file(QStringLiteral("ZarvPro.tab"))));
    NetEdition = true;
    StdEdition = false;
    DBAliasName = QStringLiteral("ZarvPro");
    // Answers each message box from code, so a failed connection does not wait for a person.
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    {
        StationDb db;
        EXPECT_FALSE(db.SQLDB_Connect(true));
    }
    const QString log = folder.logLines().join('\n');
    EXPECT_TRUE(log.contains(QLatin1String("DB:"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("DbcSecret77"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("TabSecret88"))) << log.toStdString();
    // The description file with a password is readable by others: the station says so.
    EXPECT_TRUE(log.contains(QLatin1String("<Secrets>"))) << log.toStdString();
    // The failure may also be told in a message box, so those texts must be free of both passwords
    // too.
    for (const MsgBox::Request &r : MsgBox::TakeShown()) {
        EXPECT_FALSE(r.text.contains(QLatin1String("DbcSecret77")));
        EXPECT_FALSE(r.text.contains(QLatin1String("TabSecret88")));
    }
    MsgBox::SetResponder(nullptr);
    NetEdition = net;
    StdEdition = std;
    DBAliasName = alias;
}

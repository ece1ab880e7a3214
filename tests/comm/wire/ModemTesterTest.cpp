/*
 * Checks how modem replies are split into lines, port names are read and commands are built, then
 * runs a TModemTester against a pseudo-terminal. The test maps a COM number to the terminal's path
 * before ChoosePort opens it. Everything shares one thread: the fake modem answers only while
 * PumpUntil runs events, and the reply comes back through OnLines.
 */
#include "TestSupport.h"

#include "comm/wire/ModemTester.h"
#include "core/ServiceConsole.h"
#include "platform/SerialPortNames.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A modem on the far end of a pseudo-terminal: echoes each command and answers "OK".
class FakeModem {
public:
    FakeModem()
    {
        char name[256] = {};
        // On failure path_ stays empty and no notifier is made; the test checks path() before
        // going on.
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        termios t{};
        tcgetattr(slave_, &t);
        // A terminal's default settings would echo the modem's answers back to it as input and
        // turn CR into LF.
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        path_ = QString::fromLocal8Bit(name);
        // The read loop in onReadable ends when a read finds nothing; a blocking read would stop
        // the tester too.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, [this] { onReadable(); });
    }
    ~FakeModem()
    {
        delete notifier_;
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    QString path() const { return path_; }
    // A short write fails the test but returns only from here, so the caller runs on.
    void write(const QByteArray &b) { ASSERT_EQ(::write(master_, b.constData(), size_t(b.size())), b.size()); }
    QByteArray received;
    QByteArray answer = "\r\nOK\r\n";

private:
    void onReadable()
    {
        char buf[256];
        ssize_t n;
        while ((n = ::read(master_, buf, sizeof buf)) > 0) {
            received.append(buf, n);
            // Bytes after the last CR wait in received for the next read. "AT\r" is answered with
            // "AT\r\r\nOK\r\n".
            while (received.contains('\r')) {
                const qsizetype cr = received.indexOf('\r');
                commands_ << received.left(cr);
                received.remove(0, cr + 1);
                write(commands_.last() + "\r" + answer);
            }
        }
    }
    // Holding the slave open keeps the master from reading a hang-up while the tester has the port
    // closed.
    int master_ = -1, slave_ = -1;
    QString path_;
    QSocketNotifier *notifier_ = nullptr;
    QList<QByteArray> commands_;
};

TEST(ModemLines, RepliesPortNumbersAndCommands)
{
    EXPECT_EQ(ModemReplyLines("OK\r\n"), QStringList{QStringLiteral("OK")});
    // Only CR LF together ends a line, so the first CR stays as <0D>.
    EXPECT_EQ(ModemReplyLines("AT\r\r\nOK\r\n"), (QStringList{QStringLiteral("AT<0D>"), QStringLiteral("OK")}));
    EXPECT_EQ(ModemReplyLines("CONNECT\n2400"), QStringList{QStringLiteral("CONNECT<0A>2400")});
    // The explicit length keeps the zero byte, which would otherwise end the string.
    EXPECT_EQ(ModemReplyLines(QByteArray("\x00\x1f", 2)), QStringList{QStringLiteral("<00><1F>")});
    EXPECT_TRUE(ModemReplyLines("").isEmpty());
    // Numbers outside 1 to 32 and names of another form give port 1.
    const struct { const char *name; int port; } ports[] = {{"COM1", 1}, {"COM32", 32}, {"COM33", 1}, {"COM0", 1}, {"ttyUSB0", 1}, {"COM7", 7}};
    for (const auto &p : ports) EXPECT_EQ(ModemPortNumber(QLatin1String(p.name)), p.port) << p.name;
    EXPECT_EQ(ModemCommandBytes(QStringLiteral("atdt123"), true), QByteArray("ATDT123\r"));
    EXPECT_EQ(ModemCommandBytes(QStringLiteral("atdt123"), false), QByteArray("atdt123\r"));
}

TEST(ModemTester, TalksToAModemOnAPseudoTerminalChosenAsCom33)
{
    FakeModem modem;
    ASSERT_FALSE(modem.path().isEmpty());
    SetComPortPath(1, modem.path());
    TModemTester tester;
    QStringList memo;
    tester.OnLines = [&](const QStringList &lines) { memo << lines; };
    QString error;
    // A number beyond COM32 opens COM1.
    ASSERT_TRUE(tester.ChoosePort(QStringLiteral("COM33"), error)) << error.toStdString();
    // Port() counts from zero: COM33 falls back to COM1, which reads as 0.
    EXPECT_EQ(tester.MTCom.Port(), 0);
    EXPECT_EQ(tester.MTCom.BaudRate(), br2400);
    ASSERT_TRUE(tester.Send(QStringLiteral("at"), true, error)) << error.toStdString();
    ASSERT_TRUE(PumpUntil([&] { return memo.contains(QStringLiteral("OK")); }, 3000)) << memo.join('|').toStdString();
    EXPECT_TRUE(memo.join(QString()).startsWith(QStringLiteral("AT")));

    memo.clear();
    modem.write("RING\n");
    ASSERT_TRUE(PumpUntil([&] { return !memo.isEmpty(); }, 3000));
    // Text without CR LF is still delivered; joining allows for it arriving in pieces.
    EXPECT_EQ(memo.join(QString()), QStringLiteral("RING<0A>"));
    tester.Close();
    EXPECT_FALSE(tester.Send(QStringLiteral("AT"), true, error));
    SetComPortPath(1, QString());
}

TEST(ModemTester, APortThatCannotOpenIsReported)
{
    SetComPortPath(5, QStringLiteral("/nonexistent/modem-port"));
    TModemTester tester;
    QString error;
    EXPECT_FALSE(tester.ChoosePort(QStringLiteral("COM5"), error));
    EXPECT_TRUE(error.contains(QStringLiteral("COM5"))) << error.toStdString();
    // Clears the mapping, which was set outside the tester and would outlast it.
    SetComPortPath(5, QString());
}

} // namespace

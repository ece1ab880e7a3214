// Rules on the sources beyond their folders: the editions' settings files are named by the
// settings reader alone, the wire's abort flag is the controller line's library's own, and the device simulators are written apart from the drivers they
// stand in front of, so a test through them checks the driver against the wire, not against
// itself.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace {
const QString Root = QStringLiteral(STATION_SOURCE_DIR "/");

QStringList filesUnder(const QString &folder)
{
    QStringList out;
    QDirIterator it(Root + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    return out;
}

// The lines of the station's sources (those passed over left out) that match, as "file:line";
// an unreadable file is one too.
QStringList linesMatching(const QRegularExpression &pattern, const std::function<bool(const QString &path)> &passOver)
{
    QStringList found;
    for (const QString &path : filesUnder(QStringLiteral("src"))) {
        if (passOver(path)) continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            found << path.mid(Root.size()) + QStringLiteral(": unreadable");
            continue;
        }
        int line = 0;
        for (const QByteArray &text : f.readAll().split('\n')) {
            ++line;
            if (pattern.match(QString::fromUtf8(text)).hasMatch()) found << path.mid(Root.size()) + QLatin1Char(':') + QString::number(line);
        }
    }
    return found;
}

TEST(SourceRules, TheEditionsSettingsFilesAreNamedByTheSettingsReaderAlone)
{
    static const QRegularExpression names(QStringLiteral(R"re("[^"\n]*\b(zarvpro|zarvwin|kamuwin)\.ini")re"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QStringList found =
        linesMatching(names, [](const QString &path) { return path.endsWith(QLatin1String("/core/IniSettings.cpp")); });
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// A device exchange is stopped and let go on through the line's engine: outside the
// controller line's own library nothing sets or reads the wire's abort flag itself.
TEST(SourceRules, OnlyTheLinesOwnLibraryTouchesTheWiresAbortFlag)
{
    static const QRegularExpression reach(QStringLiteral(R"re((CommDrv1\(\)|\bWire\b|\b[Dd]rv_?\b)\s*(\.|->)\s*(Set)?AbortFlag\b)re"));
    const QStringList found = linesMatching(reach, [](const QString &path) { return path.startsWith(Root + QStringLiteral("src/comm/")); });
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The station's own units: every source file name under src/.
QSet<QString> stationUnits()
{
    QSet<QString> units;
    for (const QString &path : filesUnder(QStringLiteral("src")))
        if (path.endsWith(QLatin1String(".cpp"))) units.insert(QFileInfo(path).completeBaseName());
    return units;
}

TEST(SourceRules, TheDeviceSimulatorsShareNoCodeWithTheDrivers)
{
    const QSet<QString> units = stationUnits();
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    // What each simulator is built from, and the library it is built into.
    const struct {
        const char *folder, *library;
    } sims[] = {{"tools/fpctrl-sim", "libfpctrlsim.a"}, {"tools/enrolsim", "libenrolsim.a"}, {"tools/umzsim", "libumzsim.a"},
                {"tools/simulator", "libctrlsim.a"}};
    const QString build = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    for (const auto &sim : sims) {
        SCOPED_TRACE(sim.folder);
        for (const QString &path : filesUnder(QString::fromLatin1(sim.folder))) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            for (const QByteArray &text : f.readAll().split('\n')) {
                const auto m = include.match(QString::fromUtf8(text));
                if (!m.hasMatch()) continue;
                // Only the simulators' own headers: nothing of the station's folders.
                EXPECT_FALSE(m.captured(1).contains(QLatin1Char('/'))) << path.toStdString() << ": " << text.toStdString();
                EXPECT_TRUE(QFile::exists(QFileInfo(path).dir().filePath(m.captured(1))) ||
                            QFile::exists(Root + QStringLiteral("tools/simulator/") + m.captured(1)))
                    << path.toStdString() << ": " << text.toStdString();
            }
        }
        // And the library as built holds none of the station's units.
        const QString library = build + QString::fromLatin1(sim.library);
        ASSERT_TRUE(QFile::exists(library)) << library.toStdString();
        QProcess ar;
        ar.start(QStringLiteral("ar"), {QStringLiteral("t"), library});
        ASSERT_TRUE(ar.waitForFinished(60000));
        const QStringList objects = QString::fromLocal8Bit(ar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_FALSE(objects.isEmpty());
        for (const QString &object : objects) {
            QString base = object;
            base.remove(QRegularExpression(QStringLiteral(R"(\.(cpp|cxx)\.o$)")));
            EXPECT_FALSE(units.contains(base)) << sim.library << " holds " << object.toStdString();
        }
    }
}
} // namespace

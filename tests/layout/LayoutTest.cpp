// The shape of the source tree: which folders may include which, no circle between
// folders, and no window code in the logic units of the lower libraries.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString Src = QStringLiteral(STATION_SOURCE_DIR "/src/");

struct Include {
    QString file;   // relative to src/
    QString target; // as written between the quotes or brackets
    bool quoted;
};

QList<Include> AllIncludes()
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
    QList<Include> out;
    QDirIterator it(Src, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString rel = path.mid(Src.size());
        for (const QByteArray &line : f.readAll().split('\n')) {
            const auto m = re.match(QString::fromUtf8(line));
            if (m.hasMatch()) out.append({rel, m.captured(2), m.captured(1) == QLatin1String("\"")});
        }
    }
    return out;
}

QString FolderOf(const QString &rel) { return rel.section(QLatin1Char('/'), 0, -2); }
QString TopOf(const QString &rel) { return rel.section(QLatin1Char('/'), 0, 0); }

// The library tiers from the bottom up; a library may include its own tier's folder and
// any lower tier, never a higher one or another folder of its own tier.
int Tier(const QString &top)
{
    static const QMap<QString, int> tiers{
        {QStringLiteral("platform"), 0}, {QStringLiteral("core"), 1}, {QStringLiteral("host"), 2},
        {QStringLiteral("comm"), 3}, {QStringLiteral("access"), 4}, {QStringLiteral("readers"), 5},
        {QStringLiteral("cards"), 6}, {QStringLiteral("console"), 7}, {QStringLiteral("devices"), 7},
        {QStringLiteral("net"), 7}, {QStringLiteral("reports"), 7}, {QStringLiteral("skin"), 7},
        {QStringLiteral("app"), 9}};
    return tiers.value(top, -1);
}

// A plug folder (net/station/plug) is a library of its own: the installer that wires its
// library to others of the same tier, above them all and below the main window.
const int PlugTier = 8;
QString PlugOf(const QString &rel)
{
    const qsizetype at = rel.indexOf(QLatin1String("/plug/"));
    return at < 0 ? QString() : rel.left(at + 5);
}

// The library a file of src/ belongs to (its top folder, or its plug folder) and its tier.
QString LibraryOf(const QString &rel)
{
    const QString plug = PlugOf(rel);
    return plug.isEmpty() ? TopOf(rel) : plug;
}
int TierOf(const QString &rel) { return PlugOf(rel).isEmpty() ? Tier(TopOf(rel)) : PlugTier; }

} // namespace

TEST(Layout, EveryFolderOfSrcIsAKnownLibrary)
{
    for (const QString &dir : QDir(Src).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_GE(Tier(dir), 0) << dir.toStdString() << " is not one of the station's libraries";
}

TEST(Layout, IncludesRunOnlyDownward)
{
    for (const Include &inc : AllIncludes()) {
        if (!inc.quoted || !QFile::exists(Src + inc.target)) continue;
        const QString from = LibraryOf(inc.file), to = LibraryOf(inc.target);
        if (from == to) continue;
        // A library's own folder below its plug folder is lower than the plug.
        EXPECT_LT(TierOf(inc.target), TierOf(inc.file)) << inc.file.toStdString() << " includes " << inc.target.toStdString();
    }
}

// A plug folder wires its own library to others of its tier and below: an installer in
// comm/plug that reached the reader windows would hide the upward include in a plug. Nor may
// one reach the host from a library below it: the context lies above core, so core's
// installers stand in host/plug. A plug never includes another plug.
TEST(Layout, PlugFoldersReachNoLibraryAboveTheirOwn)
{
    for (const Include &inc : AllIncludes()) {
        const QString plug = PlugOf(inc.file);
        if (plug.isEmpty() || !inc.quoted || !QFile::exists(Src + inc.target)) continue;
        const QString target = PlugOf(inc.target);
        if (!target.isEmpty()) {
            EXPECT_EQ(target, plug) << inc.file.toStdString() << " includes another plug's " << inc.target.toStdString();
            continue;
        }
        EXPECT_LE(Tier(TopOf(inc.target)), Tier(TopOf(inc.file))) << inc.file.toStdString() << " includes " << inc.target.toStdString();
    }
}

TEST(Layout, LogicUnitsOfTheLowerLibrariesHaveNoWindowCode)
{
    const QDir widgets(QLibraryInfo::path(QLibraryInfo::HeadersPath) + QStringLiteral("/QtWidgets"));
    ASSERT_TRUE(widgets.exists()) << widgets.path().toStdString();
    const QSet<QString> widgetHeaders = [&] {
        const QStringList names = widgets.entryList(QDir::Files);
        return QSet<QString>(names.begin(), names.end());
    }();
    for (const Include &inc : AllIncludes()) {
        const QString top = TopOf(inc.file);
        if (top != QLatin1String("platform") && top != QLatin1String("core") && top != QLatin1String("host") && top != QLatin1String("comm")) continue;
        if (inc.file.contains(QLatin1String("/forms/"))) continue;
        // A plug folder is a library of its own above them all, wiring windows to logic.
        if (!PlugOf(inc.file).isEmpty()) continue;
        const bool widgetInclude = !inc.quoted && (inc.target.startsWith(QLatin1String("QtWidgets")) || widgetHeaders.contains(inc.target));
        EXPECT_FALSE(widgetInclude) << inc.file.toStdString() << " includes <" << inc.target.toStdString() << ">";
        // A logic unit that includes a window header gets the window code with it.
        EXPECT_FALSE(inc.quoted && inc.target.contains(QLatin1String("/forms/")))
            << inc.file.toStdString() << " includes " << inc.target.toStdString();
    }
}

TEST(Layout, FoldersIncludeEachOtherWithoutACircle)
{
    QMap<QString, QSet<QString>> edges;
    for (const Include &inc : AllIncludes()) {
        if (!inc.quoted) continue;
        QString target = inc.target;
        if (!QFile::exists(Src + target)) target = FolderOf(inc.file) + QLatin1Char('/') + inc.target;
        if (!QFile::exists(Src + target)) continue;
        const QString from = FolderOf(inc.file), to = FolderOf(QDir::cleanPath(target));
        if (from != to) edges[from].insert(to);
    }
    // Depth-first search; a folder met again while still on the path closes a circle.
    QMap<QString, int> state; // 0 new, 1 on the path, 2 done
    QStringList path;
    std::function<void(const QString &)> visit = [&](const QString &node) {
        state[node] = 1;
        path.append(node);
        for (const QString &next : edges.value(node)) {
            if (state.value(next) == 1)
                ADD_FAILURE() << "circle: " << (path.mid(path.indexOf(next)) << next).join(QStringLiteral(" -> ")).toStdString();
            else if (state.value(next) == 0)
                visit(next);
        }
        path.removeLast();
        state[node] = 2;
    };
    for (const QString &node : edges.keys())
        if (state.value(node) == 0) visit(node);
}

namespace {

struct FormClass {
    QString file, name, bases, body;
};

// The window files (forms folders and the main form's folder) matching pattern, each with
// its path below src/ and its text.
QList<QPair<QString, QString>> WindowFiles(const QString &pattern)
{
    QList<QPair<QString, QString>> out;
    QDirIterator it(Src, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(Src.size());
        if (!rel.contains(QLatin1String("/forms/")) && TopOf(rel) != QLatin1String("app")) continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        out.append({rel, QString::fromUtf8(f.readAll())});
    }
    return out;
}

// The classes of the window headers.
QList<FormClass> WindowClasses()
{
    static const QRegularExpression head(QStringLiteral(R"(\nclass\s+(\w+)\s*(?:final\s*)?:\s*([^{;]+)\{)"));
    QList<FormClass> out;
    for (const auto &[rel, text] : WindowFiles(QStringLiteral("*.h"))) {
        for (auto m = head.globalMatch(text); m.hasNext();) {
            const auto c = m.next();
            const qsizetype end = text.indexOf(QLatin1String("\n};"), c.capturedEnd());
            out.append({rel, c.captured(1), c.captured(2).simplified(), text.mid(c.capturedEnd(), end - c.capturedEnd())});
        }
    }
    return out;
}

} // namespace

// A window's create and show handlers run through the form base: from its show event, and
// the create handler once. A handler the base does not know (no override, or a class
// outside the base) would only run where a caller remembers to call it.
TEST(Layout, EveryWindowHandlerIsReachedByTheFormBase)
{
    static const QRegularExpression handler(QStringLiteral(R"(^\s*(?:virtual\s+)?\w+\s+(FormCreate|FormShow)\s*\(([^)]*)\)([^;{]*))"),
                                            QRegularExpression::MultilineOption);
    const QList<FormClass> classes = WindowClasses();
    QSet<QString> formClasses;
    // A class deriving from a form class is one too; a few rounds settle the chains.
    for (int round = 0; round < 4; ++round)
        for (const FormClass &c : classes) {
            // A base given with template arguments (TClosingDialog<>) is named without them.
            const QString base = c.bases.section(QLatin1Char(' '), -1).section(QLatin1Char('<'), 0, 0);
            if (c.bases.contains(QLatin1String("TFormBase<")) || formClasses.contains(base)) formClasses.insert(c.name);
        }
    int handlers = 0;
    for (const FormClass &c : classes) {
        if (c.name == QLatin1String("TFormBase")) continue;
        for (auto m = handler.globalMatch(c.body); m.hasNext();) {
            const auto h = m.next();
            // The main form's create handler takes the command line and decides whether the
            // program runs at all; the program entry calls it before anything else exists.
            if (c.name == QLatin1String("TKamuWinMain") && h.captured(1) == QLatin1String("FormCreate") && !h.captured(2).isEmpty())
                continue;
            ++handlers;
            const std::string where = (c.file + QLatin1Char(' ') + c.name + QStringLiteral("::") + h.captured(1)).toStdString();
            EXPECT_TRUE(formClasses.contains(c.name)) << where << ": the class does not derive from TFormBase";
            EXPECT_TRUE(h.captured(3).contains(QLatin1String("override"))) << where << ": not an override of the form base's handler";
            EXPECT_TRUE(h.captured(2).trimmed().isEmpty()) << where << ": the form base calls it without arguments";
        }
    }
    EXPECT_GT(handlers, 20) << "the handler search found too few handlers to be looking in the right place";
}

// A window runs its create handler through Create (once); a direct call would run it twice.
TEST(Layout, NoWindowCallsItsCreateHandlerDirectly)
{
    static const QRegularExpression direct(QStringLiteral(R"((^|[^\w.>:])FormCreate\s*\(\s*\)\s*;)"), QRegularExpression::MultilineOption);
    for (const auto &[rel, text] : WindowFiles(QStringLiteral("*.cpp")))
        EXPECT_FALSE(direct.match(text).hasMatch()) << rel.toStdString() << " calls FormCreate() itself; Create() runs it once";
}

#ifdef STATION_MSVSIM_UNITS
// The mini-server simulator plays the device from the wire's byte layout: it compiles no
// unit of the station, links none of its libraries and finds none of its headers, so a test
// through it is not the station's codec agreeing with itself.
TEST(Layout, TheMiniServerSimulatorSharesNoUnitWithTheStation)
{
    const QStringList stationLibraries = QDir(Src).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const QString src = QDir::cleanPath(Src);
    for (const QString &unit : QString::fromUtf8(STATION_MSVSIM_UNITS).split(QLatin1Char('|'), Qt::SkipEmptyParts))
        EXPECT_FALSE(QDir::cleanPath(unit).startsWith(src)) << unit.toStdString();
    for (const QString &library : QString::fromUtf8(STATION_MSVSIM_LINKS).split(QLatin1Char('|'), Qt::SkipEmptyParts))
        EXPECT_FALSE(stationLibraries.contains(library)) << library.toStdString();
    for (const QString &dir : QString::fromUtf8(STATION_MSVSIM_INCLUDES).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        EXPECT_FALSE(QDir::cleanPath(dir).startsWith(src)) << dir.toStdString();
        EXPECT_FALSE(dir.contains(QLatin1String("/layers"))) << dir.toStdString();
    }
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"), QRegularExpression::MultilineOption);
    for (const QString &folder : {QStringLiteral("tools/msvsim"), QStringLiteral("tools/simulator")}) {
        QDirIterator it(QStringLiteral(STATION_SOURCE_DIR "/") + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            for (auto m = include.globalMatch(QString::fromUtf8(f.readAll())); m.hasNext();) {
                const QString target = m.next().captured(1);
                EXPECT_FALSE(QFile::exists(Src + target)) << f.fileName().toStdString() << " includes the station's " << target.toStdString();
            }
        }
    }
}
#endif

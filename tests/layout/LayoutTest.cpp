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
        {QStringLiteral("platform"), 0}, {QStringLiteral("core"), 1}, {QStringLiteral("comm"), 2},
        {QStringLiteral("access"), 3}, {QStringLiteral("readers"), 4}, {QStringLiteral("cards"), 5},
        {QStringLiteral("console"), 6}, {QStringLiteral("devices"), 6}, {QStringLiteral("net"), 6},
        {QStringLiteral("reports"), 6}, {QStringLiteral("skin"), 6}, {QStringLiteral("app"), 7}};
    return tiers.value(top, -1);
}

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
        const QString from = TopOf(inc.file), to = TopOf(inc.target);
        if (from == to) continue;
        EXPECT_LT(Tier(to), Tier(from)) << inc.file.toStdString() << " includes " << inc.target.toStdString();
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
        if (top != QLatin1String("platform") && top != QLatin1String("core") && top != QLatin1String("comm")) continue;
        if (inc.file.contains(QLatin1String("/forms/"))) continue;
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

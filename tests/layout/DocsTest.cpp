// The architecture notes stay true against the tree: every library folder of src/ has its
// README, and every file, folder, type and installer the notes name in backticks exists.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QString DocsRoot = QStringLiteral(STATION_SOURCE_DIR "/");

// The notes: the one-page map, the notes beside it and each library's README.
QStringList DocsNotes()
{
    QStringList notes;
    for (const QString &doc : QDir(DocsRoot + QStringLiteral("docs")).entryList({QStringLiteral("*.md")}, QDir::Files))
        notes.append(DocsRoot + QStringLiteral("docs/") + doc);
    for (const QString &lib : QDir(DocsRoot + QStringLiteral("src")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        notes.append(DocsRoot + QStringLiteral("src/") + lib + QStringLiteral("/README.md"));
    return notes;
}

QString DocsText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The words written in backticks, in the order written.
QStringList DocsQuoted(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral("`([^`\\n]+)`"));
    QStringList out;
    for (auto it = quoted.globalMatch(text); it.hasNext();) out.append(it.next().captured(1));
    return out;
}

// A name like "comm/poll/LineJobs.h", "net/web/plug" or "platform/BandReport" (a unit by its
// base name) under src/, or a path from the top of the tree ("tests/layout", "src/comm").
bool DocsPathExists(const QString &name)
{
    const QStringList bases{DocsRoot + QStringLiteral("src/"), DocsRoot};
    for (const QString &base : bases) {
        const QString p = base + name;
        if (QFileInfo::exists(p) || QFileInfo::exists(p + QStringLiteral(".h")) || QFileInfo::exists(p + QStringLiteral(".cpp")))
            return true;
    }
    return false;
}

// Whether a quoted word names a path of the tree: no blanks or wildcards, and its first
// folder is a library of src/ or a top folder of the tree.
bool DocsLooksLikePath(const QString &word)
{
    static const QRegularExpression path(QStringLiteral("^[A-Za-z][\\w.-]*(/[\\w.-]+)+/?$"));
    if (!path.match(word).hasMatch()) return false;
    const QString top = word.section(QLatin1Char('/'), 0, 0);
    return QFileInfo(DocsRoot + QStringLiteral("src/") + top).isDir() || QFileInfo(DocsRoot + top).isDir();
}

// Every source text of src/, joined, for the look-up of type and installer names.
const QString &DocsSources()
{
    static const QString all = [] {
        QString text;
        QDirIterator it(DocsRoot + QStringLiteral("src"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) text += DocsText(it.next());
        return text;
    }();
    return all;
}

} // namespace

TEST(Docs, EveryLibraryHasItsReadme)
{
    for (const QString &note : DocsNotes()) EXPECT_TRUE(QFileInfo::exists(note)) << note.toStdString();
}

// A note that names a file that is gone ("app/KamuWinMainLocation"), a type that was renamed
// or an installer that no longer exists sends the reader to nothing.
TEST(Docs, EveryPathTypeAndInstallerNamedExists)
{
    static const QRegularExpression typeOrInstaller(QStringLiteral("^(T[A-Z]\\w+|Install[A-Z]\\w+)(::\\w+)?(\\(\\))?$"));
    int paths = 0, names = 0;
    for (const QString &note : DocsNotes()) {
        const QString text = DocsText(note);
        ASSERT_FALSE(text.isEmpty()) << note.toStdString();
        SCOPED_TRACE(note.toStdString());
        for (const QString &word : DocsQuoted(text)) {
            if (DocsLooksLikePath(word)) {
                ++paths;
                EXPECT_TRUE(DocsPathExists(word)) << "names a path that does not exist: " << word.toStdString();
                continue;
            }
            const auto m = typeOrInstaller.match(word);
            if (!m.hasMatch()) continue;
            ++names;
            const QRegularExpression declared(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(m.captured(1))));
            EXPECT_TRUE(declared.match(DocsSources()).hasMatch()) << "names what the sources do not: " << word.toStdString();
            if (!m.captured(2).isEmpty()) {
                const QString member = m.captured(2).mid(2);
                const QRegularExpression memberWord(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(member)));
                EXPECT_TRUE(memberWord.match(DocsSources()).hasMatch()) << "names a member the sources lack: " << word.toStdString();
            }
        }
    }
    // The notes are read at all: a change of their form that hid every name would pass.
    EXPECT_GT(paths, 20);
    EXPECT_GT(names, 20);
}

// Every other name of the code the notes quote (an interface, a routine, a member, a CMake
// function: "IMapWindow", "context.OnStart", "PublishService<I>", "station_plug") is found in
// the sources or the build files, or is a file of the tree: a renamed routine or a withdrawn
// interface is not left on the map. Words of plain text in backticks (library names, quoted menu texts) carry no
// capital or underscore and are let be.
TEST(Docs, EveryCodeNameNamedExists)
{
    static const QRegularExpression codeName(QStringLiteral("^[A-Za-z_]\\w*((::|\\.)[A-Za-z_]\\w*)*(<\\w+>)?(\\(\\))?$"));
    static const QRegularExpression codeLike(QStringLiteral("[A-Z_]"));
    static const QString buildFiles = [] {
        QString text = DocsText(DocsRoot + QStringLiteral("CMakeLists.txt"));
        for (const QString &f : QDir(DocsRoot + QStringLiteral("cmake")).entryList({QStringLiteral("*.cmake")}, QDir::Files))
            text += DocsText(DocsRoot + QStringLiteral("cmake/") + f);
        return text;
    }();
    // The files of the tree by name, with and without their ending ("KamuWinMainExit.cpp",
    // "CommEngineCommand", "README.md").
    static const QSet<QString> fileNames = [] {
        QSet<QString> names;
        for (const QString &top : QDir(DocsRoot).entryList(QDir::Files)) names << top;
        QDirIterator it(DocsRoot + QStringLiteral("src"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.nextFileInfo());
            names << f.fileName() << f.completeBaseName();
        }
        return names;
    }();
    int names = 0;
    for (const QString &note : DocsNotes()) {
        SCOPED_TRACE(note.toStdString());
        for (const QString &word : DocsQuoted(DocsText(note))) {
            if (!codeName.match(word).hasMatch() || !codeLike.match(word).hasMatch()) continue;
            if (fileNames.contains(word)) continue;
            QString bare = word;
            bare.remove(QRegularExpression(QStringLiteral("(<\\w+>)?(\\(\\))?$")));
            ++names;
            for (const QString &part : bare.split(QRegularExpression(QStringLiteral("::|\\.")))) {
                const QRegularExpression declared(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(part)));
                EXPECT_TRUE(declared.match(DocsSources()).hasMatch() || declared.match(buildFiles).hasMatch())
                    << "names what the sources do not: " << word.toStdString();
            }
        }
    }
    EXPECT_GT(names, 40);
}

// The map names every library folder of src/, so a new library is placed on it.
TEST(Docs, TheMapNamesEveryLibrary)
{
    const QStringList quoted = DocsQuoted(DocsText(DocsRoot + QStringLiteral("docs/ARCHITECTURE.md")));
    const QSet<QString> named(quoted.begin(), quoted.end());
    for (const QString &lib : QDir(DocsRoot + QStringLiteral("src")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(named.contains(lib)) << lib.toStdString() << " is not on the map";
}

// The map's tier table gives each library the tier the layout test holds its includes to, and
// the plug folders theirs: a library moved in the code and not on the map (or the other way)
// misleads whoever places a new include by the map.
TEST(Docs, TheMapsTiersAreTheTiersTheIncludesAreHeldTo)
{
    const QString layout = DocsText(DocsRoot + QStringLiteral("tests/layout/LayoutTest.cpp"));
    static const QRegularExpression held(QStringLiteral(R"re(\{QStringLiteral\("(\w+)"\),\s*(\d+)\})re"));
    QMap<QString, int> tiers;
    for (auto it = held.globalMatch(layout); it.hasNext();) {
        const auto m = it.next();
        tiers.insert(m.captured(1), m.captured(2).toInt());
    }
    static const QRegularExpression plugTier(QStringLiteral(R"re(const int PlugTier = (\d+);)re"));
    const auto plug = plugTier.match(layout);
    ASSERT_TRUE(plug.hasMatch());
    tiers.insert(QStringLiteral("*/plug"), plug.captured(1).toInt());
    ASSERT_GT(tiers.size(), 10);

    static const QRegularExpression row(QStringLiteral(R"re(^\| (\d+) \| `([\w*/]+)` \|)re"), QRegularExpression::MultilineOption);
    QMap<QString, int> mapped;
    for (auto it = row.globalMatch(DocsText(DocsRoot + QStringLiteral("docs/ARCHITECTURE.md"))); it.hasNext();) {
        const auto m = it.next();
        mapped.insert(m.captured(2), m.captured(1).toInt());
    }
    EXPECT_EQ(mapped, tiers);
}

// Every installer the main window registers is named, in backticks, in the README of the
// library whose plug folder holds it.
TEST(Docs, EveryInstallerIsNamedInItsLibrarysReadme)
{
    static const QRegularExpression defined(QStringLiteral(R"re(^void (Install\w+)\(TPlugContext &)re"), QRegularExpression::MultilineOption);
    QMap<QString, QString> libraryOf;
    QDirIterator files(DocsRoot + QStringLiteral("src"), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        for (auto it = defined.globalMatch(DocsText(path)); it.hasNext();)
            libraryOf.insert(it.next().captured(1), path.mid(DocsRoot.size() + 4).section(QLatin1Char('/'), 0, 0));
    }
    static const QRegularExpression added(QStringLiteral(R"re(installers_\.Add\([^;]*,\s*(Install\w+)\);)re"));
    int installers = 0;
    for (auto it = added.globalMatch(DocsText(DocsRoot + QStringLiteral("src/app/StationInstallers.cpp"))); it.hasNext();) {
        const QString name = it.next().captured(1);
        ++installers;
        ASSERT_TRUE(libraryOf.contains(name)) << name.toStdString() << " is defined nowhere";
        const QString readme = QStringLiteral("src/") + libraryOf.value(name) + QStringLiteral("/README.md");
        EXPECT_TRUE(DocsQuoted(DocsText(DocsRoot + readme)).contains(name)) << readme.toStdString() << " does not name " << name.toStdString();
    }
    EXPECT_GT(installers, 30);
}

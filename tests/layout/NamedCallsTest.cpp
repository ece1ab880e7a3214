// The calls between libraries that still go by a name with a list of strings: each place that
// calls, answers or removes one is listed in NamedCallsLeft.txt ("file name", once per place).
// The list may only shrink: a new named call fails here (give the service an interface of its
// own instead, core/TypedServices.h), and a place that no longer calls by name must leave
// the list, so that it cannot come back unseen.
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
const QString NamedCallsSrc = QStringLiteral(STATION_SOURCE_DIR "/src/");
const QString NamedCallsList = QStringLiteral(STATION_SOURCE_DIR "/tests/layout/NamedCallsLeft.txt");

// The text of a source without its whole-line comments.
QString namedCallsCodeOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString code;
    static const QRegularExpression commentLine(QStringLiteral(R"(^\s*//)"));
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (!commentLine.match(text).hasMatch()) code += text + QLatin1Char('\n');
    }
    return code;
}

// The names of the named calls in one source's code (rel: its path under src/): the literal
// given, or the expression where the name is computed.
QStringList namedCallsIn(const QString &rel, const QString &code)
{
    static const QRegularExpression call(QStringLiteral(
        R"re(\b(?:CallService|SetServiceHandler|SetService)\s*\(\s*(?:(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString)\s*\(\s*)?("([^"]*)"|([A-Za-z_][\w.:]*)))re"));
    // The facades of core/StationServices.cpp and cards/DeviceFamilyLinks.cpp call by name too.
    static const QRegularExpression facade(QStringLiteral(R"re(\b(?:call|callBool|answer)\s*\(\s*"([^"]*)")re"));
    const bool facades = rel == QLatin1String("core/StationServices.cpp") || rel == QLatin1String("cards/DeviceFamilyLinks.cpp");
    QStringList names;
    for (auto m = call.globalMatch(code); m.hasNext();) {
        const auto hit = m.next();
        const QString name = hit.captured(2).isNull() ? hit.captured(3) : hit.captured(2);
        // The definitions' own parameters.
        if (facades && (name == QLatin1String("const") || name == QLatin1String("name"))) continue;
        names << name;
    }
    if (facades)
        for (auto m = facade.globalMatch(code); m.hasNext();) names << m.next().captured(1);
    return names;
}

// "file name" for every place under src/ that calls, answers or removes a named service.
QMap<QString, int> namedCallPlaces()
{
    // Where the named calls are defined, not made.
    static const QStringList mechanism{QStringLiteral("core/StationServices.h"), QStringLiteral("host/PlugContext.h"),
                                       QStringLiteral("host/PlugContext.cpp")};
    QMap<QString, int> places;
    QDirIterator it(NamedCallsSrc, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(NamedCallsSrc.size());
        if (mechanism.contains(rel)) continue;
        for (const QString &name : namedCallsIn(rel, namedCallsCodeOf(path))) ++places[rel + QLatin1Char(' ') + name];
    }
    return places;
}

QMap<QString, int> namedCallsAllowed()
{
    QMap<QString, int> allowed;
    QFile f(NamedCallsList);
    if (!f.open(QIODevice::ReadOnly)) return allowed;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QString entry = QString::fromUtf8(line).trimmed();
        if (!entry.isEmpty() && !entry.startsWith(QLatin1Char('#'))) ++allowed[entry];
    }
    return allowed;
}

// The entries of have beyond those of limit, as many times as they are beyond it.
QStringList namedCallsBeyond(const QMap<QString, int> &have, const QMap<QString, int> &limit)
{
    QStringList out;
    for (auto it = have.cbegin(); it != have.cend(); ++it)
        for (int n = limit.value(it.key()); n < it.value(); ++n) out << it.key();
    return out;
}
} // namespace

TEST(NamedCalls, NoPlaceCallsAServiceByNameBeyondTheListOfThoseLeft)
{
    ASSERT_TRUE(QFile::exists(NamedCallsList));
    const QMap<QString, int> found = namedCallPlaces();
    // The scan sees the calls at all (a scan that found nothing would pass anything).
    ASSERT_GT(found.value(QStringLiteral("core/StationServices.cpp ShowLatestPhoto")), 0);
    const QStringList added = namedCallsBeyond(found, namedCallsAllowed());
    EXPECT_TRUE(added.isEmpty()) << "named calls not in tests/layout/NamedCallsLeft.txt (publish an interface instead):\n"
                                 << added.join(QLatin1Char('\n')).toStdString();
}

TEST(NamedCalls, TheListOfThoseLeftNamesNoPlaceThatNoLongerCallsByName)
{
    const QStringList gone = namedCallsBeyond(namedCallsAllowed(), namedCallPlaces());
    EXPECT_TRUE(gone.isEmpty()) << "no longer called by name, take out of tests/layout/NamedCallsLeft.txt:\n"
                                << gone.join(QLatin1Char('\n')).toStdString();
}

TEST(NamedCalls, TheScanFindsEveryFormOfANamedCall)
{
    struct Case {
        const char *rel, *code;
        QStringList names;
    } cases[] = {
        {"cards/A.cpp", "CallService(QStringLiteral(\"PickPicture\"), {x});", {"PickPicture"}},
        {"cards/A.cpp", "if (x) CallService(\n        QStringLiteral(\"OpenListEditor\"),\n {a});", {"OpenListEditor"}},
        {"cards/A.cpp", "CallService(\"Bare\"); CallService(QLatin1String(name), args);", {"Bare", "name"}},
        {"cards/A.cpp", "SetServiceHandler(QStringLiteral(\"TempCardDialog\"), [](const QStringList &) { return QVariant(); });",
         {"TempCardDialog"}},
        {"net/A.cpp", "ctx.SetService(QString::fromLatin1(n), nullptr); context.SetService(QStringLiteral(\"X\"), h);", {"n", "X"}},
        {"core/StationServices.cpp", "QVariant CallService(const QString &name, const QStringList &args)\n"
                                     "void PopMsg_Show() { call(\"PopMsg_Show\"); }\nbool T() { return callBool(\"T\"); }",
         {"PopMsg_Show", "T"}},
        {"cards/A.cpp", "void Call() { call(\"NotAFacadeHere\"); RecallService(x); }", {}},
        {"cards/DeviceFamilyLinks.cpp", "bool UX787_Open() { return answer(\"UX787_Open\"); }", {"UX787_Open"}},
    };
    for (const Case &c : cases) EXPECT_EQ(namedCallsIn(QLatin1String(c.rel), QString::fromUtf8(c.code)), c.names) << c.code;
}

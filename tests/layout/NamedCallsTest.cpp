// Services between libraries are interfaces a library publishes and another asks for by
// type (core/TypedServices.h): no place in src/ may call, answer or remove a service by a
// string name again, nor pass a service its arguments as a list of strings answered by a
// variant.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
const QString NamedCallsSrc = QStringLiteral(STATION_SOURCE_DIR "/src/");

// The code of a source with every literal's text replaced by "S" (or 'c') and its comments
// taken out, so that neither a comment nor a message text is taken for a call.
QString namedCallsBareCode(const QString &text)
{
    static const QRegularExpression literal(QStringLiteral(R"re(R"([^(\s"]*)\((.*?)\)\1"|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)')re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype at = 0;
    for (auto m = literal.globalMatch(text); m.hasNext();) {
        const auto hit = m.next();
        out += text.mid(at, hit.capturedStart() - at);
        out += hit.captured(0).startsWith(QLatin1Char('\'')) ? QStringLiteral("'c'") : QStringLiteral("\"S\"");
        at = hit.capturedEnd();
    }
    out += text.mid(at);
    static const QRegularExpression comment(QStringLiteral(R"re(//[^\n]*|/\*.*?\*/)re"), QRegularExpression::DotMatchesEverythingOption);
    return out.replace(comment, QString());
}

// What in one source's code calls, answers or removes a service by name.
QStringList namedCallsIn(const QString &text)
{
    static const QRegularExpression named(QStringLiteral(
        // The calls of a registry of services by name, whatever its spelling of them.
        R"re(\b(?:Call|Invoke|Run)Service\s*\(|\bSet(?:Service|ServiceHandler)\s*\(|\b(?:Has|Remove)ServiceHandler\s*\()re"
        // A handler answering a list of strings with a variant.
        R"re(|std::function\s*<\s*QVariant\s*\(\s*const\s+QStringList\s*&)re"
        // A facade that names the service it calls by a literal.
        R"re(|\b(?:call|callBool|answer)\s*\(\s*"S")re"));
    QStringList found;
    const QString code = namedCallsBareCode(text);
    for (auto m = named.globalMatch(code); m.hasNext();) found << m.next().captured(0).simplified();
    return found;
}
} // namespace

TEST(NamedCalls, NoPlaceCallsAnswersOrRemovesAServiceByName)
{
    QStringList places;
    int files = 0;
    QDirIterator it(NamedCallsSrc, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        ++files;
        for (const QString &call : namedCallsIn(QString::fromUtf8(f.readAll())))
            places << f.fileName().mid(NamedCallsSrc.size()) + QStringLiteral(": ") + call;
    }
    // The scan saw the sources (a scan that read nothing would pass anything).
    ASSERT_GT(files, 100);
    EXPECT_TRUE(places.isEmpty()) << "services called by name (publish an interface instead, core/TypedServices.h):\n"
                                  << places.join(QLatin1Char('\n')).toStdString();
}

TEST(NamedCalls, TheScanFindsEveryFormOfANamedCallAndNothingElse)
{
    struct Case {
        const char *code;
        QStringList found;
    } cases[] = {
        {"CallService(QStringLiteral(\"PickPicture\"), {x});", {"CallService("}},
        {"if (x) CallService(\n        QStringLiteral(\"OpenListEditor\"),\n {a});", {"CallService("}},
        {"InvokeService(name, args); RunService (n);", {"InvokeService(", "RunService ("}},
        {"SetServiceHandler(QStringLiteral(\"TempCardDialog\"), [](const QStringList &) { return QVariant(); });",
         {"SetServiceHandler("}},
        {"ctx.SetService(QString::fromLatin1(n), nullptr); HasServiceHandler(n); RemoveServiceHandler(n);",
         {"SetService(", "HasServiceHandler(", "RemoveServiceHandler("}},
        {"using THandler = std::function<QVariant(const QStringList &args)>;", {"std::function<QVariant(const QStringList &"}},
        {"void PopMsg_Show() { call(\"PopMsg_Show\"); }\nbool T() { return callBool( \"T\"); }", {"call(\"S\"", "callBool( \"S\""}},
        {"bool UX787_Open() { return answer(\"UX787_Open\"); }", {"answer(\"S\""}},
        // Typed services, their own names and the words in texts and comments are no calls.
        {"if (ICardHolderDialogs *d = Service<ICardHolderDialogs>()) d->SnapShot(card);", {}},
        {"PublishService<IPictureBlobs>(blobs, QStringLiteral(\"map windows\")); NeedService<IMapWindow>(by);", {}},
        {"WithdrawService<IAccessWindows>(a); ServiceIfPublished<ITransOnlineWindow>();", {}},
        {"state = QStringLiteral(\"Waiting for the server's answer (\") + s; QLatin1Char('\"');", {}},
        {"// CallService(\"Gone\") was the old way\n/* SetService(n, h) */ int x = 0;", {}},
        {"const char *t = R\"(call(\"X\") and CallService()\"; QVariant v = q.value(0);", {}},
        {"void Call() { call(name); RecallService(x); PostCallService(); }", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(namedCallsIn(QString::fromUtf8(c.code)), c.found) << c.code;
}

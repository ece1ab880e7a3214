// Services between libraries are interfaces a library publishes and another asks for by
// type (core/TypedServices.h): no place in src/ may call, answer or remove a service by a
// string name again, nor pass a service its arguments as a list of strings answered by a
// variant. No device family is chosen by its window's class name either.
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

// What in one source chooses a device family (or the mini servers) by its window's class
// name: a maker looked up by a class name, a call of a family maker given a class name's text,
// or a class name compared to pick a family. A family is chosen by its typed id instead
// (devices/plug/DeviceFamiliesPlug.h).
QStringList familiesByClassNameIn(const QString &text)
{
    static const QRegularExpression comment(QStringLiteral(R"re(//[^\n]*|/\*.*?\*/)re"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression byName(QStringLiteral(
        // A registry of family makers by name, whatever its spelling.
        R"re(\b(?:Set|Has|Find)(?:Family|Device)\w*Maker\s*\(|\bMake(?:Device)?Family\s*\(\s*(?:QString|QLatin1String|formClass|className|name)\b)re"
        // A family or a family's window made or created from a class name's text.
        R"re(|\b\w*(?:Famil(?:y|ies)|MiniServers?)\w*\s*\([^;]*?"T\w+Form")re"
        // A family picked by comparing a class name to a window's class.
        R"re(|\b(?:formClass|className)\s*==\s*(?:QStringLiteral\s*\(|QLatin1String\s*\()?\s*"T\w+Form")re"));
    QString code = text;
    code.replace(comment, QString());
    QStringList found;
    for (auto m = byName.globalMatch(code); m.hasNext();) found << m.next().captured(0).simplified();
    return found;
}
} // namespace

TEST(NamedCalls, NoDeviceFamilyIsChosenByItsWindowsClassName)
{
    QStringList places;
    int files = 0;
    const QString root = QStringLiteral(STATION_SOURCE_DIR "/");
    for (const QString &folder : {QStringLiteral("src/"), QStringLiteral("tests/")}) {
        QDirIterator it(root + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // This scan's own table of cases.
            if (path.startsWith(root + QStringLiteral("tests/layout/"))) continue;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            for (const QString &call : familiesByClassNameIn(QString::fromUtf8(f.readAll())))
                places << path.mid(root.size()) + QStringLiteral(": ") + call;
        }
    }
    ASSERT_GT(files, 200);
    EXPECT_TRUE(places.isEmpty()) << "device families chosen by a class name (use TDeviceFamily):\n"
                                  << places.join(QLatin1Char('\n')).toStdString();
}

TEST(NamedCalls, TheFamilyScanFindsAFamilyChosenByClassNameAndNothingElse)
{
    struct Case {
        const char *code;
        QStringList found;
    } cases[] = {
        {"form->CreateDeviceFamilyForm(\"TZKF7Form\");", {"CreateDeviceFamilyForm(\"TZKF7Form\""}},
        {"form->CreateDeviceFamilyForm(QStringLiteral(\"TMiniSvrForm\"));", {"CreateDeviceFamilyForm(QStringLiteral(\"TMiniSvrForm\""}},
        {"ctx.SetFamilyMaker(QLatin1String(f.FormClass), make); plug.HasFamilyMaker(n);", {"SetFamilyMaker(", "HasFamilyMaker("}},
        {"if (!plug_->MakeFamily(formClass)) return;", {"MakeFamily(formClass"}},
        {"MakeDeviceFamily(form->Plug(), \"TOV8KSForm\");", {"MakeDeviceFamily(form->Plug(), \"TOV8KSForm\""}},
        {"if (formClass == \"TZKF7Form\") Make();", {"formClass == \"TZKF7Form\""}},
        {"} else if (className == QLatin1String(\"TJWFPForm\")) {", {"className == QLatin1String(\"TJWFPForm\""}},
        {"if (className == QLatin1String(\"TApplication\")) return false;", {}},
        // A typed family, a family's log text and a comment naming a class are no choice by name.
        {"ASSERT_TRUE(MakeDeviceFamily(form->Plug(), TDeviceFamily::FpTerminals)); MakeMiniServers(ctx);", {}},
        {"step.Did(QLatin1String(f.FormClass) + QStringLiteral(\" made\"));", {}},
        {"// CreateDeviceFamilyForm(\"TZKF7Form\") was the old way\nint x = 0;", {}},
        {"auto *w = new TZKF7Form(this); StationForm(\"TReportForm\");", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(familiesByClassNameIn(QString::fromUtf8(c.code)), c.found) << c.code;
}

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

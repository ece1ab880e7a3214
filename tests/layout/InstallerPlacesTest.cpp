// Where an installer lives: every library's installer (a function "void Install<Name>(TPlugContext &)"
// at file scope) is defined in its library's plug folder, in the file named after it
// (<Name>Plug.cpp, declared in <Name>Plug.h beside it), one installer a file. A newcomer
// looking for what plugs a library in finds it there by its name.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace installer_places_test {

const QString kSourceRoot = QStringLiteral(STATION_SOURCE_DIR "/src/");

// What is wrong with the installers a source file defines, given its path under src/ and
// its text (and the text of the header beside it): one line per fault, none when it is right.
QStringList InstallerFaults(const QString &rel, const QString &text, const QString &header)
{
    static const QRegularExpression installer(QStringLiteral(R"(^void (Install\w+)\(TPlugContext &\w*\)\s*(\{|$))"),
                                              QRegularExpression::MultilineOption);
    QStringList faults;
    QStringList names;
    for (auto it = installer.globalMatch(text); it.hasNext();) names << it.next().captured(1);
    if (names.isEmpty()) return faults;
    const QString file = rel.section(QLatin1Char('/'), -1);
    if (!rel.contains(QLatin1String("/plug/")))
        faults << rel + QStringLiteral(": ") + names.join(QStringLiteral(", ")) + QStringLiteral(" outside a plug folder");
    if (names.size() > 1) faults << rel + QStringLiteral(": more than one installer: ") + names.join(QStringLiteral(", "));
    for (const QString &name : std::as_const(names)) {
        const QString expected = name.mid(7) + QStringLiteral("Plug.cpp");
        if (file != expected) faults << rel + QStringLiteral(": ") + name + QStringLiteral(" belongs in ") + expected;
        if (!header.contains(QStringLiteral("void ") + name + QStringLiteral("(TPlugContext &")))
            faults << rel + QStringLiteral(": ") + name + QStringLiteral(" is not declared in the header beside it");
    }
    return faults;
}

QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace installer_places_test

TEST(InstallerPlaces, EveryInstallerIsInItsLibrarysPlugFolderInTheFileNamedAfterIt)
{
    QStringList faults;
    int installers = 0;
    QDirIterator it(installer_places_test::kSourceRoot, {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString text = installer_places_test::ReadText(path);
        if (!text.contains(QLatin1String("(TPlugContext &"))) continue;
        const QString rel = path.mid(installer_places_test::kSourceRoot.size());
        const QString header = installer_places_test::ReadText(path.chopped(4) + QStringLiteral(".h"));
        if (text.contains(QRegularExpression(QStringLiteral(R"(^void Install\w+\(TPlugContext &\w*\)\s*(\{|$))"),
                                             QRegularExpression::MultilineOption)))
            ++installers;
        faults << installer_places_test::InstallerFaults(rel, text, header);
    }
    EXPECT_GT(installers, 30);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// The check itself: it names an installer in a window's folder, one in a file of another name,
// two in one file and one its header does not declare, and passes a right one and the helper
// steps an installer calls (more than the context as parameters, or inside a namespace).
TEST(InstallerPlaces, TheCheckNamesEachMisplacedInstaller)
{
    const QString header = QStringLiteral("class TPlugContext;\nvoid InstallDialers(TPlugContext &context);\n");
    const struct {
        const char *Name;
        QString Rel;
        QString Text;
        QString Header;
        int Faults;
    } cases[] = {
        {"in its plug file", QStringLiteral("devices/plug/DialersPlug.cpp"), QStringLiteral("void InstallDialers(TPlugContext &ctx)\n{\n}\n"), header, 0},
        {"in a window's folder", QStringLiteral("devices/dialer/forms/DialersPlug.cpp"),
         QStringLiteral("void InstallDialers(TPlugContext &ctx)\n{\n}\n"), header, 1},
        {"on one line in a window's file", QStringLiteral("devices/dialer/forms/DialerForm.cpp"),
         QStringLiteral("void InstallDialers(TPlugContext &ctx) { InstallDialer(ctx.Db); }\n"), header, 2},
        {"in a plug file of another name", QStringLiteral("devices/plug/PhonePlug.cpp"),
         QStringLiteral("void InstallDialers(TPlugContext &ctx)\n{\n}\n"), header, 1},
        {"undeclared", QStringLiteral("devices/plug/DialersPlug.cpp"), QStringLiteral("void InstallDialers(TPlugContext &ctx)\n{\n}\n"),
         QString(), 1},
        {"two in one file", QStringLiteral("devices/plug/DialersPlug.cpp"),
         QStringLiteral("void InstallDialers(TPlugContext &ctx)\n{\n}\nvoid InstallModems(TPlugContext &ctx)\n{\n}\n"), header, 3},
        {"helper steps", QStringLiteral("net/station/plug/StationLinkPlug.cpp"),
         QStringLiteral("void InstallJobs(TPlugContext &ctx, TStationLinkPlug &plug)\n{\n}\n    void InstallInner(TPlugContext &ctx)\n"),
         QString(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QStringList faults = installer_places_test::InstallerFaults(c.Rel, c.Text, c.Header);
        EXPECT_EQ(faults.size(), c.Faults) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

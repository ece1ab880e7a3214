// Settings are one declared table of keys, read and written by one routine: no place in src/
// outside the settings' own units reads or writes a key by its section and name, in the
// settings file or in the installation's settings table. The few units that read files kept
// as sections and keys which are not the station's settings are named here with the reason.
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
const QString SettingsReadsSrc = QStringLiteral(STATION_SOURCE_DIR "/src/");

// The units that own the settings: the file's table and its routines, the table of zw_ini
// and its routines, and the file reader itself.
const QStringList settingsOwners = {
    QStringLiteral("core/IniSettings.cpp"),
    QStringLiteral("core/StationDb.cpp"),
    QStringLiteral("core/StationDb.h"),
    QStringLiteral("core/IniSettings.h"),
    QStringLiteral("platform/IniFile.cpp"),
    QStringLiteral("platform/IniFile.h"),
};

// Files kept as sections and keys that are not the station's settings.
const QHash<QString, const char *> notSettings = {
    {QStringLiteral("console/LanguageSwitch.cpp"), "the attendance program's own peskarp.ini"},
    {QStringLiteral("net/attendance/ShiftGroups.cpp"), "the attendance program's shift schedule"},
    {QStringLiteral("devices/dialer/Dialer.cpp"), "the dialer program's own ZWdialer.ini"},
    {QStringLiteral("devices/fpctrl/FpControllers.cpp"), "the fingerprint controllers' card file (card data)"},
    {QStringLiteral("devices/fpterm/FpTemplateStore.cpp"), "the fingerprint terminals' template file (card data)"},
    {QStringLiteral("devices/fpterm/JwTerminals.cpp"), "the terminals' card file (card data)"},
    {QStringLiteral("devices/iomodule/IOModuleEvents.cpp"), "the I/O modules' pending events cache"},
    {QStringLiteral("devices/iomodule/IOModules.cpp"), "the I/O modules' state cache"},
};

// One source's code without its comments.
QString settingsReadsCode(const QString &text)
{
    static const QRegularExpression comment(QStringLiteral(R"re(//[^\n]*|/\*.*?\*/)re"), QRegularExpression::DotMatchesEverythingOption);
    return QString(text).replace(comment, QString());
}

// What in one source reads or writes a settings key by its section and name.
QStringList settingsReadsIn(const QString &text)
{
    static const QRegularExpression byName(QStringLiteral(
        // The raw single-key routines of the settings file and of the settings table.
        R"re(\b(?:ReadFromZWINIni|WritetoZWINIni|DBIni_Read|DBIni_Write)\s*\()re"
        // A file of sections and keys opened directly, or the toolkit's settings store.
        R"re(|\bIniFile\b|\bQSettings\b)re"
        // A single key named by its section and name text.
        R"re(|\b(?:IniKeyText|IniKeyNumber|SetIniKey|DbIniText|SetDbIni)\s*\(\s*(?:QStringLiteral|QLatin1String|QString|u?"))re"));
    QStringList found;
    for (auto m = byName.globalMatch(settingsReadsCode(text)); m.hasNext();) found << m.next().captured(0).simplified();
    return found;
}
} // namespace

TEST(SettingsReads, NoPlaceReadsOrWritesASettingByItsSectionAndName)
{
    QStringList places;
    int files = 0;
    QDirIterator it(SettingsReadsSrc, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        ++files;
        const QString name = f.fileName().mid(SettingsReadsSrc.size());
        if (settingsOwners.contains(name) || notSettings.contains(name)) continue;
        for (const QString &read : settingsReadsIn(QString::fromUtf8(f.readAll()))) places << name + QStringLiteral(": ") + read;
    }
    // The scan saw the sources (a scan that read nothing would pass anything).
    ASSERT_GT(files, 100);
    EXPECT_TRUE(places.isEmpty()) << "settings read or written by section and name (declare the key in core/IniSettings.cpp "
                                     "or in the settings table of core/StationDb.cpp):\n"
                                  << places.join(QLatin1Char('\n')).toStdString();
}

// A unit named as reading no settings still exists and still reads a file of sections and
// keys; one that no longer does leaves the list.
TEST(SettingsReads, TheFilesNamedAsNoSettingsStillReadThem)
{
    for (auto it = notSettings.cbegin(); it != notSettings.cend(); ++it) {
        QFile f(SettingsReadsSrc + it.key());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << it.key().toStdString() << " is gone: take it off the list";
        EXPECT_FALSE(settingsReadsIn(QString::fromUtf8(f.readAll())).isEmpty())
            << it.key().toStdString() << " (" << it.value() << ") reads no file of sections and keys: take it off the list";
    }
}

TEST(SettingsReads, TheScanFindsEveryFormOfANamedReadAndNothingElse)
{
    struct Case {
        const char *code;
        QStringList found;
    } cases[] = {
        {R"(QString v = ReadFromZWINIni('S', "Options", "X", "");)", {"ReadFromZWINIni("}},
        {R"(WritetoZWINIni ('I', s, k, v);)", {"WritetoZWINIni ("}},
        {R"(db.DBIni_Read(QStringLiteral("-"), QStringLiteral("OEM"), QStringLiteral("Company"), QString());)", {"DBIni_Read("}},
        {R"(db_.DBIni_Write(u, g, e, v);)", {"DBIni_Write("}},
        {R"(const IniFile ini(path); QSettings s;)", {"IniFile", "QSettings"}},
        {R"(IniKeyText(QStringLiteral("Options"), QStringLiteral("Debug")))", {"IniKeyText(QStringLiteral"}},
        {R"(SetIniKey(QLatin1String("Photo"), k, v))", {"SetIniKey(QLatin1String"}},
        {R"(IniKeyNumber("System", "ScanRdr"))", {"IniKeyNumber(\""}},
        // The declared forms, and words that only look alike.
        {R"(IniKeyText(IniKey::PrinterName); SetIniKey(PhotoFrameKey(k), v); SaveSetting(IniCfg.Options.SkinNo);)", {}},
        {R"(MyIniFileName(); // IniFile ini(x); ReadFromZWINIni(
/* DBIni_Read( */ int IniFiles = 0;)",
         {}},
    };
    for (const Case &c : cases) EXPECT_EQ(settingsReadsIn(QString::fromUtf8(c.code)), c.found) << c.code;
}

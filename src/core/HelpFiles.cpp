/*
 * Picks a help file name by edition and language, finds it regardless of letter case and hands it
 * to the desktop's viewer. Failures are shown to the operator and returned as false.
 */
#include "core/HelpFiles.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

// Languages 1 and 2 have files of their own; any other id falls back to the edition's general
// file.
QString HelpContentsFile(bool netEdition, int languageId)
{
    if (netEdition) return languageId == 1 ? QStringLiteral("Qva_Cgb.chm") : languageId == 2 ? QStringLiteral("Qva_Cb5.chm") : QStringLiteral("QuiVas.chm");
    return languageId == 1 ? QStringLiteral("Zqw_Cgb.chm") : languageId == 2 ? QStringLiteral("Zqw_Cb5.chm") : QStringLiteral("ZarvWin.Chm");
}

bool OpenHelpFile(const QString &name)
{
    // The help files come from a system whose file names ignore letter case.
    const QString path = FindFileNoCase(name);
    if (!QFileInfo::exists(path)) {
        MsgBox::Inform(EditionName, QStringLiteral("No help is installed with this station: the help file ") + QDir::toNativeSeparators(path) +
                                        QStringLiteral(" is not there."),
                       MsgBox::Warning);
        return false;
    }
    // True means only that the desktop accepted the request, not that the file is on screen.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return true;
    DText(999, QStringLiteral("<Help> no viewer for ") + path);
    MsgBox::Inform(EditionName, QStringLiteral("No program to show the help file ") + QDir::toNativeSeparators(path) + QLatin1Char('.'), MsgBox::Warning);
    return false;
}

// The name is appended directly to ExeDir, which therefore has to end with a separator.
bool HelpInstalled() { return QFileInfo::exists(FindFileNoCase(ExeDir + HelpContentsFile(NetEdition, LangIDs.LanguageID))); }

#pragma once
// The station's help files: which one the help menu opens, by edition and language, whether
// it is installed beside the program, and opening one with the desktop's viewer.

#include <QString>

// The help file of the help menu: by edition and language.
QString HelpContentsFile(bool netEdition, int languageId);
// Opens a help file with the desktop's viewer; a missing file, or one no program can show,
// is told to the operator.
bool OpenHelpFile(const QString &path);
// Whether the edition's help file is installed beside the program.
bool HelpInstalled();

#pragma once
// Numbered texts of the operator's language, loaded from a language file in the program
// folder ("n,english,native," per line), and the names of transaction codes and controller
// commands in that language.

#include <QChar>
#include <QString>
#include <array>

// [Options] International: captions and messages come from the language file.
inline bool IntlMode = false;

struct ITextRec {
    QString Native;  // third column: the text in the file's language
    QString English; // second column
};
constexpr int MAX_ITEXT = 1000;
using ITextArrayType = std::array<ITextRec, MAX_ITEXT>; // text n is entry n - 1
inline ITextArrayType ITextTable;

// The controller commands named in the current language.
struct LocalCmdRec {
    quint8 Index = 0;
    QString Code; // up to 2 characters
    QString Name; // up to 60 characters
};
constexpr int LocalCmdCount = 43;
inline std::array<LocalCmdRec, LocalCmdCount> LocalCmdTable;
inline bool LocalCmdTableBuilt = false;

// Code page in which a language file of that name is written ("GBK" for the simplified
// Chinese files, "BIG5" for the traditional ones, "TIS-620" for Thai, else "CP1252").
QString LanguageCodePage(const QString &fileName);

// Reads ExeDir + fileName into ITextTable and builds LocalCmdTable. False when the file is
// missing or a line's number is not an integer (logged).
bool LoadInternText(const QString &fileName);
// Text number id (1..1000) of the current column (English with AltLangText); empty otherwise.
QString GetIText(int id);
// GetIText(id) with the international option on, else def.
QString InIntern(int id, const QString &def);
// Description of a transaction code; code + ":Unknown" when there is none.
QString GetTranStr(QChar code);
// Name of a controller command number in the current language; "Unknown" when there is none.
QString GetIProt(int command);

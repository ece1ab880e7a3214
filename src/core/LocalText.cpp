/*
 * Loads the numbered texts of a language file and looks them up by text number, transaction code
 * or command number. LoadInternText fills ITextTable and then builds the command names from it, so
 * it must run before the lookups can find a loaded text. With IntlMode on, InIntern and GetTranStr
 * go through GetIText; with it off they use the caller's default or the TranCodes table.
 */
#include "core/LocalText.h"

#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/TranCodes.h"
#include "platform/CodePage.h"
#include "platform/Compat.h"
#include "platform/Paths.h"

#include <QFile>

namespace {
struct CmdText {
    const char *code;
    int textNo; // 0: no name
};
// The row position is the command number, so rows must keep their order and an unused number keeps
// an empty row. Codes repeat (AC stands at 0 and 38), so a code alone does not identify a row.
const CmdText CmdTexts[LocalCmdCount] = {
    {"AC", 114}, {"VP", 568}, {"SH", 569}, {"HD", 36},  {"SC", 36},  {"CC", 321}, {"ST", 323}, {"AT", 24},
    {"SA", 25},  {"SA", 301}, {"SD", 581}, {"SD", 299}, {"PZ", 300}, {"PR", 312}, {"SP", 585}, {"LG", 255},
    {"PC", 27},  {"CZ", 588}, {"TZ", 589}, {"RC", 590}, {"LS", 591}, {"CF", 592}, {"CT", 593}, {"RA", 594},
    {"LH", 595}, {"PB", 596}, {"FZ", 597}, {"SA", 598}, {"", 0},     {"DC", 600}, {"ON", 601}, {"OF", 602},
    {"OT", 603}, {"AR", 604}, {"DS", 605}, {"AS", 606}, {"IS", 607}, {"IT", 608}, {"AC", 114}, {"LR", 303},
    {"", 0},     {"MS", 0},   {"PE", 0},
};

void buildLocalCmdTable()
{
    for (int k = 0; k < LocalCmdCount; ++k) {
        LocalCmdRec &r = LocalCmdTable[k];
        r.Index = static_cast<quint8>(k);
        r.Code = QString::fromLatin1(CmdTexts[k].code);
        // The name is fixed in the language AltLangText selects at load time; a later change of
        // that flag does not reach it. Rows from 40 up get an empty name.
        r.Name = (k < 40 && CmdTexts[k].textNo > 0) ? ShortString(GetIText(CmdTexts[k].textNo), 60) : QString();
    }
    LocalCmdTableBuilt = true;
}

// The position gives the text number in GetTranStr: A is at 10, so its text is 324 + 10 + 1 = 335.
// The order must therefore stay, Y before X included.
const QString IntlTranCodes = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQYXU");
const QString LetterTranCodes = QStringLiteral("abcdefghijklmnopqrst");
}

QString LanguageCodePage(const QString &fileName)
{
    const QString n = fileName.toLower();
    // Tested first, so chi_b5.txt, which also contains "chi", gives BIG5 and not GBK.
    if (n.contains(QLatin1String("b5")) || n.contains(QLatin1String("big5"))) return QStringLiteral("BIG5");
    if (n.contains(QLatin1String("gb")) || n.contains(QLatin1String("chi"))) return QStringLiteral("GBK");
    if (n.contains(QLatin1String("thai"))) return QStringLiteral("TIS-620");
    return QStringLiteral("CP1252");
}

bool LoadInternText(const QString &fileName)
{
    // Cleared before the file is looked for, so a missing file leaves no texts of the previous
    // language; command names built earlier stay.
    for (ITextRec &e : ITextTable) e = ITextRec{};
    const QString path = FindFileNoCase(ExeDir + fileName);
    if (!QFile::exists(path)) return false;
    try {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()).toStdString());
        QByteArray bytes = f.readAll();
        f.close();

        QString text;
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            text = QString::fromUtf8(bytes.mid(3));
        } else if (IsValidUtf8(bytes)) {
            // Written by a Linux editor: UTF-8 even without a mark.
            text = QString::fromUtf8(bytes);
        } else {
            // With no mark and no valid UTF-8, only the file name is left to tell the encoding by.
            // An unavailable code page is logged and the load goes on.
            const QString codePage = LanguageCodePage(fileName);
            bool ok = false;
            text = DecodeCodePage(bytes, codePage.toLatin1().constData(), &ok);
            if (!ok)
                TryErrLog(QStringLiteral("<LoadInternText>:code page ") + codePage + QStringLiteral(" not available, ")
                        + fileName + QStringLiteral(" read as Latin-1"));
        }

        for (QString line : text.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            const qsizetype c1 = line.indexOf(QLatin1Char(','));
            const qsizetype c2 = c1 < 0 ? -1 : line.indexOf(QLatin1Char(','), c1 + 1);
            const qsizetype c3 = c2 < 0 ? -1 : line.indexOf(QLatin1Char(','), c2 + 1);
            // A line needs three commas, and what follows the third is ignored: "12,Door,Tur,x"
            // puts Door in English and Tur in Native of entry 11. A repeated number overwrites the
            // earlier texts.
            if (c3 < 0) continue;
            const QString numberText = line.left(c1);
            const int number = StrToIntChecked(Trim(numberText));
            if (number > MAX_ITEXT) {
                TryErrLog(QStringLiteral("MAX_ITEXT exceeded : ") + numberText);
                continue;
            }
            if (number < 1) continue;
            ITextRec &e = ITextTable[number - 1];
            e.Native = Trim(line.mid(c2 + 1, c3 - c2 - 1));
            e.English = Trim(line.mid(c1 + 1, c2 - c1 - 1));
        }
        // Must follow the loop, because the names are taken from the texts just stored.
        buildLocalCmdTable();
        return true;
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<LoadInternText>:") + QString::fromUtf8(e.what()));
        return false;
    }
}

QString GetIText(int id)
{
    if (id < 1 || id > MAX_ITEXT) return QString();
    try {
        const ITextRec &e = ITextTable[id - 1];
        return AltLangText ? e.English : e.Native;
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<GetIText> idx=") + QString::number(id) + QLatin1Char(' ') + QString::fromUtf8(e.what()));
        return QString();
    }
}

QString InIntern(int id, const QString &def)
{
    try {
        // def serves only when IntlMode is off; a missing text gives an empty string, not def.
        return IntlMode ? GetIText(id) : def;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<InIntern>") + QString::fromUtf8(e.what()));
        return QString();
    }
}

QString GetTranStr(QChar code)
{
    QString text;
    try {
        if (IntlMode) {
            qsizetype p = IntlTranCodes.indexOf(code);
            if (p >= 0) {
                text = GetIText(324 + static_cast<int>(p) + 1);
            } else if ((p = LetterTranCodes.indexOf(code)) >= 0) {
                text = GetIText(460 + static_cast<int>(p) + 1);
            }
        } else {
            // The clamp keeps the scan inside entries whatever count holds; the first entry with
            // the code wins.
            const int n = qBound(0, TranCodes.count, TranCodeArrayType::MaxEntries);
            for (int i = 0; i < n; ++i) {
                if (!TranCodes.entries[i].code.isNull() && TranCodes.entries[i].code == code) {
                    text = TranCodes.entries[i].description;
                    break;
                }
            }
        }
        // Covers both a code that is not listed and a listed one whose text is empty: Z gives
        // "Z:Unknown" in IntlMode.
        if (text.isEmpty()) text = QString(code) + QStringLiteral(":Unknown");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetTranStr>") + QString::fromUtf8(e.what()));
    }
    return text;
}

QString GetIProt(int command)
{
    QString name = QStringLiteral("Unknown");
    if (!LocalCmdTableBuilt) {
        TryErrLog(QStringLiteral("<GetIProt>:") + QStringLiteral("command names not loaded"));
        return name;
    }
    // As built at load, 28 and 40 give an empty name, while 41, 42 and numbers outside the table
    // keep "Unknown".
    for (int k = 0; k <= 40; ++k) {
        if (LocalCmdTable[k].Index == command) {
            name = LocalCmdTable[k].Name;
            break;
        }
    }
    return name;
}

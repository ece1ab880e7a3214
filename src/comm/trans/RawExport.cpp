/*
 * Writes transactions as text lines, in two separate formats that share the appending helper.
 * DumpToText picks the fixed comma line or the template filled by FormatRaw, then appends it to
 * the file RawExportFileName gives. ZantrelTr builds a pair of lines from one record and needs
 * StoreCode set before, since it is part of both file names. Layouts are read from Rawtype and
 * IniCfg at each call. The helpers throw; FormatRaw, DumpToText and ZantrelTr catch and log.
 */
#include "comm/trans/RawExport.h"

#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/RawFormat.h"
#include "platform/Compat.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <stdexcept>

namespace {
// Appends one line, making the file when missing; companion programs read CR LF lines.
bool appendLine(const QString &path, const QString &line)
{
    QFile f(path);
    // Card numbers and staff numbers: this user's alone.
    if (!OpenPrivateFile(f, QIODevice::WriteOnly | QIODevice::Append)) throw std::runtime_error((path + QStringLiteral(": ") + f.errorString()).toStdString());
    // A file that cannot be opened throws with its path and reason, while a failed write only
    // answers false.
    const bool ok = f.write(line.toUtf8() + "\r\n") >= 0;
    f.close();
    return ok;
}

QString formatItem(int index, const QString &field)
{
    // Formats run parallel to the field names, so a field that needs none still uses up a place:
    // for STF, SPC, DAT the date takes index 2, and its absence is reported as field 3.
    if (index >= Rawtype.FieldFormats.size())
        throw std::runtime_error(QStringLiteral("no format item for field %1 (%2)").arg(index + 1).arg(field).toStdString());
    return Rawtype.FieldFormats.at(index);
}
} // namespace

QString RawCodeText(QChar code) { return code == QLatin1Char('0') ? Rawtype.EntryText : Rawtype.ExitText; }

bool FormatRaw(const QString &unitText, const QString &staff, const QString &card, QChar code, const QDate &date,
               const QTime &time, QString &line)
{
    line.clear();
    try {
        // Built aside so that line stays empty when a later field throws; a name not in the chain
        // below adds nothing.
        QString out;
        for (int i = 0; i < Rawtype.FieldNames.size(); ++i) {
            const QString f = Rawtype.FieldNames.at(i).trimmed().toUpper();
            if (f == QLatin1String("STF")) out += staff;
            else if (f == QLatin1String("LGP")) out += unitText;
            else if (f == QLatin1String("CRD")) out += card;
            else if (f == QLatin1String("COD")) out += RawCodeText(code);
            else if (f == QLatin1String("SPC")) out += QLatin1Char(' ');
            else if (f == QLatin1String("FIL")) out += QString(formatItem(i, f)).replace(QLatin1String("_CM"), QLatin1String(","));
            else if (f == QLatin1String("DAT")) out += FormatDateTime(formatItem(i, f), date);
            else if (f == QLatin1String("TIM")) out += FormatDateTime(formatItem(i, f), QDateTime(date, time));
        }
        line = out;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.FormatRaw>") + ExceptionText(e));
        return false;
    }
}

QString RawExportFileName(const QDate &date)
{
    const QString folder = Rawtype.Folder.isEmpty() ? ExeDir : IncludeTrailingSlash(Rawtype.Folder);
    return folder + Rawtype.FilePrefix + FormatDateTime(Rawtype.FileDateFormat, date) + QLatin1Char('.') + Rawtype.FileExt;
}

bool DumpToText(const QString &device, const QString &staff, const QString &card, QChar code, const QDate &date,
                const QTime &time, const std::function<int(const QString &)> &unitOf)
{
    try {
        QString line;
        // With no template the line is device, date, time, staff and code text; the card number is
        // not in it.
        if (Rawtype.FieldNames.isEmpty()) {
            const QDateTime at(date, time);
            line = device + QLatin1Char(',') + FormatDateTime(Rawtype.LineDateFormat, at) + QLatin1Char(',') +
                   FormatDateTime(Rawtype.LineTimeFormat, at) + QLatin1Char(',') + staff + QLatin1Char(',') + RawCodeText(code);
        } else {
            // An empty unitOf gives unit 0, written as 00.
            const int unit = unitOf ? unitOf(device) : 0;
            // A template that cannot be filled is logged by FormatRaw; an empty line would
            // only mislead the program that reads the file.
            if (!FormatRaw(Format(QStringLiteral("%2.2d"), unit), staff, card, code, date, time, line)) {
                DText(999, QStringLiteral("<DumpToText>line skipped: ") + device + QLatin1Char(',') + card);
                return false;
            }
        }
        return appendLine(RawExportFileName(date), line);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DumpToText>") + ExceptionText(e));
        return false;
    }
}

void ZantrelTr(const TStoreTrans &t)
{
    try {
        // For StoreCode 12 and 5 March 2024 the names end in IN/TA12240305, so a day's
        // transactions gather in one pair of files.
        const QString base = IncludeTrailingSlash(IniCfg.Interface.OutFolder) + QStringLiteral("IN/TA") + StoreCode +
                             FormatDateTime(QStringLiteral("yymmdd"), t.date);
        const QDateTime at(t.date, t.time);
        const int size = IniCfg.AccessReport.ASCNameSize;
        // The name is cut here because the format only pads: with size 8 it fills exactly 8
        // columns and the staff number after it keeps its place. With size 0 it is padded to 20
        // and not cut.
        const QString name = size >= 1 ? t.name.left(size) : t.name;
        const QString ascFormat = size >= 1 ? QStringLiteral("%-12s%s%s%-6s%-") + QString::number(size) + QStringLiteral("s%-12s%-25s%-25s%s")
                                            : QStringLiteral("%-12s%s%s%-6s%-20s%-12s%-25s%-25s%s");
        appendLine(base + QStringLiteral(".asc"),
                   Format(ascFormat, t.device, FormatDateTime(QStringLiteral("mmdd"), at), FormatDateTime(QStringLiteral("hhnn"), at),
                          t.card, name, t.staff, t.user1, t.user2Value, QString(t.code)));
        QString staffField;
        // Z is handled apart from real format strings: staff 4711 becomes 000000004711, twelve
        // characters.
        if (IniCfg.Interface.TranStfFmt != QLatin1String("Z")) staffField = Format(IniCfg.Interface.TranStfFmt, t.staff);
        else staffField = t.staff.rightJustified(12, QLatin1Char('0'));
        // Held to two characters, unit 7 giving 07, because no separator follows it.
        const QString door = IniCfg.Options.ExportDATwithDoorNumber ? Format(QStringLiteral("%2.2d"), t.unit).left(2) : QStringLiteral("01");
        // The day comes first here, unlike in the file name. The last character is > for code 9
        // and < for any other.
        appendLine(base + QStringLiteral(".dat"),
                   door + FormatDateTime(QStringLiteral("ddmmyy"), at) + FormatDateTime(QStringLiteral("hhnn"), at) + staffField +
                       Format(QStringLiteral("%-6s"), t.card) + QStringLiteral("000") +
                       (t.code == QLatin1Char('9') ? QStringLiteral(">") : QStringLiteral("<")));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ZantrelTr>") + ExceptionText(e));
    }
}

/*
 * Fills the shared Rawtype layout from comma-separated texts. ResetRawtype has to come first,
 * since BreakIntoRawItems appends to the field lists and would otherwise add to old ones. SetCode
 * comes last, because it looks up COD in the finished names and takes its format from the same
 * position.
 */
#include "core/RawFormat.h"

#include "core/Globals.h"
#include "core/Logger.h"

#include <stdexcept>

void ResetRawtype()
{
    Rawtype = TRawType{};
    Rawtype.Folder = ExeDir;
}

void BreakIntoRawItems(QChar kind, const QString &text)
{
    try {
        QStringList items = text.split(QLatin1Char(','));
        // A comma at the very end closes the last item; it does not open an empty one.
        if (!items.isEmpty() && items.last().isEmpty()) items.removeLast();
        if (kind == QLatin1Char('N')) {
            // With fewer than three items the file name parts keep their earlier values.
            if (items.size() > 2) {
                Rawtype.FilePrefix = items[0];
                Rawtype.FileDateFormat = items[1];
                Rawtype.FileExt = items[2];
            }
        } else if (kind == QLatin1Char('F')) {
            Rawtype.FieldNames += items;
        } else if (kind == QLatin1Char('L')) {
            Rawtype.FieldFormats += items;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RawBreak>") + QString::fromLocal8Bit(e.what()));
    }
}

void SetCode()
{
    try {
        const qsizetype i = Rawtype.FieldNames.indexOf(QStringLiteral("COD"));
        if (i < 0) return;
        if (i >= Rawtype.FieldFormats.size())
            throw std::runtime_error(QStringLiteral("no format for field %1 (COD)").arg(i + 1).toStdString());
        const QString fmt = Rawtype.FieldFormats[i];
        // The texts stay as they are; after a reset they are already "<" and ">".
        if (fmt == QLatin1String("[<][>]")) return;
        const qsizetype o1 = fmt.indexOf(QLatin1Char('['));
        // A missing bracket passes -1 down the chain, so testing c2 alone covers all four.
        const qsizetype c1 = o1 < 0 ? -1 : fmt.indexOf(QLatin1Char(']'), o1 + 1);
        const qsizetype o2 = c1 < 0 ? -1 : fmt.indexOf(QLatin1Char('['), c1 + 1);
        const qsizetype c2 = o2 < 0 ? -1 : fmt.indexOf(QLatin1Char(']'), o2 + 1);
        if (c2 < 0) throw std::runtime_error(QStringLiteral("COD format \"%1\" is not [entry][exit]").arg(fmt).toStdString());
        // "[IN][OUT]" has its brackets at 0, 3, 4 and 8, which gives "IN" and "OUT".
        Rawtype.EntryText = fmt.mid(o1 + 1, c1 - o1 - 1);
        Rawtype.ExitText = fmt.mid(o2 + 1, c2 - o2 - 1);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SetCode>") + QString::fromLocal8Bit(e.what()));
    }
}

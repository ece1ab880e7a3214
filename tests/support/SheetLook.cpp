#include "SheetLook.h"

#include "platform/Workbook.h"

#include <QXmlStreamReader>
#include <cmath>

namespace sheet_look {

QString attr(const QXmlStreamReader &r, const char *name)
{
    return r.attributes().value(QLatin1String(name)).toString();
}

} // namespace sheet_look

TSheetLook::TSheetLook(const QString &path)
{
    using sheet_look::attr;
    if (!ZipArchive::Read(path, parts_, &error_)) return;
    QXmlStreamReader styles(parts_.value(QStringLiteral("xl/styles.xml")));
    QString section;
    while (!styles.atEnd()) {
        styles.readNext();
        if (!styles.isStartElement()) continue;
        const QStringView name = styles.name();
        if (name == QLatin1String("fonts") || name == QLatin1String("fills") || name == QLatin1String("cellXfs") ||
            name == QLatin1String("cellStyleXfs"))
            section = name.toString();
        else if (section == QLatin1String("fonts") && name == QLatin1String("font"))
            fonts_.append(QString());
        else if (section == QLatin1String("fonts") && name == QLatin1String("color") && !fonts_.isEmpty())
            fonts_.last() = attr(styles, "rgb");
        else if (section == QLatin1String("fills") && name == QLatin1String("fill"))
            fills_.append(QString());
        else if (section == QLatin1String("fills") && name == QLatin1String("patternFill") && !fills_.isEmpty())
            fills_.last() = attr(styles, "patternType") == QLatin1String("solid") ? QStringLiteral("solid") : QString();
        else if (section == QLatin1String("fills") && name == QLatin1String("fgColor") && !fills_.isEmpty() && !fills_.last().isEmpty())
            fills_.last() = attr(styles, "rgb");
        else if (section == QLatin1String("cellXfs") && name == QLatin1String("xf"))
            xfs_.append({attr(styles, "numFmtId").toInt(), attr(styles, "fontId").toInt(), attr(styles, "fillId").toInt(), false});
        else if (section == QLatin1String("cellXfs") && name == QLatin1String("alignment") && !xfs_.isEmpty())
            xfs_.last().centred = attr(styles, "horizontal") == QLatin1String("center");
    }
    QXmlStreamReader types(parts_.value(QStringLiteral("[Content_Types].xml")));
    while (!types.atEnd()) {
        types.readNext();
        if (types.isStartElement() && types.name() == QLatin1String("Override"))
            types_.insert(attr(types, "PartName"), attr(types, "ContentType"));
    }
    for (const QString &type : types_)
        if (type.endsWith(QLatin1String("worksheet+xml"))) ++sheets_;
    if (styles.hasError() || types.hasError() || xfs_.isEmpty()) {
        error_ = QStringLiteral("The styles or content types of the workbook cannot be read");
        return;
    }
    ok_ = true;
}

TCellLook TSheetLook::cell(const QString &ref) const
{
    using sheet_look::attr;
    TCellLook look;
    QXmlStreamReader r(parts_.value(QStringLiteral("xl/worksheets/sheet1.xml")));
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != QLatin1String("c") || attr(r, "r") != ref) continue;
        look.found = true;
        const QString type = attr(r, "t");
        look.value = type.isEmpty() || type == QLatin1String("n");
        const Xf xf = xfs_.value(attr(r, "s").toInt());
        look.numberFormat = xf.numberFormat;
        look.font = fonts_.value(xf.font);
        look.fill = fills_.value(xf.fill);
        look.centred = xf.centred;
        // The cell's text: its value, or the text of its inline string.
        int depth = 1;
        while (depth > 0 && !r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                if (r.name() == QLatin1String("v") || r.name() == QLatin1String("t"))
                    look.text += r.readElementText();
                else
                    ++depth;
            } else if (r.isEndElement()) {
                --depth;
            }
        }
        break;
    }
    return look;
}

double TSheetLook::width(int column) const
{
    using sheet_look::attr;
    QXmlStreamReader r(parts_.value(QStringLiteral("xl/worksheets/sheet1.xml")));
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != QLatin1String("col")) continue;
        if (column + 1 < attr(r, "min").toInt() || column + 1 > attr(r, "max").toInt()) continue;
        // The stored width holds the cell padding too: 5 pixels on digits 7 pixels wide, the
        // default font's.
        const double stored = attr(r, "width").toDouble();
        const double pixels = std::floor(stored * 7 + 0.5);
        return std::round((pixels - 5) / 7 * 100) / 100;
    }
    return -1;
}

QString TSheetLook::contentType(const QString &partName) const
{
    return types_.value(partName);
}

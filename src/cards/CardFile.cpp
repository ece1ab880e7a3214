#include "cards/CardFile.h"

#include "core/IniSettings.h"
#include "core/Globals.h"
#include "platform/CodePage.h"

#include <QStringView>
#include <initializer_list>

namespace {
// The columns of a fixed-width line, counted from 1 in bytes of the file's encoding (in
// characters for UTF-16 or none); a line shorter than the layout gives empty trailing fields.
class CardFileColumns {
public:
    CardFileColumns(const QString &line, const QString &encoding) : line_(line)
    {
        bool ascii = true;
        for (const QChar c : line)
            if (c.unicode() >= 0x80) ascii = false;
        if (ascii || encoding.isEmpty() || encoding == QLatin1String("UTF-16")) return;
        codePage_ = encoding.toUtf8(); // a code page's name, in ASCII
        bool ok = false;
        bytes_ = EncodeCodePage(line, codePage_.constData(), &ok);
        if (!ok) codePage_.clear(); // not in that code page after all: characters
    }
    QString col(int from, int width) const
    {
        if (codePage_.isEmpty()) return line_.mid(from - 1, width);
        return DecodeCodePage(bytes_.mid(from - 1, width), codePage_.constData());
    }
    QString colTrim(int from, int width) const { return col(from, width).trimmed(); }
    qsizetype size() const { return codePage_.isEmpty() ? line_.size() : bytes_.size(); }

private:
    QString line_;
    QByteArray codePage_, bytes_;
};

bool allDigits(const QString &s)
{
    if (s.isEmpty()) return false;
    for (QChar ch : s)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
    return true;
}

// A code field (PIN, dates, levels, photo file) takes no apostrophe: one there is the mark a
// spreadsheet puts before a value it keeps as text. Names and the other free texts keep
// theirs: an apostrophe is a letter of O'Hara.
void dropCodeApostrophes(TImportedCard &c)
{
    for (QString *s : {&c.Pin, &c.AccessLevel, &c.StartDate, &c.ExpiryDate, &c.Photo, &c.FloorAccess})
        s->remove(QLatin1Char('\''));
}

// The fixed-width card field is always six characters wide.
constexpr int kFixedCardEnd = 19;

void parseFixed(const QString &text, const TCardFileSettings &s, TCardFileLine &out)
{
    const CardFileColumns line(text, s.FileEncoding);
    const bool firstLast = s.FirstLastNames;
    const auto col = [&line](int from, int width) { return line.col(from, width); };
    const auto colTrim = [&line](int from, int width) { return line.colTrim(from, width); };
    TImportedCard &c = out.Card;
    c.Op = col(1, 1);
    c.Staff = colTrim(2, 12);
    c.Card = colTrim(14, 6);
    int at = 20;
    // Blanks around a name are padding, never part of it.
    c.Name = colTrim(at, 20);
    at += 20;
    if (firstLast) {
        c.LastName = colTrim(at, 20);
        at += 20;
    }
    c.Dept = colTrim(at, 25);
    c.Position = colTrim(at + 25, 25);
    c.User4 = colTrim(at + 50, 20);
    c.Pin = col(at + 70, 4);
    c.AccessLevel = col(at + 74, 12);
    c.StartDate = colTrim(at + 86, 8);
    c.ExpiryDate = colTrim(at + 94, 8);
    c.Photo = colTrim(at + 102, 13);
    // The card goes to the controllers as six digits; a line cut short before its card field
    // or a card of fewer digits would install some other card. A line that does nothing (a
    // blank one, an unknown opcode) is not checked.
    const bool acts = c.Op == QLatin1String("A") || c.Op == QLatin1String("D");
    if (!acts) return;
    if (line.size() < kFixedCardEnd) {
        out.Result = TCardFileLine::ShortLine;
        out.CardField = col(14, 6);
    } else if (c.Card.size() != 6 || !allDigits(c.Card)) {
        out.Result = TCardFileLine::InvalidCard;
        out.CardField = col(14, 6);
    }
}

void parseComma(const QString &line, const TCardFileSettings &s, TCardFileLine &out)
{
    QStringList f;
    if (!SplitCardFileFields(line, f)) {
        out.Result = TCardFileLine::CutShort;
        return;
    }
    const int least = s.FirstLastNames ? 7 : 6;
    if (f.size() < least) {
        out.Result = TCardFileLine::TooFewFields;
        return;
    }
    const auto at = [&](int pos) { return pos <= f.size() ? f.at(pos - 1) : QString(); };
    TImportedCard &c = out.Card;
    c.Op = at(1);
    c.Staff = at(2).trimmed();
    const QString cardField = at(3);
    const QString digits = cardField.trimmed();
    bool ok = allDigits(digits) && digits.size() <= 20;
    const qulonglong value = ok ? digits.toULongLong(&ok) : 0;
    const qulonglong limit = s.TenDigitCard ? 4294967295ULL : 999999ULL;
    if (!ok || value > limit) {
        out.Result = TCardFileLine::InvalidCard;
        out.CardField = cardField;
        return;
    }
    c.Card = QStringLiteral("%1").arg(value, s.TenDigitCard ? 10 : 6, 10, QLatin1Char('0'));
    int p = 4;
    c.Name = at(p++);
    if (s.FirstLastNames) c.LastName = at(p++);
    c.Dept = at(p++);
    c.Position = at(p++);
    c.User4 = at(p++);
    c.Pin = at(p++);
    c.AccessLevel = at(p++);
    c.StartDate = at(p++);
    c.ExpiryDate = at(p++);
    c.Photo = at(p++);
    c.FloorAccess = at(p++);
    if (!s.FirstLastNames) {
        c.UF1 = at(p++);
        c.UF2 = at(p++);
        c.UF3 = at(p++);
        c.UF4 = at(p++);
    }
    // Blanks around a text are never part of it, whatever the field sizes.
    for (QString *v : {&c.Name, &c.LastName, &c.Dept, &c.Position, &c.User4, &c.Pin, &c.AccessLevel, &c.StartDate, &c.ExpiryDate,
                       &c.Photo, &c.FloorAccess, &c.UF1, &c.UF2, &c.UF3, &c.UF4})
        *v = v->trimmed();
    if (s.FieldSizeChanged) return;
    const auto cut = [](QString &v, int width) { v = v.left(width); };
    cut(c.Name, s.NetEdition ? 50 : 20);
    cut(c.Dept, 25);
    cut(c.Position, 25);
    cut(c.User4, 20);
    cut(c.Pin, 4);
    cut(c.AccessLevel, 12);
    cut(c.StartDate, 8);
    cut(c.ExpiryDate, 8);
    cut(c.Photo, 13);
    cut(c.FloorAccess, 12);
    for (QString *u : {&c.UF1, &c.UF2, &c.UF3, &c.UF4}) cut(*u, 40);
}
}

TCardFileSettings TCardFileSettings::FromGlobals()
{
    TCardFileSettings s;
    s.FirstLastNames = ::FirstLastNames;
    s.TenDigitCard = ::TenDigitCard;
    s.FieldSizeChanged = IniCfg.Cards.FieldSizeChanged;
    s.NetEdition = ::NetEdition;
    return s;
}

TCardFileLine ParseCardFileLine(const QString &line, const TCardFileSettings &settings)
{
    TCardFileLine out;
    out.CommaLine = line.contains(QLatin1Char(','));
    if (out.CommaLine) parseComma(line, settings, out);
    else parseFixed(line, settings, out);
    // A holder is found and stored by its staff number: an add without one would make a
    // holder that no editor can open.
    if (out.Result == TCardFileLine::Ok && out.Card.Op == QLatin1String("A") && out.Card.Staff.isEmpty())
        out.Result = TCardFileLine::InvalidStaff;
    if (out.Result == TCardFileLine::Ok) dropCodeApostrophes(out.Card);
    return out;
}

bool SplitCardFileFields(const QString &line, QStringList &fields)
{
    fields.clear();
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        QString field;
        if (line.at(i) == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar ch = line.at(i++);
                if (ch != QLatin1Char('"')) {
                    field += ch;
                } else if (i < n && line.at(i) == QLatin1Char('"')) {
                    field += ch;
                    ++i;
                } else {
                    closed = true;
                    break;
                }
            }
            if (!closed) return false;
            // Text between the closing quote and the next comma belongs to the field.
            while (i < n && line.at(i) != QLatin1Char(',')) field += line.at(i++);
        } else {
            const qsizetype comma = line.indexOf(QLatin1Char(','), i);
            const qsizetype end = comma < 0 ? n : comma;
            field = line.mid(i, end - i);
            i = end;
        }
        fields << field;
        // Past the comma; an empty piece after the last comma is no field, one between two
        // commas is.
        if (i < n) ++i;
    }
    return true;
}

namespace {
void appendExportField(QString &line, QStringView value)
{
    line += QLatin1Char(',');
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n')) &&
        !value.contains(QLatin1Char('\r'))) {
        line += value;
        return;
    }
    line += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('"')) line += QLatin1Char('"');
        line += c;
    }
    line += QLatin1Char('"');
}
}

void AppendCardFileExportLine(QString &text, const TCardFileRow &r)
{
    text += QLatin1Char('A');
    const auto trimmed = [](const QString &v) { return QStringView(v).trimmed(); };
    for (QStringView f : {trimmed(r.Staff), QStringView(r.Card), trimmed(r.Name), trimmed(r.Dept), trimmed(r.Position),
                          trimmed(r.User4), QStringView(r.Pin), trimmed(r.AccessLevel), QStringView(r.StartDate),
                          QStringView(r.ExpiryDate), trimmed(r.Photo), trimmed(r.FloorAccess)})
        appendExportField(text, f);
}

QString CardFileExportLine(const TCardFileRow &r)
{
    QString line;
    AppendCardFileExportLine(line, r);
    return line;
}

#include "cards/CardFile.h"

#include "core/IniSettings.h"
#include "core/Globals.h"

namespace {
// Columns counted from 1; a line shorter than the layout gives empty trailing fields.
QString col(const QString &line, int from, int width) { return line.mid(from - 1, width); }
QString colTrim(const QString &line, int from, int width) { return col(line, from, width).trimmed(); }

bool allDigits(const QString &s)
{
    if (s.isEmpty()) return false;
    for (QChar ch : s)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
    return true;
}

void dropApostrophes(TImportedCard &c)
{
    for (QString *s : {&c.Name, &c.Dept, &c.Position, &c.User4, &c.Pin, &c.AccessLevel, &c.StartDate, &c.ExpiryDate, &c.Photo,
                       &c.FloorAccess, &c.UF1, &c.UF2, &c.UF3, &c.UF4})
        s->remove(QLatin1Char('\''));
}

void parseFixed(const QString &line, bool firstLast, TCardFileLine &out)
{
    TImportedCard &c = out.Card;
    c.Op = col(line, 1, 1);
    c.Staff = col(line, 2, 12);
    c.Card = col(line, 14, 6);
    int at = 20;
    c.Name = col(line, at, 20);
    at += 20;
    if (firstLast) {
        c.LastName = col(line, at, 20);
        at += 20;
    }
    c.Dept = colTrim(line, at, 25);
    c.Position = colTrim(line, at + 25, 25);
    c.User4 = col(line, at + 50, 20);
    c.Pin = col(line, at + 70, 4);
    c.AccessLevel = col(line, at + 74, 12);
    c.StartDate = colTrim(line, at + 86, 8);
    c.ExpiryDate = colTrim(line, at + 94, 8);
    c.Photo = colTrim(line, at + 102, 13);
    // The card goes to the controllers as six digits; anything else would be sent as garbage.
    // A line that does nothing (a blank one, an unknown opcode) is not checked.
    const bool acts = c.Op == QLatin1String("A") || c.Op == QLatin1String("D");
    if (acts && !allDigits(c.Card)) {
        out.Result = TCardFileLine::InvalidCard;
        out.CardField = c.Card;
    }
}

void parseComma(const QString &line, const TCardFileSettings &s, TCardFileLine &out)
{
    QStringList f = line.split(QLatin1Char(','));
    if (!f.isEmpty() && f.last().isEmpty()) f.removeLast();
    const int least = s.FirstLastNames ? 7 : 6;
    if (f.size() < least) {
        out.Result = TCardFileLine::TooFewFields;
        return;
    }
    const auto at = [&](int pos) { return pos <= f.size() ? f.at(pos - 1) : QString(); };
    TImportedCard &c = out.Card;
    c.Op = at(1);
    c.Staff = at(2);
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
    if (s.FieldSizeChanged) return;
    const auto cut = [](QString &v, int width) { v = v.trimmed().left(width); };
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
    else parseFixed(line, settings.FirstLastNames, out);
    if (out.Result == TCardFileLine::Ok) dropApostrophes(out.Card);
    return out;
}

QString CardFileExportLine(const TCardFileRow &r)
{
    const QStringList fields{r.Staff.trimmed(), r.Card, r.Name.trimmed(), r.Dept.trimmed(), r.Position.trimmed(),
                             r.User4.trimmed(), r.Pin, r.AccessLevel.trimmed(), r.StartDate, r.ExpiryDate,
                             r.Photo.trimmed(), r.FloorAccess.trimmed()};
    return QStringLiteral("A,") + fields.join(QLatin1Char(','));
}

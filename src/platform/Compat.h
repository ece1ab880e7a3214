#pragma once
// Text rules of the runtime the station's texts were designed for. Many stored and
// wire texts depend on them (the action queue's "  0", right-aligned unit numbers),
// so every text with a fixed layout goes through these rather than printf widths.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

// Format(fmt, args...): %[-][width][.precision]type with type d u x X s f e g n m p c %.
// A width pads with blanks (left, or right with "-"), also when written "%03d";
// only a precision pads an integer with zeros ("%2.2d" of 7 gives "07").
// "%s" with a width right-aligns; a precision on "%s" cuts the text.
// A missing argument or a type mismatch yields the text with the directive left empty
// rather than an exception: log texts must never be lost to a formatting slip.
QString FormatList(const QString &fmt, const QList<QVariant> &args);

template <typename... A>
QString Format(const QString &fmt, const A &...args)
{
    return FormatList(fmt, QList<QVariant>{QVariant::fromValue(args)...});
}

// Date and time tokens: yy yyyy m mm mmm mmmm d dd ddd dddd h hh n nn s ss z zzz
// AM/PM am/pm A/P a/p, "/" date separator, ":" time separator, '...' and "..." literals.
// An "m" or "mm" right after an hour token means minutes.
QString FormatDateTime(const QString &fmt, const QDateTime &dt);
inline QString FormatDateTime(const QString &fmt, const QDate &d) { return FormatDateTime(fmt, QDateTime(d, QTime(0, 0))); }

// The fixed forms the stored rows hold, written digit by digit: the general formatter
// costs more than the statement that stores a record. "yyyy-MM-dd" (or "yyyyMMdd" without
// dashes) and "HH:mm:ss" (or "HHmmss"); an invalid date or time gives a null text.
QString DateText(const QDate &d, bool dashes = true);
QString ClockText(const QTime &t, bool colons = true);

// A stored date as the tables hold it, "yyyymmdd" or "yyyy-mm-dd" at the start of the text
// (blanks before it ignored); an invalid date for anything else. Read digit by digit: a
// report reads it for each of a million rows.
QDate ReadStoredDate(QStringView text);
// The number written by n digits from position at; -1 when one of them is no digit.
int DigitsAt(QStringView text, qsizetype at, int n);

// 1-based substring; an index below 1 counts from 1, a count past the end stops at the end,
// anything out of range gives an empty text.
QString Copy(const QString &s, qsizetype index, qsizetype count);
QByteArray Copy(const QByteArray &s, qsizetype index, qsizetype count);
// 1-based position of sub in s, 0 when absent.
qsizetype Pos(const QString &sub, const QString &s);
qsizetype Pos(const QByteArray &sub, const QByteArray &s);
// A fixed-size short string keeps at most n characters.
QString ShortString(const QString &s, qsizetype n);
// Integer from text: decimal, "$" or "0x" hexadecimal, optional sign, surrounding blanks
// not allowed inside; anything else gives def.
int StrToIntDef(const QString &s, int def);
bool TryStrToInt(const QString &s, int &out);
QString IntToStr(qint64 v);
// Text padded with blanks on the right (or cut) to exactly n characters.
QString PadRight(const QString &s, qsizetype n);
// Text padded with blanks on the left to at least n characters.
QString PadLeft(const QString &s, qsizetype n);
QString UpperCase(const QString &s);
QString Trim(const QString &s);

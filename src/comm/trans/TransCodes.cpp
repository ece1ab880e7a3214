/*
 * Classifies one-character transaction codes, keeping no state. Two schemes are used: membership
 * in the TransCodeSet strings, tested through IsCodeIn, and a 1-based position in a mask of 0 and
 * 1 characters, reached through TransIndexOf and MaskPositionSet. BuildTransFilter goes the other
 * way, from mask to codes. MapExtendedTransCode turns some high-byte codes into ASCII letters,
 * which IsCodeIn needs before it can find them.
 */
#include "comm/trans/TransCodes.h"

#include "core/Logger.h"

#include <cstring>
#include <exception>

// BuildTransFilter takes character n for mask position n, so reordering the first 30 would select
// other codes. From 0 through X the places match TransIndexOf: A is 11, Q 27, Y 28, X 29.
const QString ValidTransCodes = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQYXhRSTmnopqrstuv/W[]UV");

namespace {
// Masks hold one position per code of the first 30 of ValidTransCodes.
constexpr int MaskPositions = 30;
}

bool IsCodeIn(QChar code, const char *set)
{
    // Every set is plain ASCII; a character beyond it (extended bytes, other scripts) is in none.
    const char16_t u = code.unicode();
    // Zero is refused first because strchr would find the set's terminator and answer true.
    if (u == 0 || u > 0x7F) return false;
    return std::strchr(set, static_cast<char>(u)) != nullptr;
}

int TransIndexOf(QChar code)
{
    const int c = code.unicode();
    if (c >= '0' && c <= '9') return c - 47;
    // "Y" and "X" are made by the station and take the places that "R" and "S" would
    // otherwise have; "R", "S" and "T" are never looked up in a mask.
    if (c == 'Y') return 28;
    if (c == 'X') return 29;
    if (c > '9') return c - 54;
    // Characters below 0 end at zero or less, which MaskPositionSet refuses.
    return c - 47;
}

int GetTransIndex(const QString &code)
{
    try {
        if (code.isEmpty()) {
            DText(999, QStringLiteral("<GetTransIndex> tcode is NULL"));
            return 0;
        }
        return TransIndexOf(code.at(0));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GetTransIndex>") + QString::fromLocal8Bit(e.what()));
        return 0;
    }
}

bool MaskPositionSet(const QString &mask, int pos)
{
    return pos >= 1 && pos <= mask.size() && mask.at(pos - 1) == QLatin1Char('1');
}

bool MaskHasCode(const QString &mask, QChar code) { return MaskPositionSet(mask, TransIndexOf(code)); }

QString BuildTransFilter(const char *prefix, const QString &mask)
{
    QString filter = QString::fromLatin1(prefix);
    const int n = qMin<int>(MaskPositions, mask.size());
    // Mask 101 appends 0 and 2, the first and third codes.
    for (int pos = 1; pos <= n; ++pos)
        if (mask.at(pos - 1) == QLatin1Char('1')) filter += ValidTransCodes.at(pos - 1);
    return filter;
}

QChar MapExtendedTransCode(QChar code)
{
    const char16_t u = code.unicode();
    // The offset within each block is kept: 0x82 becomes n and 0x93 becomes s.
    if (u >= 0x81 && u <= 0x84) return QLatin1Char(static_cast<char>('m' + (u - 0x81)));
    if (u >= 0x91 && u <= 0x94) return QLatin1Char(static_cast<char>('q' + (u - 0x91)));
    return code;
}

quint8 SensorStateOfCode(QChar code)
{
    // The first set that holds the code wins, so alarm goes before disarm and arm.
    if (IsCodeIn(code, TransCodeSet::SensorAlarm)) return 1;
    if (IsCodeIn(code, TransCodeSet::SensorDisarm)) return 2;
    if (IsCodeIn(code, TransCodeSet::SensorArm)) return 4;
    return 0;
}

QString SensorStateText(quint8 state)
{
    switch (state) {
    case 1: return QStringLiteral("ALARM");
    case 2: return QStringLiteral("DISARM");
    case 4: return QStringLiteral("ARM");
    default: return QStringLiteral("NORMAL");
    }
}

SensorNameText SensorNameTextOf(QChar code)
{
    if (IsCodeIn(code, TransCodeSet::SensorOnText)) return SensorNameText::OnText;
    if (IsCodeIn(code, TransCodeSet::SensorOffText)) return SensorNameText::OffText;
    return SensorNameText::None;
}

bool IsSensorCode(QChar code, bool ov9000Support)
{
    return IsCodeIn(code, TransCodeSet::Sensor) || (ov9000Support && IsCodeIn(code, TransCodeSet::OV9000Sensor));
}

bool IsOutputCode(QChar code)
{
    return code == QLatin1Char(TransCodeSet::OutputOn) || code == QLatin1Char(TransCodeSet::OutputOff);
}

bool IsCardTransaction(const QString &cardField, QChar code, bool ov9000Support)
{
    // Six blanks mean no card whatever the code. With ov9000Support the code alone then decides;
    // without it a card of 000000 counts only for codes of the Card set, and any other card field
    // is accepted.
    if (cardField == QLatin1String("      ")) return false;
    if (ov9000Support) return !IsCodeIn(code, TransCodeSet::OV9000NoCard);
    return !(cardField == QLatin1String("000000") && !IsCodeIn(code, TransCodeSet::Card));
}

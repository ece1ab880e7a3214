/*
 * Turns a reader's transaction mask into tick boxes and back, captions them, and reads or saves
 * the mask in the reader's row. MaskColumn alone ties a mode to its column; for a mode without one
 * it answers an empty name, on which reading and saving refuse before any SQL runs. Mask position,
 * box and caption share one index from 0 to 29, so their order must stay the same.
 */
#include "readers/TransMask.h"

#include "core/LocalText.h"
#include "core/StationDb.h"

bool IsReaderMaskMode(int mode) { return !MaskColumn(mode).isEmpty(); }

QString MaskColumn(int mode)
{
    switch (mode) {
    case MaskLog: return QStringLiteral("Log_Trans");
    case MaskSbar: return QStringLiteral("Sbar_Trans");
    case MaskPhoto: return QStringLiteral("Photo_Trans");
    case MaskAlarm: return QStringLiteral("Alarm_Trans");
    default: return {};
    }
}

TMaskBoxes MaskBoxes(const QString &mask, int mode)
{
    TMaskBoxes boxes{};
    for (int i = 0; i < TransMaskLength; ++i) {
        const QChar ch = i < mask.size() ? mask[i] : QLatin1Char('0');
        if (ch == QLatin1Char('0')) boxes[i] = false;
        else if (ch == QLatin1Char('1') || ch == QLatin1Char('3')) boxes[i] = true;
        else boxes[i] = mode == MaskLog;
    }
    return boxes;
}

// Only "0" and "1" are written, so a "3" does not survive the round trip: "013" comes back as
// "011" followed by 27 zeros.
QString MaskFromBoxes(const TMaskBoxes &boxes)
{
    QString mask(TransMaskLength, QLatin1Char('0'));
    for (int i = 0; i < TransMaskLength; ++i)
        if (boxes[i]) mask[i] = QLatin1Char('1');
    return mask;
}

QStringList MaskCaptions(bool intl)
{
    // The order is that of the mask positions, with Y, X and U after Q. A missing entry would
    // shift the captions after it and leave a null pointer at the end.
    static const char *const english[TransMaskLength] = {
        "0 Valid Entry", "1 Invalid Entry", "2 Duress Alarm", "3 Wrong Pin", "4 Door Open Alarm",
        "5 Pulse Door Open", "6 Wrong Customer Code", "7 Wrong Time Zone", "8 Anti-Passback Alarm", "9 Valid Exit",
        "A Sensor Alarm", "B Sensor Isolation", "C Sensor Arming", "D Door Left Open Alarm", "E Output On",
        "F Output Off", "G Exclude Sensor", "H Include Sensor", "I Status On", "J Status Off",
        "K Door Closed", "L Keypad Locked", "M Sensor Alarm #2", "N Status On #2", "O Status Off #2",
        "P Sensor Isolation #2", "Q Sensor Arming #2", "Y Controller Up", "X Controller Down", "U System User"};
    QStringList captions;
    // The localised texts follow the same order: "C Sensor Arming" has index 12 and so takes text
    // 337.
    for (int i = 0; i < TransMaskLength; ++i)
        captions << (intl ? GetIText(325 + i) : QLatin1String(english[i]));
    return captions;
}

QString MaskDialogCaption(int mode, const QString &tag, bool intl)
{
    if (mode == MaskLog)
        return (intl ? GetIText(295) : QStringLiteral("Logged Transactions")) + QStringLiteral(" - [") + tag + QLatin1Char(']');
    if (mode == MaskAlarm)
        return (intl ? GetIText(296) : QStringLiteral("Alarm Transactions")) + QStringLiteral(" - [") + tag + QLatin1Char(']');
    // Only the log and alarm captions carry the tag; the other modes share this one.
    return intl ? GetIText(355) : QStringLiteral("Reader Transactions");
}

bool SaveReaderMask(StationDb &db, int mode, const QString &tag, const QString &mask)
{
    // A column name cannot be a bound parameter, so it is joined into the statement; it can only
    // be one of MaskColumn's fixed names.
    const QString column = MaskColumn(mode);
    if (column.isEmpty()) return false;
    TQuery q(db.Database1.DatabaseName);
    return db.RunSQL(q, QStringLiteral("update rdrmain set ") + column + QStringLiteral("=:m where tag_name=:t"),
                     {{QStringLiteral("m"), mask}, {QStringLiteral("t"), tag}}, false);
}

bool ReadReaderMask(StationDb &db, int mode, const QString &tag, QString &mask)
{
    const QString column = MaskColumn(mode);
    if (column.isEmpty()) return false;
    TQuery q(db.Database1.DatabaseName);
    if (!db.RunSQL(q, QStringLiteral("select ") + column + QStringLiteral(" from rdrmain where tag_name=:t"),
                   {{QStringLiteral("t"), tag}}, true))
        return false;
    // Set only after the select succeeded; on false the caller's mask keeps its earlier value.
    mask = q.FieldByName(column).AsString().trimmed();
    return true;
}

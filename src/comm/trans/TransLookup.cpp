/*
 * Decides for one transaction whether its code is stored or raises an alarm for a reader, and
 * supplies its description, the PIN check and a device's filters. The store and alarm questions
 * test fixed code sets and the reader's masks, in an order that differs between the two. Reader
 * masks come from the database, through a one-reader memo while a TReaderMasksMemo lives; device
 * masks come from the scan list. Both stores are borrowed pointers that SetTransLookupStores must
 * set first, and they must stay alive while look-ups run. Exceptions end here as a log line and a
 * fallback answer.
 */
#include "comm/trans/TransLookup.h"

#include "comm/trans/TransDbLookups.h"

#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "platform/Database.h"

#include <exception>

QStringList PinEntryList;

namespace {
StationDb *g_db = nullptr;
const TDeviceScanList *g_scanList = nullptr;

std::optional<TransMasks> readReaderMasks(const QString &reader)
{
    return g_db ? ReadReaderTransMasks(*g_db, reader) : std::nullopt;
}

bool sqlBackEnd() { return DBType == QLatin1String("S"); }

// The masks kept while a TReaderMasksMemo lives.
struct MasksMemo {
    // Number of TReaderMasksMemo objects alive; at 0 nothing is kept and each question reads the
    // row.
    int depth = 0;
    // Needed beside masks: a reader without a row is kept as nullopt too, and that answer must be
    // told from "nothing kept yet".
    bool held = false;
    QString reader;
    std::optional<TransMasks> masks;
} g_memo;

std::optional<TransMasks> readerMasks(const QString &reader)
{
    if (!g_db) return std::nullopt;
    if (g_memo.depth == 0) return readReaderMasks(reader);
    // Only the last reader is kept, so asking for A, B, A reads three times.
    if (g_memo.held && g_memo.reader == reader) return g_memo.masks;
    // A read that fails throws past this: nothing is kept, and the next asks again.
    std::optional<TransMasks> masks = readReaderMasks(reader);
    g_memo.held = true;
    g_memo.reader = reader;
    g_memo.masks = masks;
    return masks;
}

// Runs body; an exception is logged with the routine's tag and gives fallback.
template <typename R, typename F>
R guarded(const char *tag, R fallback, F &&body)
{
    try {
        return body();
    } catch (const std::exception &e) {
        DText(999, QString::fromLatin1(tag) + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        DText(999, QString::fromLatin1(tag) + QStringLiteral("unknown exception"));
    }
    return fallback;
}
} // namespace

TReaderMasksMemo::TReaderMasksMemo()
{
    // Only the outermost object starts afresh; a nested one (depth 1 to 2) goes on using what is
    // already held.
    if (g_memo.depth++ == 0) g_memo.held = false;
}

TReaderMasksMemo::~TReaderMasksMemo()
{
    // An inner object leaving must not drop the masks its outer one still relies on.
    if (--g_memo.depth > 0) return;
    g_memo.held = false;
    g_memo.reader.clear();
    g_memo.masks.reset();
}

void SetTransLookupStores(StationDb *db, const TDeviceScanList *scanList)
{
    // Masks already held are not dropped here, so change the stores only while no TReaderMasksMemo
    // lives.
    g_db = db;
    g_scanList = scanList;
}

QString DecodeTrans(const QString &code)
{
    return guarded("<DecodeTrans>", QStringLiteral(" "), [&]() -> QString {
        if (code.isEmpty()) {
            DText(999, QStringLiteral("<DecodeTrans> tcode is NULL."));
            return QStringLiteral(" ");
        }
        return GetTranStr(code.at(0));
    });
}

// A failed read of the reader's row gives nullopt; any other exception the fallback.
template <typename F>
std::optional<bool> readGuarded(const char *tag, F &&body)
{
    try {
        // Caught ahead of std::exception, so that a failed read is not answered as a plain false.
        return body();
    } catch (const EDatabaseError &e) {
        DText(999, QString::fromLatin1(tag) + QString::fromLocal8Bit(e.what()));
        return std::nullopt;
    } catch (const std::exception &e) {
        DText(999, QString::fromLatin1(tag) + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        DText(999, QString::fromLatin1(tag) + QStringLiteral("unknown exception"));
    }
    return false;
}

bool Log_Trans(const QString &reader, const QString &code) { return TryLog_Trans(reader, code).value_or(false); }
bool IsAlarmTrans(const QString &reader, const QString &code) { return TryIsAlarmTrans(reader, code).value_or(false); }

std::optional<bool> TryLog_Trans(const QString &reader, const QString &code)
{
    return readGuarded("<SR.Log_Trans>", [&] {
        if (code.isEmpty()) return false;
        const QChar c = code.at(0);
        // Asked before the valid-code test and the row read, so these codes are stored even for an
        // unknown reader or when the database fails.
        if (IsCodeIn(c, TransCodeSet::AlwaysLogged)) return true;
        if (!ValidTransCodes.contains(c)) return false;
        if (sqlBackEnd() && MiniSvrOn && IsCodeIn(c, TransCodeSet::MiniServerLogged)) return true;
        const std::optional<TransMasks> masks = readerMasks(reader);
        // A reader without a row stores nothing beyond the fixed sets above.
        return masks && MaskHasCode(masks->Log_Trans, c);
    });
}

std::optional<bool> TryIsAlarmTrans(const QString &reader, const QString &code)
{
    return readGuarded("<SR.IsAlarmTrans>", [&] {
        if (code.isEmpty()) return false;
        const QChar c = code.at(0);
        if (!ValidTransCodes.contains(c)) return false;
        const std::optional<TransMasks> masks = readerMasks(reader);
        // Stands before the fixed alarm sets, unlike the order in TryLog_Trans: a reader without a
        // row has no alarms, not even the AlwaysAlarm codes, and a failed read gives nullopt for
        // those codes too.
        if (!masks) return false;
        if (IsCodeIn(c, TransCodeSet::AlwaysAlarm)) return true;
        if (!sqlBackEnd() && IniCfg.Options.OV9000Support && IsCodeIn(c, TransCodeSet::OV9000Alarm)) return true;
        return MaskHasCode(masks->Alarm_Trans, c);
    });
}

bool CheckIfPINCode(const QString &card)
{
    return guarded("<SR.CheckIfPINCode>", false, [&] {
        if (card.isEmpty()) return false;
        return PinEntryList.contains(card);
    });
}

TransFilters GetTransFilters(const QString &device)
{
    // The answer without a scan list, for a device not in it, or after an exception: the bare
    // prefixes and empty masks.
    TransFilters f;
    f.sbarFilter = QString::fromLatin1(TransCodeSet::StatusBarPrefix);
    f.photoFilter = QString::fromLatin1(TransCodeSet::PhotoPrefix);
    return guarded("<SR.GetTransFilters>", f, [&] {
        const std::optional<TransMasks> masks = g_scanList ? ScanListTransMasks(*g_scanList, device) : std::nullopt;
        if (!masks) return f;
        TransFilters r;
        r.sbarFilter = BuildTransFilter(TransCodeSet::StatusBarPrefix, masks->sbar_trans);
        r.photoFilter = BuildTransFilter(TransCodeSet::PhotoPrefix, masks->photo_trans);
        // The raw mask: codes that TryLog_Trans accepts from its fixed sets need not appear in it.
        r.logMask = masks->Log_Trans;
        r.alarmMask = masks->Alarm_Trans;
        return r;
    });
}

/*
 * Holds the table of devices the poll goes round, with each one's settings and what has been
 * learnt about it. AddDevice fills the slots in order and enters them in two hashes, by name and
 * by unit with address. The hashes hold positions from 0, while slot numbers given to callers
 * start at 1, with 0 for none. BeginRebuild and EndRebuild bracket a refill so that learnt state
 * and the place in the round survive it. GetNextDevice then hands out devices, alternating between
 * the priority list and the ordinary round when such a list is set.
 */
#include "comm/wire/DeviceScanList.h"

#include "comm/wire/WireText.h"
#include "platform/Compat.h"

namespace {
// The status text is three bytes of two hex digits each: in "050503" byte 2 is the middle 05 and
// byte 3 the 03.
quint8 statusByte(const QString &status, int n) // n = 1..3
{
    return HexToByte(status.mid(2 * (n - 1), 2));
}
QString statusText(quint8 b1, quint8 b2, quint8 b3)
{
    return QString::fromLatin1(ByteToHex(b1) + ByteToHex(b2) + ByteToHex(b3));
}
} // namespace

TDeviceScanList::TDeviceScanList() = default;

TDeviceScanList::Slot *TDeviceScanList::find(const QString &name)
{
    if (name.isEmpty()) return nullptr;
    const auto at = byName_.constFind(name);
    return at == byName_.cend() ? nullptr : &slots_[size_t(*at)];
}

// Unit 17 at address X gives "17@X". Blanks around the address are trimmed both when adding and
// when looking up, so they make no difference.
QString TDeviceScanList::unitAddressKey(int unit, const QString &address)
{
    return QString::number(unit) + QLatin1Char('@') + address.trimmed();
}

// The cast only reuses the lookup above, which changes nothing; the slot is handed back as const.
const TDeviceScanList::Slot *TDeviceScanList::find(const QString &name) const
{
    return const_cast<TDeviceScanList *>(this)->find(name);
}

// The priority list goes too, and EndRebuild does not bring it back, so it has to be set again
// after a rebuild. The slots kept by BeginRebuild are left alone.
void TDeviceScanList::Clear()
{
    for (Slot &s : slots_) s = Slot();
    count_ = 0;
    byName_.clear();
    byUnitAddress_.clear();
    lastLookup_ = {};
    cursor_ = 0;
    priorityList_.clear();
    priorityAddressForm_ = false;
    priorityCount_ = 0;
    priorityCursor_ = 0;
    priorityTurn_ = false;
}

void TDeviceScanList::BeginRebuild()
{
    kept_.clear();
    for (int i = 0; i < count_; ++i) kept_.append(slots_[size_t(i)]);
    keptCursor_ = cursor_;
    // Must come after the copies above, because it empties the slots and sets count_ and cursor_
    // to 0.
    Clear();
}

// Call once the new devices have been added. It copies back what was learnt at run time, while
// controller type, masks and modem flag stay as AddDevice set them.
void TDeviceScanList::EndRebuild()
{
    if (kept_.isEmpty()) return;
    QHash<QString, int> before; // name, unit and address -> slot before
    for (int i = 0; i < kept_.size(); ++i) {
        const Slot &k = kept_[i];
        // All three parts must agree, so a device moved to another unit or address starts afresh.
        // Of several old entries with the same key the last one counts.
        before.insert(k.name + QLatin1Char('|') + QString::number(k.unitNo) + QLatin1Char('|') + k.address.trimmed(), i);
    }
    for (int i = 0; i < count_; ++i) {
        Slot &s = slots_[size_t(i)];
        const auto at = before.constFind(s.name + QLatin1Char('|') + QString::number(s.unitNo) + QLatin1Char('|') + s.address.trimmed());
        if (at == before.cend()) continue;
        const Slot &k = kept_[*at];
        s.deviceClass = k.deviceClass;
        s.status = k.status;
        s.status2 = k.status2;
        s.batchFirst = k.batchFirst;
        s.batchCount = k.batchCount;
        s.batchRecords = k.batchRecords;
        s.failCount = k.failCount;
        // A device marked down on either side stays down, including one marked since it was added
        // again.
        s.down = qMax(s.down, k.down);
        s.alarmMark = k.alarmMark;
        s.headerStatus = k.headerStatus;
        s.resend = k.resend;
        s.version = k.version;
    }
    // The round goes on after the device it stood at; one no longer listed leaves its place.
    if (keptCursor_ >= 1 && keptCursor_ <= kept_.size()) {
        const Slot &k = kept_[keptCursor_ - 1];
        const auto at = byName_.constFind(k.name);
        // GetNextDevice steps before it reads, so the cursor names the device last served. With A
        // B C D and the cursor at 3, losing C leaves A B D and sets the cursor to 2, and D comes
        // next. The device is found by name alone here, so a changed address does not lose the
        // place.
        cursor_ = at != byName_.cend() ? *at + 1 : qMin(keptCursor_ - 1, count_);
    }
    kept_.clear();
    keptCursor_ = 0;
}

bool TDeviceScanList::AddDevice(const QString &name, const QString &controllerType, const QString &address,
                                int unitNo, quint8 modemFlag, const QString &sbarMask, const QString &photoMask,
                                const QString &logMask, const QString &alarmMask)
{
    // A full table refuses the device and leaves everything as it was.
    if (count_ >= MaxDevices) return false;
    Slot &s = slots_[count_];
    s = Slot();
    s.name = ShortString(name, 20);
    s.controllerType = ShortString(controllerType, 20);
    s.address = address;
    s.unitNo = unitNo;
    s.modem = modemFlag;
    s.sbarMask = sbarMask;
    s.photoMask = photoMask;
    s.logMask = logMask;
    s.alarmMask = alarmMask;
    // The first device of a name or of a unit and address keeps the index entry. A later duplicate
    // still takes its turn in the round, but lookups lead to the first. The key is the name as
    // stored after ShortString, so a lookup must use that form.
    if (!s.name.isEmpty() && !byName_.contains(s.name)) byName_.insert(s.name, count_);
    const QString key = unitAddressKey(unitNo, address);
    if (!byUnitAddress_.contains(key)) byUnitAddress_.insert(key, count_);
    // A device added after a lookup that found none may be the one it asked for.
    lastLookup_ = {};
    ++count_;
    return true;
}

QString TDeviceScanList::DeviceLine(int i) const
{
    const Slot *s = slot(i);
    if (!s) return {};
    return Format(QStringLiteral("%-12s %-8s [%2d] : %s"), s->name, s->controllerType, s->unitNo, s->version);
}

int TDeviceScanList::IndexOf(const QString &name) const
{
    const Slot *s = find(name);
    return s ? int(s - slots_.data()) + 1 : 0;
}

int TDeviceScanList::IndexOfUnitAddress(int unit, const QString &address) const
{
    // A poll asks about the same device several times in a row: the last answer is kept
    // instead of making and hashing its key each time.
    if (lastLookup_.valid && lastLookup_.unit == unit && lastLookup_.address == address) return lastLookup_.slot;
    const auto at = byUnitAddress_.constFind(unitAddressKey(unit, address));
    const int slot = at == byUnitAddress_.cend() ? 0 : *at + 1;
    // A miss is remembered as slot 0 just like a hit, which is why both Clear and AddDevice must
    // reset this answer.
    lastLookup_ = {true, unit, address, slot};
    return slot;
}

int TDeviceScanList::GetUnitNo(const QString &name) const
{
    const Slot *s = find(name);
    return s ? s->unitNo : 0;
}

QString TDeviceScanList::GetControllerType(const QString &name) const
{
    const Slot *s = find(name);
    return s ? s->controllerType : QString();
}

QString TDeviceScanList::GetAddress(const QString &name) const
{
    const Slot *s = find(name);
    return s ? s->address : QString();
}

QString TDeviceScanList::GetUnitAndAddress(const QString &name) const
{
    const Slot *s = find(name);
    // The unit is padded to four digits, so unit 7 gives "0007" followed directly by the address.
    return s ? Format(QStringLiteral("%4.4d"), s->unitNo) + s->address : QString();
}

QString TDeviceScanList::GetVersion(const QString &name) const
{
    const Slot *s = find(name);
    return s ? s->version : QString();
}

void TDeviceScanList::SetVersion(const QString &name, const QString &version)
{
    if (Slot *s = find(name)) s->version = version;
}

bool TDeviceScanList::GetTransMasks(const QString &name, QString &sbar, QString &photo, QString &log,
                                    QString &alarm) const
{
    const Slot *s = find(name);
    if (!s) return false;
    sbar = s->sbarMask;
    photo = s->photoMask;
    log = s->logMask;
    alarm = s->alarmMask;
    return true;
}

// An empty mask means leave that one unchanged, so a mask cannot be emptied through this call. The
// slots are walked rather than looked up, so "*" reaches the whole table and a name reaches its
// duplicates too.
void TDeviceScanList::SetTransMasks(const QString &name, const QString &sbar, const QString &photo,
                                    const QString &log, const QString &alarm)
{
    const bool all = name == QLatin1String("*");
    for (int i = 0; i < count_; ++i) {
        Slot &s = slots_[i];
        if (!all && s.name != name) continue;
        if (!sbar.isEmpty()) s.sbarMask = sbar;
        if (!photo.isEmpty()) s.photoMask = photo;
        if (!log.isEmpty()) s.logMask = log;
        if (!alarm.isEmpty()) s.alarmMask = alarm;
    }
}

void TDeviceScanList::SetDoorStatus(const QString &name, const QString &status)
{
    if (Slot *s = find(name)) s->status = status.left(6);
}

bool TDeviceScanList::GetDoorStatus(const QString &name, QString &status) const
{
    const Slot *s = find(name);
    if (!s) return false;
    status = s->status;
    return true;
}

// Makes four characters: U or L from bit 0 of the third status byte, O or C from bit 0 of the
// second, the alarm mark, then D or U for down or up. Status "050503" with mark N on a device that
// is up gives "UONU".
bool TDeviceScanList::DecodeDoorStatus(const QString &name, QString &code) const
{
    const Slot *s = find(name);
    if (!s) return false;
    const quint8 b2 = statusByte(s->status, 2), b3 = statusByte(s->status, 3);
    code = QString(QLatin1Char(b3 & 0x01 ? 'U' : 'L')) + QLatin1Char(b2 & 0x01 ? 'O' : 'C') + s->alarmMark +
           QLatin1Char(s->down ? 'D' : 'U');
    return true;
}

// For "050503", S1 is SO (05 has bit 2), S2 is SX, O1 is OO (03 has bit 1), O2 is OX and R is UO.
// R ignores pointNo. An unknown device or kind, or another S point, gives two blanks, but an O
// point outside 1 to 6 gives OX.
QString TDeviceScanList::PointStatusCode(const QString &kind, const QString &name, int pointNo) const
{
    const QString blank = QStringLiteral("  ");
    const Slot *s = find(name);
    if (!s) return blank;
    const quint8 b2 = statusByte(s->status, 2), b3 = statusByte(s->status, 3);
    if (kind == QLatin1String("S")) {
        if (pointNo == 1) return b2 & 0x04 ? QStringLiteral("SO") : QStringLiteral("SX");
        if (pointNo == 2) return b2 & 0x08 ? QStringLiteral("SO") : QStringLiteral("SX");
        return blank;
    }
    if (kind == QLatin1String("O"))
        return pointNo >= 1 && pointNo <= 6 && (b3 & (1 << pointNo)) ? QStringLiteral("OO") : QStringLiteral("OX");
    if (kind == QLatin1String("R"))
        return QString(QLatin1Char(b3 & 0x01 ? 'U' : 'L')) + QLatin1Char(b2 & 0x01 ? 'O' : 'C');
    return blank;
}

void TDeviceScanList::SetAlarmMark(const QString &name, QChar mark)
{
    if (Slot *s = find(name)) s->alarmMark = mark;
}

bool TDeviceScanList::ClearAlarmMarks()
{
    for (Slot &s : slots_) s.alarmMark = QLatin1Char('N');
    return true;
}

bool TDeviceScanList::IsDown(const QString &name) const
{
    const Slot *s = find(name);
    return s && s->down;
}

// True only for the failure that takes the device down, so the change is reported once. That is
// failure number MaxDeviceDownCount + 1 since the last success or reset.
bool TDeviceScanList::CountFailure(const QString &name)
{
    Slot *s = find(name);
    if (!s) return false;
    ++s->failCount;
    if (s->failCount > MaxDeviceDownCount && !s->down) {
        s->down = 1;
        // The count starts again from 0, so HasFailures is false right after the device went down.
        s->failCount = 0;
        return true;
    }
    return false;
}

// True only when the device was down and this success brings it back; an ordinary success just
// clears the count.
bool TDeviceScanList::CountSuccess(const QString &name)
{
    Slot *s = find(name);
    if (!s) return false;
    s->failCount = 0;
    if (s->down) {
        s->down = 0;
        return true;
    }
    return false;
}

bool TDeviceScanList::HasFailures(const QString &name) const
{
    const Slot *s = find(name);
    return s && s->failCount > 0;
}

// Counts without judging: unlike CountFailure it does not mark the device down.
int TDeviceScanList::IncFailCount(const QString &name)
{
    Slot *s = find(name);
    return s ? ++s->failCount : 0;
}

void TDeviceScanList::ResetFailCount(const QString &name)
{
    if (Slot *s = find(name)) s->failCount = 0;
}

int TDeviceScanList::GetFailCount(const QString &name) const
{
    const Slot *s = find(name);
    return s ? s->failCount : 0;
}

void TDeviceScanList::SetDown(const QString &name)
{
    if (Slot *s = find(name)) s->down = 1;
}

void TDeviceScanList::ClearDown(const QString &name)
{
    if (Slot *s = find(name)) s->down = 0;
}

int TDeviceScanList::SetModemLinked(const QString &name, quint8 flag)
{
    Slot *s = find(name);
    if (!s) return 0;
    s->modem = flag;
    return int(s - slots_.data()) + 1;
}

quint8 TDeviceScanList::IsModemLinked(const QString &name) const
{
    const Slot *s = find(name);
    return s ? s->modem : 0;
}

// Sends the listed devices through detection again with their full number of attempts. Versions
// learnt earlier stay until a new reply replaces them.
void TDeviceScanList::ResetDeviceClasses()
{
    for (int i = 0; i < count_; ++i) slots_[i].deviceClass = QLatin1Char('A');
}

QChar TDeviceScanList::GetDeviceClass(int i) const
{
    const Slot *s = slot(i);
    return s ? s->deviceClass : QChar();
}

void TDeviceScanList::SetDeviceClass(int i, QChar cls)
{
    if (Slot *s = slot(i)) s->deviceClass = cls;
}

// The result is the slot's resend flag, not whether the device was found. Both outputs are filled
// for a known device even when it is false, and left untouched for an unknown one.
bool TDeviceScanList::GetLastBatch(const QString &name, QByteArray &firstRecord, int &recordCount) const
{
    const Slot *s = find(name);
    if (!s) return false;
    firstRecord = s->batchFirst;
    recordCount = s->batchCount;
    return s->resend != 0;
}

// Recognises a batch by its first record. On a repeat it hands back the count stored the first
// time and ignores newCount; otherwise it stores the new batch and returns false. A blank record
// is neither compared nor stored.
bool TDeviceScanList::CheckLastBatch(const QString &name, const QByteArray &record, int newCount, int &repeatCount)
{
    if (record.trimmed().isEmpty()) return false;
    Slot *s = find(name);
    if (!s) return false;
    if (record == s->batchFirst) {
        repeatCount = s->batchCount;
        return true;
    }
    s->batchFirst = record;
    s->batchCount = newCount;
    // These belonged to the batch before and would be compared with the wrong one.
    s->batchRecords.clear();
    return false;
}

// The same test as CheckLastBatch, but a new record is not stored, so asking does not change the
// next answer.
bool TDeviceScanList::PeekLastBatch(const QString &name, const QByteArray &record, int &repeatCount) const
{
    if (record.trimmed().isEmpty()) return false;
    const Slot *s = find(name);
    if (!s || record != s->batchFirst) return false;
    repeatCount = s->batchCount;
    return true;
}

void TDeviceScanList::SetLastBatch(const QString &name, const QByteArray &record, int count)
{
    if (Slot *s = find(name)) {
        s->batchFirst = record;
        s->batchCount = count;
        s->batchRecords.clear();
    }
}

void TDeviceScanList::SetLastBatchRecords(const QString &name, const QList<QByteArray> &records)
{
    if (Slot *s = find(name)) {
        // An empty list gives an empty first record, which RepeatedRecords treats as nothing
        // remembered.
        s->batchFirst = records.value(0);
        s->batchCount = int(records.size());
        s->batchRecords = records;
    }
}

// Tells how many records the device has already sent. With A B C remembered, a batch A B C D gives
// 3, so only D is new, and A X gives 0. A shorter A B also gives 3, so the result can exceed the
// size of the batch.
int TDeviceScanList::RepeatedRecords(const QString &name, const QList<QByteArray> &batch) const
{
    const Slot *s = find(name);
    if (!s || batch.isEmpty() || s->batchFirst.trimmed().isEmpty() || batch.first() != s->batchFirst) return 0;
    // Only the first record and the count were remembered, so the match on the first has to do.
    if (s->batchRecords.isEmpty()) return s->batchCount;
    const qsizetype n = qMin(batch.size(), s->batchRecords.size());
    for (qsizetype i = 0; i < n; ++i)
        if (batch[i] != s->batchRecords[i]) return 0;
    return int(s->batchRecords.size());
}

// Takes two forms. "0517" lists units 5 and 17, two digits each. After a leading M each entry has
// 15 characters, three for the unit and twelve for the address. The divisions leave out an
// incomplete last entry. An empty text keeps the list already set.
void TDeviceScanList::SetPriorityList(const QString &text)
{
    if (text.isEmpty()) return;
    priorityList_ = text;
    priorityCursor_ = 0;
    if (text.startsWith(QLatin1Char('M'))) {
        priorityAddressForm_ = true;
        priorityCount_ = int((text.size() - 1) / 15);
    } else {
        priorityAddressForm_ = false;
        priorityCount_ = int(text.size() / 2);
    }
}

int TDeviceScanList::nextPriorityDevice()
{
    if (priorityCount_ <= 0) return 0;
    // The cursor moves before the entry is examined, so one that cannot be read or matches no
    // device costs its turn but does not hold up the entries behind it.
    ++priorityCursor_;
    if (priorityCursor_ > priorityCount_) priorityCursor_ = 1;
    int unit = 0;
    QString address;
    bool ok = false;
    if (priorityAddressForm_) {
        // Entry 2 starts at 16, after the M and the 15 characters of entry 1, with its address at
        // 19.
        const int at = 1 + (priorityCursor_ - 1) * 15;
        ok = TryStrToInt(priorityList_.mid(at, 3), unit);
        address = priorityList_.mid(at + 3, 12);
    } else {
        ok = TryStrToInt(priorityList_.mid((priorityCursor_ - 1) * 2, 2), unit);
    }
    if (!ok) return 0;
    for (int i = 0; i < count_; ++i) {
        if (slots_[i].unitNo != unit) continue;
        if (priorityAddressForm_ && slots_[i].address != address) continue;
        return i + 1;
    }
    return 0;
}

// PriorityHit is left to the caller, since a slot does not know which turn chose it.
void TDeviceScanList::fill(TScanReaderInfo &info, const Slot &s)
{
    info.Name = ShortString(s.name, 12);
    info.ControllerType = ShortString(s.controllerType, 12);
    info.Address = s.address;
    info.UnitNo = s.unitNo;
    info.ModemLinked = s.modem;
}

// With three devices and unit 2 as the only priority, the calls give slots 2, 1, 2, 2, 2, 3: every
// other call is a priority turn, and the round goes on between them undisturbed. An empty table
// leaves the name empty and the unit 0.
void TDeviceScanList::GetNextDevice(TScanReaderInfo &info)
{
    info.Name.clear();
    info.ControllerType.clear();
    info.Address.clear();
    info.UnitNo = 0;
    info.PriorityHit = false;
    if (count_ == 0) return;
    if (!priorityList_.isEmpty()) {
        const bool priorityTurn = !priorityTurn_;
        // Flipped even when the priority turn finds no device. The call then falls through to the
        // ordinary round, so it still returns one.
        priorityTurn_ = !priorityTurn_;
        if (priorityTurn) {
            if (const int i = nextPriorityDevice()) {
                fill(info, slots_[i - 1]);
                info.PriorityHit = true;
                return;
            }
        }
    }
    ++cursor_;
    if (cursor_ > count_) cursor_ = 1;
    fill(info, slots_[cursor_ - 1]);
}

// Runs a separate round over the devices mine accepts, with its place in the caller's cursor; the
// shared cursor and the priority turns are not touched. It looks at each slot at most once, so it
// ends with an empty info when none is accepted. A cursor beyond a table that has shrunk wraps to
// 1.
void TDeviceScanList::GetNextDeviceOf(TScanReaderInfo &info, int &cursor, const std::function<bool(const QString &address)> &mine) const
{
    info = TScanReaderInfo{};
    for (int n = 0; n < count_; ++n) {
        ++cursor;
        if (cursor > count_) cursor = 1;
        if (mine(slots_[cursor - 1].address)) {
            fill(info, slots_[cursor - 1]);
            return;
        }
    }
}

quint8 TDeviceScanList::ResendFlag(int i) const
{
    const Slot *s = slot(i);
    return s ? s->resend : 0;
}

// This is the flag GetLastBatch answers with.
void TDeviceScanList::SetResendFlag(int i, bool on)
{
    if (Slot *s = slot(i)) s->resend = on ? 1 : 0;
}

int TDeviceScanList::HeaderStatusByte(int i) const
{
    const Slot *s = slot(i);
    return s ? s->headerStatus : 0;
}

// Replaces the first status byte and bit 0 of the other two, keeping the bits an "RI" reply left
// there. Status "000402" with b = 65 becomes "050503": 65 & 1F is 05, bit 6 turns 04 into 05, and
// bit 5 turns 02 into 03.
void TDeviceScanList::MergeHeaderStatus(int i, quint8 b)
{
    Slot *s = slot(i);
    if (!s) return;
    s->headerStatus = b;
    quint8 b2 = statusByte(s->status, 2), b3 = statusByte(s->status, 3);
    b2 = static_cast<quint8>((b2 & ~0x01) | ((b >> 6) & 0x01));
    b3 = static_cast<quint8>((b3 & ~0x01) | ((b >> 5) & 0x01));
    s->status = statusText(b & 0x1F, b2, b3);
}

QString TDeviceScanList::StatusOf(int i) const
{
    const Slot *s = slot(i);
    return s ? s->status : QString();
}

void TDeviceScanList::SetStatusOf(int i, const QString &status)
{
    if (Slot *s = slot(i)) s->status = status.left(6);
}

QString TDeviceScanList::NameOf(int i) const
{
    const Slot *s = slot(i);
    return s ? s->name : QString();
}

// The 0 for a slot that does not exist is what detection tests before it sends anything.
int TDeviceScanList::UnitOf(int i) const
{
    const Slot *s = slot(i);
    return s ? s->unitNo : 0;
}

QString TDeviceScanList::AddressOf(int i) const
{
    const Slot *s = slot(i);
    return s ? s->address : QString();
}

void TDeviceScanList::SetVersionOf(int i, const QString &version)
{
    if (Slot *s = slot(i)) s->version = version;
}

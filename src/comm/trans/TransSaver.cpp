#include "comm/trans/TransSaver.h"

#include "comm/trans/IORunList.h"
#include "comm/trans/ReaderDevice.h"
#include "comm/trans/TransCodes.h"
#include "comm/trans/TransJournal.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransRecord.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationRole.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <charconv>

namespace {
using station_role::serverKind;
QString cardTable() { return FirstLastNames ? QStringLiteral("IntCards") : QStringLiteral("cards"); }
QString quoted(const QString &name) { return QLatin1Char('"') + QString(name).remove(QLatin1Char('"')) + QLatin1Char('"'); }

// Days since 30/12/1899 with the time as the fraction: the local tables' row stamp.
double stampOf(const QDateTime &dt)
{
    return double(QDate(1899, 12, 30).daysTo(dt.date())) + double(dt.time().msecsSinceStartOfDay()) / 86400000.0;
}
constexpr double kOneMs = 1.0 / 86400000.0;

// A local record's key is its stamp as the station wrote it (digits, a point, an exponent),
// read here without the locale's general number reader, which costs a stored record as much
// as one of its statements. Any other text is read as before.
double keyStamp(const QString &key)
{
    char digits[40];
    const qsizetype n = key.size();
    const auto plain = [&] {
        if (n == 0 || n >= qsizetype(sizeof digits)) return false;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = key.at(i).unicode();
            if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'-')) return false;
            digits[i] = char(c);
        }
        return true;
    };
    double v = 0.0;
    if (plain()) {
        const auto r = std::from_chars(digits, digits + n, v);
        if (r.ec == std::errc() && r.ptr == digits + n) return v;
    }
    return key.toDouble();
}

QString trimRight(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' ')) --n;
    return s.left(n);
}

enum class Lk { Found, None, Failed };

Lk lookUp(StationDb &db, TQuery &q, const QString &sql, const QVariantMap &params)
{
    if (db.RunSQL(q, sql, params, true)) return Lk::Found;
    // RunSQL leaves the query open after a statement that ran and found nothing.
    return q.Active() ? Lk::None : Lk::Failed;
}

QString field(const TQuery &q, const char *name) { return q.FieldByName(QLatin1String(name)).AsString(); }

// Codes that report an event of an input point.
constexpr const char *kInputPointCodes = "ABCGHIJMNOPQST/W[]";

struct SaveStop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The name a PIN code's row carries in place of a holder's.
QString pinCodeName() { return QStringLiteral("Pin Code Entry      "); }

// A holder's name is stored trimmed of white space as QString::trimmed() sees it. The
// engine trims the ASCII blanks; a name that still begins or ends with a character the
// station counts as a blank (a no-break or an ideographic space) is left for the station
// to write. The characters are told by their code point on a UTF-8 database; on any other
// only an ASCII end is taken as settled.
QString sqlAsciiBlanks() { return QStringLiteral("chr(32)||chr(9)||chr(10)||chr(11)||chr(12)||chr(13)"); }
QString sqlSettledEnd(const QString &ch)
{
    static const QString wideBlanks = [] {
        QStringList codes;
        for (char32_t c = 0x80; c <= 0x10FFFF; ++c)
            if (QChar::isSpace(c)) codes << QString::number(uint(c));
        return codes.join(QLatin1Char(','));
    }();
    return QStringLiteral("case when current_setting('server_encoding')='UTF8' then ascii(") + ch + QStringLiteral(") not in (") + wideBlanks
         + QStringLiteral(") when octet_length(") + ch + QStringLiteral(")=1 then ascii(") + ch + QStringLiteral(")<128 else false end");
}
} // namespace

TTransSaver::TTransSaver(StationDb &db, TIORunList *ioList) : db_(db), io_(ioList), dayTables_(db) {}

QString TTransSaver::NextSeqKey(const QDateTime &now)
{
    QString key = FormatDateTime(QStringLiteral("yymmddhhnnss"), now) + Format(QStringLiteral("%2.2d"), now.time().msec() % 100);
    if (!lastSeqKey_.isEmpty() && key <= lastSeqKey_)
        key = QString::number(lastSeqKey_.toLongLong() + 1).rightJustified(14, QLatin1Char('0'));
    lastSeqKey_ = key;
    return key;
}

// Prologue of a poll record: fingerprint codes, door status, ignored codes, the camera
// reader and the extended code bytes. False when the call ends here.
bool TTransSaver::prologue(TSavedTrans &t, bool live)
{
    QString &rec = t.record;
    if (rec.size() < TTransRecord::Length) return true;
    const QString cardField = rec.mid(8, 6);
    if (IniCfg.QJ804.Enable) {
        if (cardField == QLatin1String("065530")) rec[14] = QLatin1Char('m');
        else if (cardField == QLatin1String("065531")) rec[14] = QLatin1Char('n');
        if ((rec[14] == QLatin1Char('m') || rec[14] == QLatin1Char('n')) && IniCfg.QJ804.BlockFPCodes) {
            if (live) DText(0, QStringLiteral("Blocked QJ804 code: ") + cardField);
            return false;
        }
    }
    QChar code = rec.at(14);
    if (code == QLatin1Char(TransCode::DoorStatus)) {
        if (live && Hooks.setDoorStatus) Hooks.setDoorStatus(t.device, cardField);
        return false;
    }
    if (!IniCfg.Options.IgnoredTRCodes.isEmpty() && IniCfg.Options.IgnoredTRCodes.contains(code)) return false;
    const bool camera = code == QLatin1Char(TransCode::CameraRequest)
        || (!IniCfg.CamReader.CCTVTrans.isEmpty() && IniCfg.CamReader.CCTVTrans.contains(code) && t.device == IniCfg.CamReader.CCTVCtrl1);
    if (camera) {
        if (live) {
            DText(10, QStringLiteral("ImgCap: ") + code + QStringLiteral(" event received. [") + t.device + QStringLiteral("]"));
            CameraEventSlot.pending = true;
            CameraEventSlot.device = t.device;
            CameraEventSlot.card = cardField;
            CameraEventSlot.date = TransRecordDate(rec.mid(0, 2), rec.mid(2, 2), Date());
            CameraEventSlot.time = QTime(rec.mid(4, 2).toInt(), rec.mid(6, 2).toInt());
        }
        if (code == QLatin1Char(TransCode::CameraRequest)) return false;
        if (live) {
            CameraEventSlot.record = rec;
            CameraEventSlot.camera = QStringLiteral("CAM1");
        }
    }
    rec[14] = MapExtendedTransCode(code);
    return true;
}

TTransSaver::Step TTransSaver::sensorEvent(TSavedTrans &t, bool live, int &progress)
{
    progress = 5;
    const bool ov9000 = IniCfg.Options.OV9000Support;
    const QString cardField = t.record.mid(8, 6);
    const QString pointNo = ov9000 ? cardField.right(2) : QString(cardField).replace(QLatin1Char(' '), QLatin1Char('0'));
    if (!IsAllDigits(pointNo)) return t.eventFlag ? Step::Store : Step::Skip;
    QString tag;
    bool found = false;
    if (ov9000) {
        found = Hooks.getOV9000Point && Hooks.getOV9000Point(t.card, t.device, tag);
    } else {
        const Lk r = lookUp(db_, db_.Query2, QStringLiteral("select controller_type from rdrmain where tag_name=:d"), {{QStringLiteral("d"), t.device}});
        if (r == Lk::Failed) return Step::DbFailed;
        const QString type = r == Lk::Found ? field(db_.Query2, "controller_type").trimmed() : QString();
        const int n = (type == QLatin1String("OV4800") || type == QLatin1String("OV4880")) ? pointNo.mid(4, 2).toInt() : pointNo.toInt();
        try {
            found = io_ && io_->FindInputByPoint(tag, t.device, n);
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<GetSensorPoint>") + ExceptionText(e));
        }
    }
    if (!found) return t.eventFlag ? Step::Store : Step::Skip;
    // Input-point codes are events of the input; on and off events are told to the list.
    if (IsCodeIn(t.code, kInputPointCodes)) {
        if (live && io_) {
            if (t.code == QLatin1Char('I') || t.code == QLatin1Char('N')) io_->InputOnNotify(tag);
            else if (t.code == QLatin1Char('J') || t.code == QLatin1Char('O')) io_->InputOffNotify(tag);
        }
        t.eventFlag = true;
    }
    if (t.eventFlag) t.device = tag;
    const std::optional<bool> alarmRead = TryIsAlarmTrans(t.reportingDevice, QString(t.code));
    if (!alarmRead) return Step::DbFailed;
    const bool alarm = *alarmRead;
    if (live && alarm) {
        const quint8 state = SensorStateOfCode(t.code);
        if (io_) io_->SetInputAlarm(tag, state);
        PointStateText = SensorStateText(state);
    }
    const SensorNameText which = SensorNameTextOf(t.code);
    if (which != SensorNameText::None) {
        const Lk r = lookUp(db_, db_.Query1, QStringLiteral("select On_Text, Off_Text from input where tag_name=:t"), {{QStringLiteral("t"), tag}});
        if (r == Lk::Failed) return Step::DbFailed;
        if (r == Lk::Found) t.name = field(db_.Query1, which == SensorNameText::OnText ? "On_Text" : "Off_Text");
    }
    if (live && alarm && Hooks.pointInAlarm) Hooks.pointInAlarm(tag, QStringLiteral("Sensor"));
    return t.eventFlag ? Step::Store : Step::Skip;
}

TTransSaver::Step TTransSaver::outputEvent(TSavedTrans &t, bool live, int &progress)
{
    progress = 6;
    const QString pointNo = t.record.mid(8, 6).replace(QLatin1Char(' '), QLatin1Char('0'));
    if (!IsAllDigits(pointNo)) return Step::Skip;
    QString tag;
    bool found = false;
    try {
        found = io_ && io_->FindOutputByPoint(tag, t.device, pointNo.toInt());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetOutputPoint>") + ExceptionText(e));
    }
    if (!found) {
        if (live) DText(999, QStringLiteral("Failed to get Output point: ") + pointNo + QLatin1Char(',') + t.device);
        return Step::Skip;
    }
    t.device = tag;
    t.eventFlag = true;
    const bool on = t.code == QLatin1Char(TransCodeSet::OutputOn);
    const std::optional<bool> alarmRead = TryIsAlarmTrans(t.reportingDevice, QString(t.code));
    if (!alarmRead) return Step::DbFailed;
    const bool alarm = *alarmRead;
    if (live && alarm && io_) io_->SetOutputState(tag, on ? IOOutputOn : IOOutputOff);
    const Lk r = lookUp(db_, db_.Query1, QStringLiteral("select On_Text, Off_Text from output where tag_name=:t"), {{QStringLiteral("t"), tag}});
    if (r == Lk::Failed) return Step::DbFailed;
    if (r == Lk::Found) t.name = field(db_.Query1, on ? "On_Text" : "Off_Text");
    if (live) {
        db_.RunSQL(db_.Query1, QStringLiteral("update output set state=:s where tag_name=:t"),
                   {{QStringLiteral("s"), on ? QStringLiteral("ON") : QStringLiteral("OFF")}, {QStringLiteral("t"), tag}}, false);
        if (alarm && Hooks.pointInAlarm) Hooks.pointInAlarm(tag, QStringLiteral("Output"));
    }
    return Step::Store;
}

TTransSaver::Step TTransSaver::cardEvent(TSavedTrans &t, bool live, int &progress)
{
    progress = 7;
    if (!IsCardTransaction(t.record.mid(8, 6), t.code, IniCfg.Options.OV9000Support)) {
        t.card = QString(6, QLatin1Char(' '));
        t.eventFlag = true;
        return Step::Store;
    }
    if (IniCfg.AccessReport.TemporaryCard) {
        // A card lent as a temporary card stands for its holder's own card.
        const QString sql = serverKind()
            ? QStringLiteral("select * from tempcard where temp_card=:c and status='I'")
            : QStringLiteral("select * from tempcard where temp_card=:c and coalesce(trim(status),'')=''");
        const Lk r = lookUp(db_, db_.Query1, sql, {{QStringLiteral("c"), t.card}});
        if (r == Lk::Failed) return Step::DbFailed;
        if (r == Lk::Found) {
            const QString own = db_.Query1.HasField(QStringLiteral("Original_card")) ? field(db_.Query1, "Original_card")
                                                                                    : field(db_.Query1, "own_card");
            if (!own.trimmed().isEmpty()) t.card = own.trimmed();
        }
    }
    progress = 8;
    // The holder and the reader's areas come in one statement; on the server, where every
    // statement is a round trip, a live record also moves the card's last location in it.
    const QChar side = t.code == QLatin1Char(TransCode::Entry) ? QLatin1Char('I')
                     : t.code == QLatin1Char(TransCode::Exit)  ? QLatin1Char('O')
                                                               : QLatin1Char(' ');
    static const QString holderColumns = QStringLiteral("c.Name, c.Staff_Number, c.User1, c.User2, c.User3, c.User4, c.Access_Level, c.spare1, "
                                                 "r.tag_name as rdr_tag, r.InArea as rdr_in, r.OutArea as rdr_out, r.Location as rdr_loc");
    static const QString readerRow = QStringLiteral("(select tag_name, InArea, OutArea, Location from rdrmain where tag_name=:d)");
    const bool movedInLookup = live && serverKind() && cardTable() == QLatin1String("cards");
    // A record of a found holder that will be stored goes in with the same statement, so a
    // holder's record is one round trip and a row the table refuses leaves the card as it was.
    bool storeWithHolder = false;
    if (movedInLookup) {
        const std::optional<bool> logged = TryLog_Trans(t.reportingDevice, QString(t.code));
        if (!logged) return Step::DbFailed;
        storeWithHolder = *logged;
    }
    Lk holder;
    if (movedInLookup) {
        static const QString moveCard =
            QStringLiteral("update cards c set last_location=case when r.tag_name is null then :l else coalesce(r.Location, '') end, "
                           "last_transaction=:t, area=case when r.tag_name is null then :a when :s='I' then coalesce(r.InArea, '') "
                           "when :s='O' then coalesce(r.OutArea, '') else :a end from (select 1 as one) k left join ")
            + readerRow + QStringLiteral(" r on true where c.card_number=:c returning ") + holderColumns;
        QVariantMap params{{QStringLiteral("c"), t.card}, {QStringLiteral("d"), t.device}, {QStringLiteral("l"), t.location},
                           {QStringLiteral("t"), QString(t.code)}, {QStringLiteral("a"), t.area}, {QStringLiteral("s"), QString(side)}};
        if (storeWithHolder) {
            const bool pin = CheckIfPINCode(t.card);
            params.insert(serverRowParams(t));
            params.insert(QStringLiteral("pf"), pin ? QStringLiteral("1") : QStringLiteral("0"));
            params.insert(QStringLiteral("pn"), pinCodeName().trimmed());
            holder = lookUp(db_, db_.Query1, holderAndRowSql(moveCard, IniCfg.AccessReport.AccessLevelField), params);
        } else {
            holder = lookUp(db_, db_.Query1, moveCard, params);
        }
    } else {
        holder = lookUp(db_, db_.Query1,
                        QStringLiteral("select ") + holderColumns + QStringLiteral(" from ") + cardTable() + QStringLiteral(" c left join ") + readerRow
                            + QStringLiteral(" r on true where c.card_number=:c"),
                        {{QStringLiteral("c"), t.card}, {QStringLiteral("d"), t.device}});
    }
    if (holder == Lk::Failed) return Step::DbFailed;
    if (holder == Lk::Found) {
        const TQuery &q = db_.Query1;
        t.holderFound = true;
        t.rowWritten = storeWithHolder && q.FieldByName(QStringLiteral("stored")).AsInteger() > 0;
        t.name = field(q, "Name");
        t.staff = field(q, "Staff_Number");
        t.user1 = field(q, "User1");
        t.user2 = field(q, "User2");
        t.user3 = field(q, "User3");
        t.user4 = field(q, "User4");
        t.accessLevel = field(q, "Access_Level");
        const QString photoName = q.HasField(QStringLiteral("spare1")) ? field(q, "spare1").trimmed() : QString();
        if (!q.FieldByName(QStringLiteral("rdr_tag")).Value.isNull()) {
            if (side == QLatin1Char('I')) t.area = field(q, "rdr_in");
            else if (side == QLatin1Char('O')) t.area = field(q, "rdr_out");
            t.location = field(q, "rdr_loc");
        }
        if (!live) return Step::Store;
        progress = 9;
        if (CodeInFilter(t.photoFilter, t.code)) {
            // The name comes from the holder's record: it may only name a file in the photo folder.
            t.photoFile = GuardedJoin(HolderPhotoFolder(), photoName);
            if (Hooks.showPhoto) Hooks.showPhoto(t);
        }
        if (!movedInLookup) {
            const QString sql = serverKind()
                ? QStringLiteral("update cards set last_location=:l, last_transaction=:t, area=:a where card_number=:c")
                : QStringLiteral("update cards set \"last location\"=:l, last_transaction=:t, area=:a where card_number=:c");
            db_.RunSQL(db_.Query1, sql,
                       {{QStringLiteral("l"), t.location}, {QStringLiteral("t"), QString(t.code)}, {QStringLiteral("a"), t.area},
                        {QStringLiteral("c"), t.card}},
                       false);
        }
        if (CardInactiveDays > 0 && (t.code == QLatin1Char(TransCode::Entry) || t.code == QLatin1Char(TransCode::Exit)))
            db_.RunSQL(db_.Query1, QStringLiteral("update cdactive set last_active_date=:d where card_number=:c"),
                       {{QStringLiteral("d"), FormatDateTime(QStringLiteral("yyyymmdd"), t.transDate)}, {QStringLiteral("c"), t.card}}, false);
        return Step::Store;
    }
    if (live && SqlLinkDown) {
        DText(999, QStringLiteral("Reject trans - SQL link down: ") + t.record);
        return Step::DbFailed;
    }
    t.name = InIntern(875, QStringLiteral("Unknown"));
    if (SecondCardOn) {
        const Lk ext = lookUp(db_, db_.Query1, QStringLiteral("select staff_number from cardext where cp_card=:c"), {{QStringLiteral("c"), t.card}});
        if (ext == Lk::Failed) return Step::DbFailed;
        if (ext == Lk::Found) {
            const QString staff = field(db_.Query1, "staff_number");
            const Lk second = lookUp(db_, db_.Query1, QStringLiteral("select name, Staff_Number, User1, User2, User3, User4 from ") + cardTable() + QStringLiteral(" where staff_number=:s"),
                                     {{QStringLiteral("s"), staff}});
            if (second == Lk::Failed) return Step::DbFailed;
            if (second == Lk::Found) {
                const TQuery &q = db_.Query1;
                t.name = field(q, "name") + QStringLiteral("(2)");
                t.staff = field(q, "Staff_Number");
                t.user1 = field(q, "User1");
                t.user2 = field(q, "User2");
                t.user3 = field(q, "User3");
                t.user4 = field(q, "User4");
            }
        }
    }
    if (t.code == QLatin1Char(TransCode::UnknownBlanked)) {
        t.card.clear();
        t.name.clear();
    }
    return Step::Store;
}

TTransSaver::Step TTransSaver::resolvePoll(TSavedTrans &t, bool live, int &progress)
{
    const QString &rec = t.record;
    if (rec.left(4) == QLatin1String("0909") && FormatDateTime(QStringLiteral("mmdd"), Date()) < QLatin1String("0909")) {
        // A controller that lost its clock reports 9 September.
        if (live) TryErrLog(t.device + QStringLiteral(" - Cold started MC record, not processed : [") + rec + QStringLiteral("]"));
        return Step::Stop;
    }
    TTransRecord r;
    if (!TTransRecord::Parse(rec, r)) return Step::Stop;
    t.dateText = r.DateText();
    t.timeText = r.TimeText();
    t.card = r.Card;
    t.code = r.Code;
    if (TenDigitCard) {
        t.card = Conv6to10(t.card);
        if (live) DText(10, QStringLiteral("After convert to 10: ") + t.card);
    }
    progress = 4;
    if (live) ++TranRateCounter;
    // A day the month does not have (31/02, 31/04, 29/02 of a common year) is as bad a
    // format as day 32. The poll engine refuses such records before their batch is
    // acknowledged; one replayed from the journal or a set-aside file is refused here.
    if (BadTransFormat(rec, Date())) {
        if (live) RefuseBadTransFormat(rec, Hooks.showUserStatus);
        return Step::Stop;
    }
    t.transDate = TransRecordDate(r.Day, r.Month, Date());
    t.transTime = QTime(r.Hour.toInt(), r.Minute.toInt(), 0);

    const bool ov9000 = IniCfg.Options.OV9000Support;
    if (ov9000 && IsCodeIn(t.code, TransCodeSet::OV9000Sensor)) {
        t.shownName.clear();
        t.eventFlag = true;
    }
    if (IsSensorCode(t.code, ov9000)) return sensorEvent(t, live, progress);
    if (IsOutputCode(t.code)) return outputEvent(t, live, progress);
    const Step s = cardEvent(t, live, progress);
    // A transaction without a card shows neither card nor name.
    if (s == Step::Store && IsCardTransaction(rec.mid(8, 6), t.code, ov9000)) {
        t.shownCard = t.card;
        t.shownName = t.name;
        t.eventFlag = true;
    }
    return s;
}

TTransSaver::Step TTransSaver::resolve(TSavedTrans &t, bool live, int &progress)
{
    progress = 1;
    if (t.device == QLatin1String("InputName")) {
        const Lk r = lookUp(db_, db_.Query1, QStringLiteral("select AttachDevice from input where tag_name=:t"),
                            {{QStringLiteral("t"), trimRight(t.record.left(12))}});
        if (r == Lk::Found) t.device = field(db_.Query1, "AttachDevice").trimmed();
    }
    progress = 2;
    const TransFilters filters = GetTransFilters(t.device);
    t.sbarFilter = filters.sbarFilter;
    t.photoFilter = filters.photoFilter;
    t.reportingDevice = t.device;
    progress = 3;
    t.eventFlag = false;
    // Station-made events carry the station's clock.
    const auto takeNow = [&t] {
        const QDateTime now = Now();
        t.transDate = now.date();
        t.transTime = QTime(now.time().hour(), now.time().minute(), now.time().second());
        t.dateText = FormatDateTime(QStringLiteral("dd/mm"), now);
        t.timeText = FormatDateTime(QStringLiteral("hh:nn"), now);
    };
    Step s = Step::Skip;
    switch (t.mode) {
    case TransModePoll:
        s = resolvePoll(t, live, progress);
        break;
    case TransModeDevice:
        progress = 10;
        if (IsDeviceEventText(t.record)) {
            takeNow();
            t.code = t.record.at(0);
            t.eventFlag = true;
            if (live) {
                PointStateText = t.code == QLatin1Char(TransCode::DeviceDown) ? QStringLiteral("DOWN") : QStringLiteral("NORMAL");
                if (Hooks.pointInAlarm) Hooks.pointInAlarm(t.device, QStringLiteral("Reader"));
            }
            s = Step::Store;
        }
        break;
    case TransModeOperator: {
        progress = 11;
        QString user;
        QChar code;
        if (ParseOperatorEvent(t.record, user, code)) {
            t.name = t.shownName = user;
            takeNow();
            t.code = code;
            t.eventFlag = true;
            s = Step::Store;
        }
        break;
    }
    case TransModePoint: {
        progress = 12;
        QString tag;
        QChar code;
        if (ParsePointEvent(t.record, tag, code)) {
            t.code = code;
            takeNow();
            t.device = trimRight(tag);
            if (IsCodeIn(code, TransCodeSet::PointEventInput)) {
                const Lk r = lookUp(db_, db_.Query1, QStringLiteral("select AttachDevicePointNo, Location, On_Text, Off_Text from input where tag_name=:t"), {{QStringLiteral("t"), t.device}});
                if (r == Lk::Failed) return Step::DbFailed;
                if (r == Lk::Found) {
                    t.card = field(db_.Query1, "AttachDevicePointNo");
                    t.location = field(db_.Query1, "Location");
                    if (code == QLatin1Char('I')) t.shownName = field(db_.Query1, "On_Text");
                    else if (code == QLatin1Char('J')) t.shownName = field(db_.Query1, "Off_Text");
                }
                if (code != QLatin1Char('I') && code != QLatin1Char('J')) t.shownName = Hooks.operatorLine ? Hooks.operatorLine() : QString();
                t.eventFlag = true;
                s = Step::Store;
            }
        }
        break;
    }
    default:
        break;
    }
    if (s != Step::Store) return s;
    if (!t.eventFlag) return Step::Skip;

    progress = 100;
    t.transText = DecodeTrans(QString(t.code));
    progress = 101;
    // A row written with its holder was asked this before it went in.
    const std::optional<bool> logged = t.rowWritten ? std::optional<bool>(true) : TryLog_Trans(t.reportingDevice, QString(t.code));
    if (!logged) return Step::DbFailed;
    if (!*logged) return Step::Skip;
    progress = 102;
    if (CheckIfPINCode(t.card)) {
        t.shownCard = QStringLiteral("******");
        t.shownName = pinCodeName();
    }
    if (IniCfg.Options.OV9000Support && IsCodeIn(t.code, "mnopqRtursv")) t.shownCard = t.card;
    progress = 14;
    t.user2Value = IniCfg.AccessReport.AccessLevelField ? t.accessLevel : t.user2;
    return Step::Store;
}

double TTransSaver::nextStamp(const TSavedTrans &t)
{
    // A record with a key keeps it as its stamp unless another row took it.
    // Stamps only grow within a run, so a stamp names one row and can serve as a record's key.
    double stamp = t.stamp > 0.0 ? t.stamp : std::max(stampOf(Now()), lastStamp_ + kOneMs);
    // The key is unique in the table the row goes to, the current day's or another day's.
    const QString table = t.table;
    try {
        // The row key must be unique; a clock that has not moved gets the next millisecond.
        for (int guard = 0; guard < 100000; ++guard) {
            TQuery q(db_.Database1.DatabaseName);
            q.SetSQL(QStringLiteral("select 1 from ") + quoted(table) + QStringLiteral(" where \"SeqNo\"=:s and \"Time\"=:t and \"Card No\"=:c"));
            q.SetParam(QStringLiteral("s"), stamp);
            q.SetParam(QStringLiteral("t"), ClockText(t.transTime));
            q.SetParam(QStringLiteral("c"), t.card);
            q.Open();
            if (q.IsEmpty()) break;
            stamp = std::max(stampOf(Now()), stamp + kOneMs);
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("Exception 13a: ") + ExceptionText(e) + QStringLiteral(" Trtime, stamp,card=")
                  + FormatDateTime(QStringLiteral("yymmddhhnnss "), QDateTime(t.transDate, t.transTime))
                  + Format(QStringLiteral("%g %s"), stamp, t.card) + QStringLiteral("[") + t.record + QStringLiteral("]"));
        try {
            dayTables_.RebuildIndexes(table);
            TryErrLog(QStringLiteral("SaveTrans.Findkey.Prime - Recovered"));
        } catch (const std::exception &e2) {
            DText(999, QStringLiteral("<SaveTrans.Reindex>") + ExceptionText(e2));
        }
    }
    lastStamp_ = std::max(lastStamp_, stamp);
    return stamp;
}

bool TTransSaver::writeRow(TSavedTrans &t, int &progress)
{
    if (!serverKind()) {
        progress = 13;
        // "Trans" holds the day it was made for until the day change switches it, so a
        // record dated after midnight goes to its own day's table even before the switch.
        t.table = TTransDayTables::TableFor(t.transDate, tableDay());
        if (t.table != TTransDayTables::CurrentName() && !dayTables_.EnsureDayTable(t.table)) return false;
        t.stamp = nextStamp(t);
        progress = 14;
        QVariantMap p{{QStringLiteral("seq"), t.stamp},
                      {QStringLiteral("dev"), t.device},
                      {QStringLiteral("date"), DateText(t.transDate)},
                      {QStringLiteral("time"), ClockText(t.transTime)},
                      {QStringLiteral("loc"), t.location},
                      {QStringLiteral("card"), t.card},
                      {QStringLiteral("name"), t.shownName.trimmed()},
                      {QStringLiteral("u1"), t.user1},
                      {QStringLiteral("u2"), t.table == TTransDayTables::CurrentName() ? t.user2Value : t.user2},
                      {QStringLiteral("u3"), t.user3},
                      {QStringLiteral("staff"), t.staff},
                      {QStringLiteral("code"), QString(t.code)},
                      {QStringLiteral("type"), QStringLiteral("0")}};
        return db_.RunSQL(db_.Query1,
                          QStringLiteral("insert into ") + quoted(t.table)
                              + QStringLiteral(" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Location\", \"Card No\", \"Name\", \"user1\", "
                                               "\"user2\", \"user3\", \"Staff No\", \"Trans Code\", \"Type\") values (:seq, :dev, :date, :time, "
                                               ":loc, :card, :name, :u1, :u2, :u3, :staff, :code, :type)"),
                          p, false);
    }
    t.table = QStringLiteral("trans");
    if (t.rowWritten) return true;
    return db_.RunSQL(db_.Query1,
                      QStringLiteral("insert into trans values(:v1,:v2,:v3,:v4,:v5,:v6,:v7,:v8,:v9,:v10,:v11,:v12,:v13,:v14,:v15)"),
                      serverRowParams(t), false);
}

QVariantMap TTransSaver::serverRowParams(TSavedTrans &t)
{
    if (t.seqKey.isEmpty() || t.seqKey == QLatin1String("00000000000000")) t.seqKey = NextSeqKey(Now());
    return {{QStringLiteral("v1"), t.seqKey},
                  {QStringLiteral("v2"), t.transTime.toString(QStringLiteral("HHmm")) + QStringLiteral("00")},
                  {QStringLiteral("v3"), t.card},
                  {QStringLiteral("v4"), DateText(t.transDate, false)},
                  {QStringLiteral("v5"), t.device},
                  {QStringLiteral("v6"), t.location},
                  {QStringLiteral("v7"), t.shownName.trimmed()},
                  {QStringLiteral("v8"), t.staff},
                  {QStringLiteral("v9"), t.user1},
                  {QStringLiteral("v10"), t.user2Value},
                  {QStringLiteral("v11"), t.user3},
                  {QStringLiteral("v12"), QString()},
                  {QStringLiteral("v13"), QString(t.code)},
                  {QStringLiteral("v14"), QString()},
                  {QStringLiteral("v15"), QStringLiteral("0")}};
}

const QString &TTransSaver::holderAndRowSql(const QString &moveCard, bool accessLevel)
{
    // The row's holder columns come from the card row the update returns; one holder is
    // taken when several share the card, as the station reads only the first.
    const auto text = [&moveCard](bool accessLevel) {
        const QString user2 = accessLevel ? QStringLiteral("o.access_level") : QStringLiteral("o.user2");
        return QStringLiteral("with h as (") + moveCard
             + QStringLiteral("), o as (select * from h limit 1), w as (insert into trans select :v1, :v2, :v3, :v4, :v5, "
                              "case when o.rdr_tag is null then :l else o.rdr_loc end, case when :pf='1' then :pn else n.nm end, "
                              "o.staff_number, o.user1, ")
             + user2
             + QStringLiteral(", o.user3, :v12, :v13, :v14, :v15 from o cross join lateral (select btrim(o.name, ") + sqlAsciiBlanks()
             + QStringLiteral(") as nm) n where :pf='1' or n.nm is null or length(n.nm)=0 or ((") + sqlSettledEnd(QStringLiteral("left(n.nm, 1)"))
             + QStringLiteral(") and (") + sqlSettledEnd(QStringLiteral("right(n.nm, 1)"))
             + QStringLiteral(")) returning 1) select o.*, (select count(*) from w) as stored from o");
    };
    static const QString texts[2] = {text(false), text(true)};
    return texts[accessLevel ? 1 : 0];
}

SaveOutcome TTransSaver::setAside(const TSavedTrans &t, const QString &original)
{
    // Only a controller's record can be replayed; station-made texts are logged by the failure.
    if (t.mode != TransModePoll || original.size() != TTransRecord::Length) return SaveOutcome::Failed;
    if (!replayFile_.isEmpty()) return SaveOutcome::SetAside; // still in the file being replayed
    // The record keeps its key, or gets one now, so its replay can tell whether it is stored.
    const QString key = t.key.isEmpty() ? NewRecordKey() : t.key;
    // The file of the device the record came from (not of a point it was resolved to).
    const QString device = t.unresolvedDevice;
    if (!SetAsideRecords(device, {{original.toLatin1(), key}})) return SaveOutcome::Failed;
    DText(999, QStringLiteral("Trans kept for replay: [") + device + QStringLiteral("][") + original + QStringLiteral("]"));
    return SaveOutcome::SetAside;
}

QString TTransSaver::NewRecordKey()
{
    if (serverKind()) return NextSeqKey(Now());
    double stamp = stampOf(Now());
    if (stamp <= lastStamp_) stamp = lastStamp_ + kOneMs;
    lastStamp_ = stamp;
    return QString::number(stamp, 'g', 17);
}

SaveOutcome TTransSaver::SaveTrans(int unit, const QString &device, const QString &record, bool reserved, quint8 mode,
                                   const QString &key)
{
    Q_UNUSED(reserved);
    const TReaderMasksMemo masksOnce;
    int progress = 0;
    TSavedTrans t;
    t.unit = unit;
    t.mode = mode;
    t.device = device;
    t.unresolvedDevice = device;
    t.record = record;
    t.key = key;
    if (!key.isEmpty()) {
        if (serverKind()) t.seqKey = key;
        else t.stamp = keyStamp(key);
    }
    try {
        if (mode == TransModePoll && !prologue(t, true)) return SaveOutcome::Refused;
        DText(0, QStringLiteral("SaveTr: [") + device + QStringLiteral("][") + t.record + QStringLiteral("]"));
        if (SqlLinkDown) {
            DText(0, QStringLiteral("SQL down, skipped."));
            t.reportingDevice = device;
            return mode == TransModePoll ? setAside(t, record) : SaveOutcome::Refused;
        }
        const Step s = resolve(t, true, progress);
        if (s == Step::Stop) return SaveOutcome::Refused;
        if (s == Step::DbFailed) return setAside(t, record);
        SaveOutcome outcome = SaveOutcome::NotStored;
        if (s == Step::Store) {
            if (!writeRow(t, progress)) return setAside(t, record);
            if (t.table == QLatin1String("trans") && IniCfg.Interface.Code == QLatin1String("P001")
                && (t.code == QLatin1Char(TransCode::Entry) || t.code == QLatin1Char(TransCode::Exit)) && Hooks.storeInterfaceExport)
                Hooks.storeInterfaceExport(t);
            if (Receivers) Receivers->Run(t);
            else DText(30, QStringLiteral("FanOut: [") + t.device + QStringLiteral("][") + t.record + QStringLiteral("]"));
            outcome = SaveOutcome::Stored;
        }
        if (!t.reportingDevice.isEmpty() && !IniCfg.Options.AlarmZone) t.device = t.reportingDevice;
        if (Receivers) Receivers->ConditionRules(t);
        return outcome;
    } catch (const SaveStop &e) {
        // A record that cannot be dated is refused, with the exception's log line.
        TryErrLog(QStringLiteral("Save_trans: Exception %1 :").arg(progress) + ExceptionText(e) + QStringLiteral("[") + record + QStringLiteral("]"));
        return SaveOutcome::Refused;
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("Save_trans: Exception %1 :").arg(progress) + ExceptionText(e) + QStringLiteral("[") + record + QStringLiteral("]"));
    } catch (...) {
        TryErrLog(QStringLiteral("Save_trans: Exception %1 :unknown[").arg(progress) + record + QStringLiteral("]"));
    }
    return SaveOutcome::Failed;
}

bool TTransSaver::rowExists(const TSavedTrans &t, const QString &key)
{
    TQuery q(db_.Database1.DatabaseName);
    if (serverKind()) {
        q.SetSQL(QStringLiteral("select 1 from trans where device_name=:d and date=:dt and time=:tm and card_no=:c and trans_code=:k") +
                 (key.isEmpty() ? QString() : QStringLiteral(" and seqno=:s")));
        q.SetParam(QStringLiteral("dt"), DateText(t.transDate, false));
        q.SetParam(QStringLiteral("tm"), t.transTime.toString(QStringLiteral("HHmm")) + QStringLiteral("00"));
        if (!key.isEmpty()) q.SetParam(QStringLiteral("s"), key);
    } else {
        const QString table = TTransDayTables::TableFor(t.transDate, tableDay());
        if (!dayTables_.TableExists(table)) return false;
        q.SetSQL(QStringLiteral("select 1 from ") + quoted(table) +
                 QStringLiteral(" where \"Device Name\"=:d and \"Date\"=:dt and \"Time\"=:tm and \"Card No\"=:c and \"Trans Code\"=:k") +
                 (key.isEmpty() ? QString() : QStringLiteral(" and \"SeqNo\"=:s")));
        q.SetParam(QStringLiteral("dt"), DateText(t.transDate));
        q.SetParam(QStringLiteral("tm"), ClockText(t.transTime));
        if (!key.isEmpty()) q.SetParam(QStringLiteral("s"), keyStamp(key));
    }
    q.SetParam(QStringLiteral("d"), t.device);
    q.SetParam(QStringLiteral("c"), t.card);
    q.SetParam(QStringLiteral("k"), QString(t.code));
    q.Open();
    return !q.IsEmpty();
}

bool TTransSaver::IsStored(const QString &device, const QString &record, const QString &key)
{
    TSavedTrans t;
    t.mode = TransModePoll;
    t.device = device;
    t.record = record;
    if (!prologue(t, false)) return false;
    int progress = 0;
    Step s;
    try {
        s = resolve(t, false, progress);
    } catch (const SaveStop &) {
        return false; // a record that cannot be dated: SaveTrans refuses it with its log line
    }
    if (s == Step::DbFailed) throw EDatabaseError(QStringLiteral("the transaction store cannot be read"));
    return s == Step::Store && rowExists(t, key);
}

namespace {
// The set-aside files of the program folder, whatever the case of their names and their
// attributes (a copy brought back from another machine may be hidden or in lower case).
bool isSetAsideFile(const QString &name) { return name.endsWith(QLatin1String(".$R$"), Qt::CaseInsensitive); }
QStringList setAsideFiles()
{
    QStringList names = QDir(ExeDir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeIf([](const QString &name) { return !isSetAsideFile(name); });
    return names;
}
}

// Asked every few seconds while the station polls: the first name that fits answers, with no
// wildcard compiled into a pattern and no sorting on every call.
bool TTransSaver::SetAsideWaiting()
{
    for (QDirIterator it(ExeDir, QDir::Files | QDir::Hidden); it.hasNext();) {
        it.next();
        if (isSetAsideFile(it.fileName())) return true;
    }
    return false;
}

int TTransSaver::SetAsideRecordCount()
{
    int count = 0;
    for (QDirIterator it(ExeDir, QDir::Files | QDir::Hidden); it.hasNext();) {
        it.next();
        if (!isSetAsideFile(it.fileName())) continue;
        QFile f(it.filePath());
        if (!f.open(QIODevice::ReadOnly)) continue;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (!line.isEmpty() && !IsTornLine(line)) ++count;
        }
    }
    return count;
}

bool TTransSaver::RecoverToSQLDB(const QString &fileName)
{
    try {
        const QString tag = DeviceOfSetAsideFile(fileName);
        if (tag.isEmpty()) return false;
        if (!db_.RunSQL(db_.Query3, QStringLiteral("select logical_point from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) {
            if (db_.Query3.Active()) DText(999, QStringLiteral("RecoverSQL: DevName not found: ") + tag);
            return false;
        }
        // The unit the poll addressed the device by, so its records are stored as they would
        // have been.
        const int unit = ReaderRowDevice(db_.Query3, tag, 0).Unit;
        DText(999, QStringLiteral("RecoverSQL: Started - ") + tag);
        const QString path = GuardedJoin(ExeDir, fileName);
        if (path.isEmpty()) throw std::runtime_error("not a file of the program folder");
        QFile f(path);
        if (f.size() > TTransJournal::MaxBytes) throw std::runtime_error("the file is too large to read");
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
        const QByteArray data = f.readAll();
        f.close();
        replayFile_ = path;
        // Lines whose record could not be stored now stay for the next replay.
        QByteArray kept;
        QSet<QString> keys;
        QList<QByteArray> lines = data.split('\n');
        // A last line with a key but without its end was cut by a crash while it was
        // written: its record was not set aside, and the journal still holds it (its key may
        // be cut short, so it would not be known as stored). A line of an older file without
        // a key stays.
        if (lines.last().contains('\t')) lines.removeLast();
        for (QByteArray line : lines) {
            if (line.endsWith('\r')) line.chop(1);
            if (line.isEmpty()) continue;
            if (line.size() > TTransJournal::MaxLine || IsTornLine(line)) {
                DText(999, QStringLiteral("RecoverSQL: line passed over: ") + QString::fromLatin1(line.left(80).toHex()));
                continue;
            }
            QByteArray record;
            QString key;
            ParseSetAsideLine(line, record, key);
            // A record kept twice under its key is replayed once.
            if (!key.isEmpty()) {
                if (keys.contains(key)) continue;
                keys.insert(key);
            }
            const QString r = QString::fromLatin1(record);
            DText(999, QStringLiteral("Data: ") + r);
            try {
                if (IsStored(tag, r, key)) continue;
            } catch (const std::exception &e) {
                DText(999, QStringLiteral("<RecoverSQL>") + ExceptionText(e));
                kept += line + "\r\n";
                continue;
            }
            // A record that fails its own checks has been logged by SaveTrans and is done; one
            // the store could not take, or whose saving broke off, stays.
            const SaveOutcome outcome = SaveTrans(unit, tag, r, false, TransModePoll, key);
            if (outcome == SaveOutcome::SetAside || outcome == SaveOutcome::Failed) kept += line + "\r\n";
        }
        replayFile_.clear();
        // Records set aside while the replay ran were appended: they stay for the next one.
        QFile now(path);
        if (now.open(QIODevice::ReadOnly) && now.size() > data.size()) {
            now.seek(data.size());
            kept += now.readAll();
        }
        now.close();
        if (kept.isEmpty()) {
            QFile::remove(path);
            DText(999, QStringLiteral("RecoverSQL: Ended."));
            return true;
        }
        QString why;
        if (!ReplaceDurably(path, kept, &why)) DText(999, QStringLiteral("<RecoverSQL>") + why);
        DText(999, QStringLiteral("RecoverSQL: Stopped, records kept - ") + tag);
        return false;
    } catch (const std::exception &e) {
        replayFile_.clear();
        DText(999, QStringLiteral("<RecoverSQL>") + ExceptionText(e));
        return false;
    }
}

bool TTransSaver::RecoverAllToSQLDB()
{
    bool all = true;
    try {
        for (const QString &f : setAsideFiles()) all &= RecoverToSQLDB(f);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RecoverAll>") + ExceptionText(e));
        return false;
    }
    return all;
}

/*
 * Exchanges texts with companion programs through shared memory views, driven by regular calls of
 * Poll. For the InterChange and Interfacer views a request is read, carried out and answered in
 * the same view; work that needs the line is queued through onLine, and a waiting flag keeps the
 * view from being read again until the answer is written. The Attendance view runs the other way:
 * texts wait in a ring buffer and go out one at a time when the partner has left the view ready.
 */
#include "net/shm/ShmLinks.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/LineJobs.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/LoginGuard.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"
#include "net/shm/CompanionViews.h"
#include "platform/GuardedPath.h"
#include "platform/SharedMemoryView.h"

#include <cstring>
#include <sys/mman.h>

namespace shmlinks_detail {
// A field count or length: exactly two decimal digits.
int twoDigits(const QByteArray &text, qsizetype at)
{
    // Gives -1 when fewer than two characters are left or either is not a digit, so callers test
    // for a negative value: "07" gives 7, " 7" gives -1.
    if (at + 2 > text.size()) return -1;
    const char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
}
// A request may declare up to 99 fields. Every length is still read, because the field data start
// after the last one, but no field past this number is returned.
constexpr int MaxInterfacerFields = 10;
} // namespace shmlinks_detail

bool TAttendanceMapBuffer::Put(const QString &text)
{
    const qsizetype bytes = text.toUtf8().size();
    // Equal is already too long, because the ending zero needs a byte of its own.
    if (std::size_t(bytes) >= CompanionViewSize) {
        // The view takes it only whole with its ending zero; a cut request is another request.
        DText(999, QStringLiteral("<MMPutBuf> a request of ") + QString::number(bytes) + QStringLiteral(" bytes does not fit the view; refused"));
        return false;
    }
    // One slot stays free, so a full ring never has put_ equal to take_: a ring of 4 slots would
    // hold 3 texts. When it is full the new text is refused and the waiting ones are kept.
    const int next = (put_ + 1) % Slots;
    if (next == take_) {
        DText(999, QStringLiteral("<MMPutBuf> Buffer Overflow !"));
        return false;
    }
    ring_[std::size_t(put_)] = text;
    put_ = next;
    return true;
}

QString TAttendanceMapBuffer::Get()
{
    if (!Avail()) return QString();
    QString text;
    // The swap empties the slot, so the ring does not hold on to a text already handed out.
    text.swap(ring_[std::size_t(take_)]);
    take_ = (take_ + 1) % Slots;
    return text;
}

// The layout is "EI", a two-digit count, that many two-digit lengths, then the fields without
// separators. "EI03020206abxyINSCRD" has count 3 and lengths 2, 2 and 6; the data start at 4 + 2 *
// 3 = 10 and give "ab", "xy" and "INSCRD". Any malformed part rejects the whole request.
std::optional<QStringList> DecodeInterfacerFields(const QByteArray &decoded)
{
    using namespace shmlinks_detail;
    if (!decoded.startsWith("EI")) return std::nullopt;
    const int count = twoDigits(decoded, 2);
    if (count < 0) return std::nullopt;
    QList<int> lengths;
    for (int i = 0; i < count; ++i) {
        const int n = twoDigits(decoded, 4 + 2 * qsizetype(i));
        if (n < 0) return std::nullopt;
        lengths << n;
    }
    qsizetype at = 4 + 2 * qsizetype(count);
    QStringList fields;
    for (int i = 0; i < count && i < MaxInterfacerFields; ++i) {
        if (at + lengths[i] > decoded.size()) return std::nullopt;
        // Lengths count bytes, so the cut is made before the UTF-8 is decoded.
        fields << QString::fromUtf8(decoded.mid(at, lengths[i]));
        at += lengths[i];
    }
    return fields;
}

QByteArray ReadViewText(const SharedMemoryView *view)
{
    if (!view || !view->data() || view->size() == 0) return {};
    // One copy first: the partner may write while the station looks for the end.
    QByteArray snapshot(view->data(), qsizetype(view->size()));
    // Without a zero byte the whole view counts as the text.
    const qsizetype end = snapshot.indexOf('\0');
    if (end >= 0) snapshot.truncate(end);
    return snapshot;
}

void UnlinkCompanionView(const char *name)
{
    const QByteArray path = QByteArray("/") + name;
    // A view that does not exist is no error, as the wanted state is already reached.
    if (shm_unlink(path.constData()) != 0 && errno != ENOENT)
        DText(999, QStringLiteral("<MapFile> cannot remove ") + QLatin1String(name) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
}

TShmLinks::TShmLinks(StationDb &db) : db_(db) {}

// The match is exact, in upper case. PollInterChange also uses the empty result to tell that the
// view holds no request.
std::optional<int> TShmLinks::DllCommandNo(const QByteArray &code)
{
    if (code == "PR") return 13;
    if (code == "SC") return 5;
    if (code == "AC") return 0;
    if (code == "DC") return 1;
    if (code == "CZ") return 17;
    return std::nullopt;
}

void TShmLinks::Poll()
{
    const auto &o = IniCfg.Options;
    if (o.Interfacer) CheckInterfacer();
    if (!IniCfg.WebAgent.HostLink && StdEdition && o.UseZwinDLL) PollInterChange();
    if (AttendanceLinkOn()) PollAttendance();
}

void TShmLinks::onLine(const QString &what, std::function<bool()> job)
{
    // A queued job may run after this object is gone. The weak pointer expires when alive_ is
    // released, and it is tested before job, which uses the captured this.
    auto guarded = [alive = std::weak_ptr<int>(alive_), what, job = std::move(job)] {
        if (alive.expired()) {
            DText(10, QStringLiteral("Line: the companion links closed, ") + what + QStringLiteral(" not run"));
            return false;
        }
        return job();
    };
    RunOnLine(Line, what, std::move(guarded));
}

bool TShmLinks::PollInterChange()
{
    if (!InterChange || interChangeWaiting_) return false;
    const QByteArray request = ReadViewText(InterChange);
    if (!DllCommandNo(request.mid(3, 2))) return false;
    // Set before the job is handed over, so that a job run at once can still clear it. Until the
    // answer is written the view holds the request, and the next poll would queue it a second
    // time.
    interChangeWaiting_ = true;
    onLine(QStringLiteral("companion command ") + QString::fromLatin1(request.mid(3, 2)), [this, request] {
        const bool ok = runDllRequest(request);
        // The answer replaces the first five characters and keeps the rest of the request. "OK" or
        // "XX" lands where the command code stood, and as neither is a known code, the next poll
        // does not take the answer for a request.
        if (InterChange) WriteView(InterChange, (ok ? QByteArrayLiteral("_ZWOK") : QByteArrayLiteral("_ZWXX")) + request.mid(5));
        interChangeWaiting_ = false;
        return ok;
    });
    return true;
}

bool TShmLinks::runDllRequest(const QByteArray &request)
{
    // An exception becomes false here, so the calling job still goes on to write its answer and
    // clear interChangeWaiting_.
    try {
        const std::optional<int> command = DllCommandNo(request.mid(3, 2));
        if (!command || !Commands) return false;
        // The card travels in characters 21 to 26.
        const QString card = QString::fromLatin1(request.mid(20, 6)).trimmed();
        TReaderTarget target;
        target.FromReader = QStringLiteral("CTRL001");
        target.ToReader = QStringLiteral("CTRL001");
        TSendCommandArgs args;
        // The range starts and ends at the same card, so the command covers a single one.
        args.FromCard = card;
        args.ToCard = card;
        args.CardTable = Hooks.CardTableName ? Hooks.CardTableName() : QString();
        args.ReaderTable = QStringLiteral("rdrmain");
        return Commands->Send_Command(static_cast<quint8>(*command), target, args);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CmdFromDLL>") + ExceptionText(e));
        return false;
    }
}

bool TShmLinks::CheckInterfacer()
{
    try {
        if (!Interfacer || interfacerWaiting_) return false;
        const QByteArray text = ReadViewText(Interfacer);
        // A plain text by which the partner asks whether the station is there. It is answered
        // before any decoding and returns false because no request was processed.
        if (text == "_$AL$_") {
            WriteView(Interfacer, "_#OK#_");
            return false;
        }
        const QByteArray decoded = HexPosUnscramble(text);
        if (!decoded.startsWith("EI")) return false;
        DText(10, QStringLiteral("Intefacer: Process request."));
        const std::optional<QStringList> fields = DecodeInterfacerFields(decoded);
        // A request that cannot be split leaves the command empty. It then skips the line branch
        // and is answered "000" below.
        const QString command = fields ? fields->value(2) : QString();
        if (command == QLatin1String("INSCRD") || command == QLatin1String("DELCRD")) {
            // A card's install or removal uses the line: it is answered once it ran in its turn.
            interfacerWaiting_ = true;
            // The fields are copied into the job because the local list is gone when it runs. The
            // login is checked inside ProcessInterfacer, that is at the job's turn and not when it
            // is queued.
            onLine(QStringLiteral("interfacer ") + command, [this, f = *fields] {
                const bool ok = ProcessInterfacer(f);
                if (Interfacer) WriteView(Interfacer, ok ? "001" : "000");
                interfacerWaiting_ = false;
                return ok;
            });
            return true;
        }
        const bool ok = fields && ProcessInterfacer(*fields);
        if (!fields) DText(10, QStringLiteral("Invalid ID/PW or failed to import/send."));
        WriteView(Interfacer, ok ? "001" : "000");
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ChkInterf>") + ExceptionText(e));
        return false;
    }
}

bool TShmLinks::passwordMatches(const QString &user, const QString &password)
{
    // Every local program shares the one way in: guessing through it is held as a browser's is.
    static const QString way = QStringLiteral("shared memory");
    TLoginGuard &guard = StationLoginGuard();
    // A held user is turned away before the database is asked, and this try is not counted as
    // another failure.
    if (guard.Held(user, way)) {
        DText(10, QStringLiteral("EI: login of ") + ShownExcerpt(user, 20) + QStringLiteral(" held"));
        return false;
    }
    TQuery q(db_.Query1.DatabaseName);
    bool right = false;
    if (!user.isEmpty() && db_.RunSQL(q, QStringLiteral("select * from sysopr where userid=:u"), {{QStringLiteral("u"), user}}, true)) {
        const QString stored = q.FieldByName(QStringLiteral("password")).AsString();
        if (NetEdition) {
            const QString plain = DecID(stored);
            // An empty decoded password never matches, so a stored value that decodes to nothing
            // does not let an empty password in. In this edition upper and lower case are alike;
            // the other compares exactly.
            right = !plain.isEmpty() && plain.toUpper() == password.toUpper();
        } else {
            // Null is ruled out first because Qt treats a null string and an empty one as equal.
            right = !stored.isNull() && stored == password;
        }
    }
    if (right) guard.Passed(user);
    else guard.Failed(QStringLiteral("interfacer"), user, way);
    return right;
}

bool TShmLinks::ProcessInterfacer(const QStringList &fields)
{
    try {
        // The order is user, password, command, parameter, reader. A missing field reads as empty,
        // so a short list fails at the login or matches no command instead of reading past the
        // end.
        const auto field = [&](int i) { return i < fields.size() ? fields[i] : QString(); };
        // Stays false for a wrong login, an unknown command or a hook that is not set; the caller
        // turns it into "000".
        bool ok = false;
        if (passwordMatches(field(0), field(1))) {
            const QString command = field(2), parameter = field(3), reader = field(4).trimmed();
            if (command == QLatin1String("IMPCRD")) {
                if (Hooks.WriteToAuditTrail) Hooks.WriteToAuditTrail(QStringLiteral("Interfacer"), QStringLiteral("Auto Card Import"));
                DText(10, QStringLiteral("EI.ImpC: ") + parameter);
                // The file must lie in the program folder: the name comes from another program.
                const QString file = GuardedJoin(ExeDir, parameter);
                if (file.isEmpty()) DText(10, QStringLiteral("EI.ImpC: not a file of the program folder: ") + parameter);
                ok = !file.isEmpty() && Hooks.ImportCard && Hooks.ImportCard(file);
            } else if (command == QLatin1String("OFSCAN")) {
                DText(10, QStringLiteral("EI.OffScan"));
                ScanningOn = false;
                ok = true;
            } else if (command == QLatin1String("ONSCAN")) {
                DText(10, QStringLiteral("EI.OnScan"));
                ScanningOn = true;
                ok = true;
            } else if (command == QLatin1String("INSCRD") || command == QLatin1String("DELCRD")) {
                const bool install = command == QLatin1String("INSCRD");
                DText(999, (install ? QStringLiteral("EI.InsC: ") : QStringLiteral("EI.DelC: ")) + parameter + QLatin1Char(',') + reader);
                ok = Hooks.DeleteSendOneCard && Hooks.DeleteSendOneCard(install, parameter, reader);
            }
        }
        if (!ok) DText(10, QStringLiteral("Invalid ID/PW or failed to import/send."));
        return ok;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ProcInterface>") + ExceptionText(e));
        return false;
    }
}

bool TShmLinks::AttendanceReady(const QByteArray &viewText, bool pzpSqlLink)
{
    const QByteArray t = viewText.trimmed();
    // Blanks around the text are ignored. An empty view or "CRVTRP0" means ready for each link;
    // "RFA" does so only when the PZPSQL link is off.
    if (t.isEmpty() || t == "CRVTRP0") return true;
    return !pzpSqlLink && t == "RFA";
}

bool TShmLinks::PollAttendance()
{
    if (!Attendance || !AttendanceBuffer.Avail()) return false;
    // Tested before Get, which removes the text from the ring: while the partner is not ready the
    // text stays queued for a later poll.
    if (!AttendanceReady(ReadViewText(Attendance), IniCfg.Options.PZPSQL_Link)) return false;
    WriteViewText(Attendance, AttendanceBuffer.Get());
    return true;
}

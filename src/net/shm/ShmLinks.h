#pragma once
// The station's side of the three shared views its companion programs talk through: single
// controller commands from the companion library ("ZwinInterChange"), the interfacer's
// requests ("ZWInterfaceMapFile") and the re-process requests handed to the attendance
// program ("PZ3MapFile"). The action timer calls Poll every 100 ms; each view holds one
// zero-ended text that one side writes and the other answers by overwriting it.
//
// Texts are read as a snapshot of at most the view's size, so a partner that leaves out the
// terminating zero, or writes while the station reads, never makes the station read past
// its view.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class SharedMemoryView;
class StationDb;
class TCommandSender;
class TLineJobs;

// The view names and their size.
inline constexpr const char *InterChangeViewName = "ZwinInterChange";
inline constexpr const char *InterfacerViewName = "ZWInterfaceMapFile";
inline constexpr const char *AttendanceViewName = "PZ3MapFile";
inline constexpr std::size_t CompanionViewSize = 10000;

// Requests waiting for the attendance program: a ring of 1000 slots, one always left free,
// so at most 999 wait. A put into a full ring, or of a text that would not fit the view
// whole with its ending zero, is refused and logged; nothing waiting is
// overwritten.
class TAttendanceMapBuffer {
public:
    static constexpr int Slots = 1000;
    bool Put(const QString &text);
    // The oldest waiting text, or an empty text when none waits.
    QString Get();
    bool Avail() const { return put_ != take_; }
    int Waiting() const { return (put_ - take_ + Slots) % Slots; }

private:
    std::array<QString, Slots> ring_;
    int put_ = 0;
    int take_ = 0;
};

// The fields of a decoded interfacer request ("EI", a two-digit count, a two-digit length
// per field, then the fields): at most ten are kept. Nothing when the text is not such a
// request or a length runs past its end.
std::optional<QStringList> DecodeInterfacerFields(const QByteArray &decoded);

// The text of a view up to its first zero byte, or all of it when there is none.
QByteArray ReadViewText(const SharedMemoryView *view);

// Removes a named view from the system once the station is done with it.
void UnlinkCompanionView(const char *name);

struct TShmLinkHooks {
    // The card table a controller command names ("cards" when empty).
    std::function<QString()> CardTableName;
    // The interfacer's steps.
    std::function<bool(const QString &fileName)> ImportCard;
    std::function<bool(bool install, const QString &card, const QString &readerTag)> DeleteSendOneCard;
    std::function<void(const QString &action, const QString &target)> WriteToAuditTrail;
};

class TShmLinks {
public:
    explicit TShmLinks(StationDb &db);

    TShmLinkHooks Hooks;
    // The station's command layer a companion program's controller command goes out through,
    // on the reader "CTRL001" (13 pulse open, 5 date and time, 0 install card, 1 delete card,
    // 17 the CZ command). Unset: the command fails.
    TCommandSender *Commands = nullptr;
    // The line's job queue: a request that uses the line (a controller command, a card's
    // install or removal) is a job there, at once when the line is free, else in its turn.
    // Unset: at once.
    TLineJobs *Line = nullptr;
    TAttendanceMapBuffer AttendanceBuffer;

    // The views the station has; a missing one leaves its link silent.
    SharedMemoryView *InterChange = nullptr;
    SharedMemoryView *Interfacer = nullptr;
    SharedMemoryView *Attendance = nullptr;

    // One action-timer pass over the three links, in the order interfacer, companion
    // library, attendance program; the settings are read at each pass.
    void Poll();

    // The companion library's request: runs it when its characters 4 and 5 name a command
    // and answers "_ZWOK"/"_ZWXX" in place, once its turn on the line came. True when a
    // request was taken; the view is not read again while it waits.
    bool PollInterChange();
    // One poll of the interfacer view; true when a request was taken (whatever its result).
    // A card's install or removal answers once its turn on the line came.
    bool CheckInterfacer();
    // Runs one decoded interfacer request; true on success. "OFSCAN" and "ONSCAN" switch the
    // station's polling off and on themselves.
    bool ProcessInterfacer(const QStringList &fields);
    // Hands the next waiting request to the attendance program when its view shows it is
    // ready for one; true when one was written.
    bool PollAttendance();
    // Whether the attendance view's text lets the station write the next request.
    static bool AttendanceReady(const QByteArray &viewText, bool pzpSqlLink);

    // The texts of a command code PR, SC, AC, DC or CZ: the command number, or nothing.
    static std::optional<int> DllCommandNo(const QByteArray &code);

private:
    void onLine(const QString &what, std::function<bool()> job);
    bool runDllRequest(const QByteArray &request);
    // A request taken from the view waits for its turn on the line.
    bool interChangeWaiting_ = false;
    bool interfacerWaiting_ = false;
    // Jobs still waiting when the links go run nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool passwordMatches(const QString &user, const QString &password);
    StationDb &db_;
};

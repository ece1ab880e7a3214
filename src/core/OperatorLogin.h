#pragma once
// The operator login: the check of a user ID and password against the operator table, the
// operator events it records, the automatic logins of a hidden or token launch, and the
// face-login check and wait.

#include <QChar>
#include <QString>
#include <QTime>
#include <functional>

class StationDb;

// Records an operator event (the user ID and one of "a" login, "b" confirmation, "c" login
// cancelled, "d" confirmation cancelled) in the transaction store; the main form sets it.
inline std::function<void(const QString &userId, QChar code)> OperatorEventHook;
// Rebuilds the map window's staff list for the new operator (title, statement); the main
// form sets it where a map window exists.
inline std::function<void(const QString &title, const QString &statement)> StaffListRefreshHook;

// Event letter for a dialog tag (1 login of any operator, 2 confirmation by the current
// one); a null character for other tags, which record nothing.
QChar OperatorEventCode(int tag, bool cancelled);
void RecordOperatorEvent(const QString &userId, int tag, bool cancelled);

enum class LoginCheck { Accepted, InvalidUserID, InvalidPassword };

// Finds the operator (case as typed; with IntlMode also the upper-cased ID) and compares the
// password as the database kind keeps it. priority is the row's level when accepted.
LoginCheck CheckOperatorLogin(StationDb &db, const QString &userId, const QString &password, QString &priority);

// The operator row of a user ID for an automatic login; false when there is none.
bool FindOperator(StationDb &db, const QString &userId, QString &priority, QString &storedPassword);
// Hidden launch: succeeds only for a user ID of the operator table.
bool HiddenLaunchLogin(StationDb &db, const QString &userId, QString &priority);
// Launch token: the operator exists and the launch password matches his (letter case
// ignored). A failure logs "QV.HJV - failed to login.".
bool TokenLaunchLogin(StationDb &db, const QString &userId, const QString &launchPassword, QString &priority);

// The first line of the face-recognition program's flag file checked against the clock:
// the sum check of its first three digits and a recognition moment 0 to 3 seconds ago.
bool FaceLoginCheck(const QString &line, const QTime &now);

// The wait for the face-recognition program: one tick a second, 36 ticks at most.
class TFaceLoginWait {
public:
    static constexpr int MaxTicks = 36;
    static constexpr int ProgressMax = 35;
    // folder: where the flag file "_$$$.flg" appears.
    explicit TFaceLoginWait(const QString &folder) : folder_(folder) {}
    enum class Step { Waiting, Failed, Identified };
    // One tick; the step after it. Once ended further ticks change nothing.
    Step Tick();
    int Progress() const { return progress_; }
    bool Running() const { return running_; }
    bool Result() const { return result_; }
    QString FlagFile() const;

private:
    QString folder_;
    int ticks_ = 0, progress_ = 0;
    bool running_ = true, result_ = false;
};

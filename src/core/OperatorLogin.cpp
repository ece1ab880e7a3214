/*
 * Decides whether an operator may log in, by a typed password, a launch without a dialog, or the
 * face-recognition program. The database checks share the station's Query1, so its previous result
 * is lost after each call, and they hand the operator's level back through priority. How a
 * password is compared depends on DBType: kept as typed for "P", encoded otherwise. The face login
 * has two parts, a timed wait for a flag file and a separate check of a line against the clock.
 */
#include "core/OperatorLogin.h"

#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"
#include "platform/Compat.h"

#include <QFile>

QChar OperatorEventCode(int tag, bool cancelled)
{
    if (tag == 1) return cancelled ? QLatin1Char('c') : QLatin1Char('a');
    if (tag == 2) return cancelled ? QLatin1Char('d') : QLatin1Char('b');
    return QChar();
}

void RecordOperatorEvent(const QString &userId, int tag, bool cancelled)
{
    const QChar code = OperatorEventCode(tag, cancelled);
    if (code.isNull() || !OperatorEventHook) return;
    try {
        // An event that cannot be stored is logged and goes no further, so the login or
        // confirmation that caused it carries on.
        OperatorEventHook(userId, code);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<OprEvent>") + ExceptionText(e));
    }
}

namespace {
// The table the operator dialog keeps the operators in: first and last names apart only in
// the local tables (the server keeps every operator in SysOpr).
QString operatorTable() { return FirstLastNames && DBType == QLatin1String("P") ? QStringLiteral("IntSysOp") : QStringLiteral("SysOpr"); }

// Letter case counts only on the server and only while a password rule is set; in the other cases
// "Abc" and "ABC" are the same password.
bool passwordMatches(const QString &typed, const QString &stored)
{
    if (DBType == QLatin1String("P")) return typed.toUpper() == stored.toUpper();
    const QString plain = DecID(stored);
    if (!PWRule.isEmpty()) return typed == plain;
    return typed.toUpper() == plain.toUpper();
}
}

// The priority argument is written only on acceptance, so after a refusal the caller still has its
// earlier value. A query that returns false, as when no row matches, is reported as an invalid
// user ID.
LoginCheck CheckOperatorLogin(StationDb &db, const QString &userId, const QString &password, QString &priority)
{
    QString sql = QStringLiteral("select * from ") + operatorTable() + QStringLiteral(" where userid=:u");
    QVariantMap p{{QStringLiteral("u"), userId}};
    if (IntlMode) {
        // An ID stored in upper case is found whatever case was typed.
        sql += QStringLiteral(" or userid=:uu");
        p[QStringLiteral("uu")] = userId.toUpper();
    }
    TQuery &q = db.Query1;
    if (!db.RunSQL(q, sql, p, true)) return LoginCheck::InvalidUserID;
    q.First();
    const QString stored = q.FieldByName(QStringLiteral("Password")).AsString();
    if (!passwordMatches(password, stored)) return LoginCheck::InvalidPassword;
    priority = q.FieldByName(QStringLiteral("Priority_lvl")).AsString().trimmed();
    return LoginCheck::Accepted;
}

bool FindOperator(StationDb &db, const QString &userId, QString &priority, QString &storedPassword)
{
    TQuery &q = db.Query1;
    if (!db.RunSQL(q, QStringLiteral("select * from sysopr where userID=:u"), {{QStringLiteral("u"), userId}}, true)) return false;
    q.First();
    priority = q.FieldByName(QStringLiteral("priority_Lvl")).AsString().trimmed();
    storedPassword = q.FieldByName(QStringLiteral("Password")).AsString();
    return true;
}

bool HiddenLaunchLogin(StationDb &db, const QString &userId, QString &priority)
{
    QString stored;
    return FindOperator(db, userId, priority, stored);
}

bool TokenLaunchLogin(StationDb &db, const QString &userId, const QString &launchPassword, QString &priority)
{
    // The level goes into a local first, so a wrong launch password leaves the caller's priority
    // as it was.
    QString level, stored;
    if (FindOperator(db, userId, level, stored)) {
        // Local tables keep the password as typed; the server keeps it encoded.
        const QString plain = DBType == QLatin1String("P") ? stored : DecID(stored);
        // An empty launch password is refused even if the stored one is empty too.
        if (!launchPassword.isEmpty() && launchPassword.toUpper() == plain.toUpper()) {
            priority = level;
            return true;
        }
    }
    DText(999, QStringLiteral("QV.HJV - failed to login."));
    return false;
}

// Positions count from 1. Characters 4, 5, 8 and 6, 7, 9 form two numbers whose sum, modulo 1000,
// must equal the first three: "123456" in places 4 to 9 gives 125 + 346, so the line must start
// with "471". Characters 10 to 13 are offsets from place 14 and pick the digits of minute and
// second; "1230" becomes 750, which is accepted while the clock stands at 750 to 753 seconds into
// the hour.
bool FaceLoginCheck(const QString &line, const QTime &now)
{
    if (line.size() < 22) return false;
    auto digits = [&line](std::initializer_list<int> positions, bool &ok) {
        QString text;
        for (int p : positions) text += Copy(line, p, 1);
        return text.toInt(&ok);
    };
    bool okA = false, okB = false;
    const int a = digits({4, 5, 8}, okA);
    const int b = digits({6, 7, 9}, okB);
    if (!okA || !okB) return false;
    QString stamp;
    for (int p = 10; p <= 13; ++p) {
        bool ok = false;
        const int offset = Copy(line, p, 1).toInt(&ok);
        if (!ok) return false;
        stamp += Copy(line, offset + 14, 1);
    }
    // The stamp comes out short when an offset points past the end of the line, as 9 does
    // (character 23) in a line of 22.
    if (stamp.size() != 4) return false;
    bool okM = false, okS = false;
    const int minutes = stamp.left(2).toInt(&okM), seconds = stamp.mid(2).toInt(&okS);
    if (!okM || !okS) return false;
    const int t = minutes * 60 + seconds;
    const int current = now.minute() * 60 + now.second();
    return Format(QStringLiteral("%3.3d"), (a + b) % 1000) == line.left(3) && current >= t && current <= t + 3;
}

QString TFaceLoginWait::FlagFile() const { return folder_ + QStringLiteral("_$$$.flg"); }

TFaceLoginWait::Step TFaceLoginWait::Tick()
{
    // After the end the outcome is repeated without touching the counters or looking for the file
    // again.
    if (!running_) return result_ ? Step::Identified : Step::Failed;
    ++ticks_;
    if (ticks_ <= ProgressMax) ++progress_;
    Step step = Step::Waiting;
    // Failure is set before the file is looked for, so a file present at tick 36 still turns the
    // result into Identified.
    if (ticks_ >= MaxTicks) {
        running_ = false;
        result_ = false;
        step = Step::Failed;
    }
    // The tick that ends the wait still looks for the file once.
    if (QFile::exists(FlagFile())) {
        running_ = false;
        result_ = true;
        step = Step::Identified;
    }
    return step;
}

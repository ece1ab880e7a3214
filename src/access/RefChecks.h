#pragma once
// The checks an editor runs before it deletes a timer, a time zone, an access level or a
// floor access level: a record that something still names must stay. Each check answers
// whether a use was found and, when one was, the reason text the editor shows after its own
// message; it stops at the first use. A check that cannot read the database answers "in
// use" with a reason saying so, so nothing is deleted on a guess.

#include <QString>

class StationDb;

class TRefChecks {
public:
    explicit TRefChecks(StationDb &db);

    // A time zone names the timer on one of its eight days. The two kinds word the reason
    // differently: ("T1" used in Time Zone:"Z1") and (T1 used in Time Zone "Z1).
    bool IsTimerInUsed(const QString &timer, QString &reason);
    bool SQL_IsTimerInUsed(const QString &timer, QString &reason);
    // An access level gives some reader the zone: (Z1 is used by L1).
    bool IsTimeZoneInAcclvl(const QString &zone, QString &reason);
    // A reader holds the zone in Acc_TZ0..9, Auto_LR_Tz or Auto_Pin_Tz: (Z1 used in R1 ).
    bool IsTimeZoneInReaders(const QString &zone, QString &reason);
    bool SQL_IsTimeZoneInReaders(const QString &zone, QString &reason);
    // IsTimeZoneInAcclvl, else IsTimeZoneInReaders.
    bool IsTimeZoneInUsed(const QString &zone, QString &reason);
    // A card holder has the level: (L1 used by 000123 Name ) locally, "is used by" with SQL.
    bool IsAcclvlInUsed(const QString &level, QString &reason);
    bool IsFlrAcclvlInUsed(const QString &level, QString &reason);
    // The zone is "No Acc", or some access level gives it at the reader. True as well when
    // this cannot be read, so a caller never frees a slot on a guess.
    bool IsTzInAccLvl(const QString &readerTag, const QString &zone);

    // The card holder table of the station: IntCards with first and last names, else Cards.
    static QString CardTable();

private:
    bool failed(const QString &tag, const std::exception &e, QString &reason);
    bool cardUse(const QString &tag, const QString &column, const QString &level, const QString &usedBy, QString &reason);
    bool timerUse(const QString &tag, const QString &timer, bool sql, QString &reason);

    StationDb &db_;
};

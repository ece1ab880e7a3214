#pragma once
// The server's list of logged-in client stations ([Server] UseToken). One entry per
// station: state ("N" not yet told of the latest change, "C" told, "A" fixed entry of token
// mode 2), the alive countdown "%3.3d", then user "%12s", computer "%15s" and address
// "%15s". A station is matched on its address.
//
// Token mode 0 keeps the list and refuses nobody, 1 refuses stations outside the list,
// 2 works on the fixed list of [Server] TM_IPList, which nothing changes.
//
// Each client learns of a change once, through its next online poll with nothing else to
// deliver. In mode 2 the list never changes, so each listed station is told it once.

#include "net/station/StationLinkServer.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class TClientLoginList : public IClientLogins {
public:
    static constexpr int MaxEntries = 1000;

    bool LoginCheck(QChar operation, const QString &address) override;
    bool FromExistingIPs(const QString &address) override;
    void LoginUpdate(QChar state, const QString &fields) override;

    // Every entry is to be told of the change.
    void TellLoginClients();
    // Token mode 2: the comma-separated addresses as fixed entries.
    void FillLoginList(const QString &addresses);
    // Once a second (server station): a silent station's countdown runs down; at 0 it is
    // removed.
    void Countdown();
    // The lines of the "List of Users" window: n + ". " + user and computer.
    QStringList ServerUserRefresh() const;
    // The list as a poll reply carries it: count "%2.2d", then per entry its state and its
    // characters from position 5 on.
    QString ListText() const;

    const QStringList &Entries() const { return entries_; }
    void Clear();

    // Told after every change (the window is refreshed) and with the entry count (the
    // third panel of the server status bar).
    std::function<void()> Changed;
    std::function<void(const QString &)> CountPanel;

    static int Mode();

private:
    void afterRemoval();
    QString pairs() const;
    QStringList entries_;
    QSet<QString> toldFixed_; // mode 2: stations told of the fixed list
};

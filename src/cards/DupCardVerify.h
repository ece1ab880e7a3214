#pragma once
// MIFARE duplicate-card verification: one controller's duplicate-card list compared with
// the station's register of genuine cards, and the controller put right.

#include "core/StationDb.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <functional>

class TUserCommands;

struct TDupRow {
    QString no, masterId, masterCard, ctrlId, ctrlCard, remark;
};

// The register's current entries in identifier order; remark "Not Found" when retrieving.
QVector<TDupRow> DisplayMasterID(StationDb &db, const QString &mode);
// Fills the controller columns from its list (20 characters an entry: identifier 1-8, card
// 9-14) and adds "Phantom" rows for identifiers the register lacks. Gives the entry count.
int CompareDupList(QVector<TDupRow> &rows, const QByteArray &list);

struct TDupCardHooks {
    // One user command (48 install, 50 clear, 51 list) to the selected controller, the card
    // as first and last card; true when the controller answered.
    std::function<bool(quint8 code, const QString &card)> Send;
    // The reply file of the wire driver (its own folder and name).
    std::function<QString()> ReplyFile;
};

class TDupCardVerify {
public:
    TDupCardVerify(StationDb &db, TDupCardHooks hooks) : db_(db), hooks_(std::move(hooks)) {}

    QString Controller;
    QVector<TDupRow> Rows;

    void Show() { Rows = DisplayMasterID(db_, QString()); }
    // Each gives the message to show, empty when there is none.
    QString Retrieve();
    QString Rectify();
    // Kind "C" clears the list, "I" installs the register's current entry of the card.
    bool SendMDupCard(const QString &kind, const QString &card);
    // Sends through the command layer to the selected controller and reads the driver's
    // reply file where the driver writes it; the layer's wire has its abort flag cleared
    // after each retrieve and rectify.
    void UseCommands(TUserCommands &cmds);

private:
    void clearAbortFlag();
    StationDb &db_;
    TDupCardHooks hooks_;
    TUserCommands *commands_ = nullptr;
};

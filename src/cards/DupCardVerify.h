#pragma once
// MIFARE duplicate-card verification: one controller's duplicate-card list compared with
// the station's register of genuine cards, and the controller put right.

#include "core/StationDb.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class TUserCommands;

struct TDupRow {
    QString no, masterId, masterCard, ctrlId, ctrlCard, remark;
};

// The register's current entries in identifier order; remark "Not Found" when retrieving.
QVector<TDupRow> DisplayMasterID(StationDb &db, const QString &mode);
// Fills the controller columns from its list (20 characters an entry: identifier 1-8, card
// 9-14) and adds "Phantom" rows for identifiers the register lacks. Gives the entry count.
int CompareDupList(QVector<TDupRow> &rows, const QByteArray &list);

class TDupCardVerify {
public:
    // Sends through the station's command layer to the selected controller and reads the
    // reply file where its wire writes it; the wire has its abort flag cleared after each
    // retrieve and rectify. Without a layer nothing is sent and each step fails.
    TDupCardVerify(StationDb &db, TUserCommands *commands) : db_(db), commands_(commands) {}

    QString Controller;
    QVector<TDupRow> Rows;

    void Show() { Rows = DisplayMasterID(db_, QString()); }
    // Each gives the message to show, empty when there is none.
    QString Retrieve();
    QString Rectify();
    // Kind "C" clears the list, "I" installs the register's current entry of the card.
    bool SendMDupCard(const QString &kind, const QString &card);

private:
    // One user command (48 install, 50 clear, 51 list), the card as first and last card;
    // true when the controller answered.
    bool send(quint8 code, const QString &card);
    QString replyFile() const;
    void clearAbortFlag();
    StationDb &db_;
    TUserCommands *commands_ = nullptr;
};

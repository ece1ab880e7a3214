#pragma once
// The upload-and-verify view's logic: the rows of the verify table it shows, the remark
// and colour of each row, the correction of the reader (remove the wrong cards, then
// install the missing and wrong ones) and the transfer of the cards the database does not
// hold into card holders.

#include "comm/commands/UserCommands.h"
#include "readers/CardVerify.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class StationDb;
class TCardProgress;
class TLineJobs;

// What the view reaches outside its own library: the command layer, the install progress,
// and the card import and card detail view of the card holder side. The main form sets them.
struct TVerifyServices {
    StationDb *Db = nullptr;
    TCommandSender *Commands = nullptr;
    TCardProgress *Progress = nullptr;
    // Imports a card file; false when nothing could be imported.
    std::function<bool(const QString &fileName)> ImportCards;
    // The card detail view of one card (local tables).
    std::function<void(const QString &card)> ShowCardDetail;
    // The line's job queue: "Correct" is a job, run at once when the line is free, else in
    // its turn. Unset: at once.
    TLineJobs *Line = nullptr;
};
TVerifyServices &VerifyServices();

enum class TVerifyViewMode { Uploaded, Exceptional };

// "OK", "Wrong Time Zone", "Card Not Found", "Card Not Defined", else "Card Not in Reader";
// an expired card ("9") has no remark.
QString VerifyRemark(const QString &code);
// "1" red, "2" lime, "3" yellow, "4" aqua, any other code the grid's own text colour.
QColor VerifyColour(const QString &code, const QColor &textColour);

// One "_unknown.lst" add line for a card the database does not hold: the fixed-width
// layout, or the comma layout where the fixed columns would cut the card (ten digits) or
// misplace the fields (first and last names).
QString UnknownCardLine(const QString &card, bool tenDigit, bool firstLastNames);

class TVerifyView {
public:
    TVerifyView(StationDb &db, TVerifyServices services);

    const TVerifyServices &Services() const { return services_; }
    QString Reader;
    int RecordCount = 0;
    TVerifyViewMode Mode = TVerifyViewMode::Uploaded;

    // "Uploaded Card DB": every card the reader holds; "Exceptional Records": every row
    // whose code is not "0", held or not. In card-number order.
    QList<VerifyRow> Rows();

    enum class CorrectResult { Nothing, Done, RemoveFailed, InstallFailed };
    // Removes every wrong card, and only when all went out installs the missing and wrong
    // ones; the first failure ends its stage. A failed removal tells the operator.
    CorrectResult CorrectErrors();
    // true when every removal succeeded; sent counts the removals that went out.
    bool DeleteAllIrrelevantCards(const QList<VerifyRow> &rows, int &sent);
    bool IncrementalInstallCards(const QList<VerifyRow> &rows, int &sent);
    bool DeleteOneCard(const QString &card);
    bool InstallOneCard(const QString &card);

    // Writes ExeDir + "_unknown.lst" for the code-"3" rows, imports it and tells the
    // operator how many became card holders. -1 when there was nothing to transfer.
    int TransferUnknownCards();

private:
    QList<VerifyRow> select(const QString &where, const QVariantMap &params);
    bool send(quint8 code, const QString &card, bool force);
    bool server() const;
    QString table() const;

    StationDb &db_;
    TVerifyServices services_;
};

#pragma once
// Controller commands from the browser: one executor by command type (door, clock, lock
// release, outputs, sensors, alarm acknowledge, cards, parameter tables, control signals),
// each written to the audit trail and sent through the station's command layer; the
// comparison of a controller's uploaded card list with the database and the correction
// list it leaves; the form commands of the command screens; the rights each command needs.

#include "comm/commands/UserCommands.h"
#include "core/DeptAccess.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class TWebServer;
class TWebPages;

// ---- the card list comparison (pure) ----

struct TWebVerifyCard {
    QString Card;
    QString Name;
    QString Level;
    // The holder lies within the serving operator's departments: shown and rectified. A card
    // of another department is known (never taken for a stray card) but neither shown nor
    // touched.
    bool Within = true;
};
struct TWebVerifyRow {
    QString Colour; // "#FF9999", "#99FF99", "#FF6666"
    QStringList Cells;
};
struct TWebVerifyResult {
    QList<TWebVerifyRow> Rows;
    QStringList Rectify; // "I", "D" or "T" + card
    bool AllCorrect = true;
    int SkippedLines = 0; // upload lines too short or not numbers
};
// The uploaded list holds one record per line: the card in characters 1-6 and its slot in
// characters 19-20. slots: the reader's time-zone slots (tag, number 1-10); levels: the
// reader's access levels (level, time zone).
TWebVerifyResult CompareWebVerify(const QList<TWebVerifyCard> &cards, const QList<QPair<QString, int>> &slots,
                                  const QList<QPair<QString, QString>> &levels, const QByteArray &upload);
// The table of the verify page for the device.
QString WebVerifyTable(const QString &tag, const TWebVerifyResult &result);

// The largest upload file read.
constexpr qint64 WebMaxUploadBytes = 16 * 1024 * 1024;

// ---- rights ----

// The web right a GET or POST command needs (0: none beyond web control); -1 for a command
// that is not a controller command. For "WC004" the install right is given; the delete
// right is asked separately by the form's CDB field.
int WebCommandRight(const QString &command);

// Whether a session with these web rights may be served this GET or POST command (upper
// case) with this argument: each page, list, feed and report needs the right of the menu
// entry that leads to it, a table's paging and search the right of its table, a controller
// command its own right. The login, logout, main page, help and the camera need a live
// session only. A command this table does not know is served to nobody.
bool WebPageAllowed(const QString &rights, const QString &command, const QString &argument);
// Whether the table above knows the command.
bool WebPageKnown(const QString &command);

// A command that reaches controllers or changes a table: web control on and, unless right is
// 0, the user's session holding that web right.
bool WebCommandAllowed(TWebServer &server, const QString &user, int right);
// The page that refuses such a command, naming why: web control off, or the right missing.
QByteArray WebRefusal(TWebServer &server);
// The page that refuses a page or command the user's web rights do not reach.
QByteArray WebNoRightPage(TWebServer &server);

// ---- the executor ----

// What the station's main window does for a command (its alarm sound and alarm marks).
struct TWebControlHooks {
    std::function<void()> OffAlarmBuzzer;
    std::function<void()> PointOffAlarm;
};

// The card range of a card command of the install and delete screens.
struct TWebCardRange {
    bool Install = true;
    bool AllCards = false;
    QString From, To;
};

class TWebControl {
public:
    explicit TWebControl(TWebServer &server) : server_(server) {}
    TWebControlHooks Hooks;
    // The station's command layer every command goes out through, each as the browser's
    // (TCommandReport::Peer): its failures are answered on the page, not in boxes nobody at
    // the station answers. Unset: every command fails and says so in the log.
    TUserCommands *Commands = nullptr;

    // One command type on one device; true on success. reply receives the result message
    // (types with a shown result) or the verify and rectify pages.
    bool WebCtrlCommand(const QString &tag, const QString &user, int type, QString &reply, const TWebCardRange *range = nullptr);
    // The form commands "WC001" to "WC005" (type 1 to 5) on the request's fields.
    QString W_ControllerCommand(int type, const QString &user);
    bool GetVerifyReply(const QString &tag, const QString &user, QString &page);
    bool GetRectifyReply(const QString &tag, const QString &user, QString &page);

    // The correction list beside the program.
    static QString RectifyListPath();
    // The page around a verify table or the rectify lines.
    QString ResultPage(const QString &body, bool rectifyLink, const QString &tag);

private:
    bool send(quint8 code, const TReaderTarget &target, const TSendCommandArgs &args);
    // The file the card upload (command 19) leaves its list in.
    QString uploadFile() const;
    bool readerExists(const QString &tag, QString *model = nullptr);
    // A command the operator's limits do not reach: logged with operator and target, and
    // answered as refused rather than failed.
    void refuse(const QString &target, const QString &why);
    // Whether card is the card of a holder within the limits' departments.
    bool cardWithinLimits(const QString &card, const TOperatorLimits &limits);
    bool refused_ = false; // the command in hand was refused
    bool unanswered_ = false; // a send of the command in hand went out and was never answered
    bool pointExists(const QString &table, const QString &tag);
    bool storeReader(const QString &tag, const QVariantMap &values);
    void audit(const QString &target);
    bool verify(const QString &tag, const QString &user, QString &reply, bool &pageMade);
    TWebServer &server_;
};

// Registers the main page, the security script, the page and screen commands and the
// controller commands with the server.
void InstallWebPages(TWebServer &server, TWebPages &pages, TWebControl &control);

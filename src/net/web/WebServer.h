#pragma once
// The station's web server: the listening socket, one state per connection, the dispatch
// of each request by path or command to the page and action handlers, the one reply
// format, the static files of the web folder, the web log, the sessions and the live
// transaction ring. Pages of later parts register themselves in the command tables.

#include "net/listen/BoundedListener.h"
#include "net/web/WebFileReply.h"
#include "net/web/WebParams.h"
#include "net/web/WebSessions.h"
#include "net/web/WebStreamReply.h"
#include "net/web/WebTranRing.h"

#include "core/DeptAccess.h"
#include "platform/Query.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

class QTimer;
class StationDb;
class TWebServer;
class TWebFramer;
class TLineJobs;

// A web path (segments joined by "/") as a file inside folder, each segment found without
// regard to letter case; empty when a segment is refused ("..", "\\", ":", NUL, empty),
// missing, or the file lies outside the folder.
QString ResolveWebFile(const QString &folder, const QString &path);

// Text that came with a request as it goes into a log line: control characters are written
// as "\xNN", so a request cannot end a line or start a forged one.
QString LogSafe(const QString &text);

// What a page or action handler gets: the request's user (with a live session), the
// command, its argument and the request's fields.
struct TWebRequestContext {
    TWebServer &Server;
    QString User;
    QString Command;
    QString Argument;
};
// A handler returns the page body and may set the reply kind (default "HTM").
using TWebHandler = std::function<QByteArray(TWebRequestContext &context, QString &kind)>;

// Calls into parts built elsewhere; each may be left empty.
struct TWebServerHooks {
    // The login page for a fresh challenge (a plain page with the login form when empty).
    std::function<QString(TWebServer &server, const QString &challenge)> FirstPage;
    // The user's main page (the web folder's "zw1.htm" when empty).
    std::function<QString(TWebServer &server, const QString &user)> GetMain;
    // The keep-alive script of generated pages (none when empty).
    std::function<QString(TWebServer &server)> GetSecurityCheck;
    // Keeps a device's icon status; true when a known device's status changed.
    std::function<bool(const QString &device, const QString &status)> RefreshIconStatus;
    // A line for the main window's server memo (a networked server station).
    std::function<void(const QString &line)> ServerMemo;
};

class TWebServer : public QObject {
    Q_OBJECT
public:
    // The connections held in all and per address unless the settings say otherwise
    // ([Web Server] MaxConnections, MaxConnectionsPerAddress): a newcomer of an address at its
    // cap takes the place of one of its own address's idle ones, one beyond the cap in all the
    // place of the idle one of any address; when none can give way it is answered
    // "503 Service Unavailable" with a Retry-After of BusyRetryAfterSec seconds.
    static constexpr int DefaultMaxConnections = 256;
    static constexpr int DefaultMaxConnectionsPerAddress = 64;
    static constexpr int BusyRetryAfterSec = 5;
    static constexpr int LogViewLines = 100;
    static constexpr qint64 MaxFileBytes = 32 * 1024 * 1024;
    // What one connection may hold: requests read but not yet served (MaxWaitingRequests, or
    // MaxUnsentBytes of them), and reply bytes the peer has not taken yet (MaxUnsentBytes; a
    // file is read on as the peer takes it). Past either, the connection is not read until it
    // is served or the peer reads.
    static constexpr int MaxWaitingRequests = 16;
    static constexpr qint64 MaxUnsentBytes = 256 * 1024;
    // A request's line and headers must arrive within RequestTimeoutMs of its first byte; a
    // connection that gets nothing done (no request answered, no reply byte taken) is closed
    // after IdleTimeoutMs.
    static constexpr int RequestTimeoutMs = 10000;
    static constexpr int IdleTimeoutMs = 15000;
    // Refusal lines written per second; the rest are counted and the count written.
    static constexpr int RefusalLinesPerSecond = 5;
    // The answer to a login with the right password when that is still the installation's default.
    static inline const QString DefaultPasswordRefusal =
        QStringLiteral("This operator's password is still the installation's default. Change it at the station first.");

    explicit TWebServer(StationDb &db, QObject *parent = nullptr);
    ~TWebServer() override;

    // "S" starts listening on [Web Server] IPPort, "E" stops; false when that failed.
    bool WSControl(QChar c);
    bool IsListening() const;
    quint16 ListeningPort() const;

    // One complete request text in, one complete reply (headers and body) out; empty when
    // the request could not be served.
    QByteArray ProcessWebRequest(const QByteArray &request);

    TWebServerHooks Hooks;
    // The line's job queue. A request whose command needs the line to the controllers
    // (SetLineCommand) is a job there: served once, when its turn comes (at once when the
    // line is free), or answered that the command failed when the line goes down before
    // then. Every other request is served without waiting for the line. Unset: such a
    // request is served at once.
    TLineJobs *Line = nullptr;
    // The GET and POST commands of the pages and actions. A GET command without a handler
    // gets the web folder's "zw1.htm"; a POST command without one an empty page.
    void SetGetCommand(const QString &command, TWebHandler handler) { getCommands_.insert(command, std::move(handler)); }
    // The command (GET or POST) needs the line to the controllers.
    void SetLineCommand(const QString &command) { lineCommands_.insert(command); }
    void SetPostCommand(const QString &command, TWebHandler handler) { postCommands_.insert(command, std::move(handler)); }
    static const QStringList &KnownGetCommands();
    static const QStringList &KnownPostCommands();

    // Page pieces for the handlers.
    QString HTML_Message(const QString &message, QChar mode);
    // name + "?" + the link token of the user being served.
    QString GetRNCode(const QString &name) const;
    QString EditionCaption() const;
    // The folder whose files the server serves ([Folders] WEB, else the working folder).
    QString webFolder() const;
    // A file of the web folder as a reply body, with its kind; false when it is refused or
    // cannot be read (body untouched).
    bool LoadHTMLFile(const QString &path, QString &kind, QByteArray &body);
    bool LoadClassFile(const QString &name, QByteArray &body);
    // Inside a handler: the request is answered with this page made as it is sent (the
    // handler returns an empty body, kind "HTM").
    void ReplyWithStream(std::unique_ptr<TWebStreamReply> page) { replyStream_ = std::move(page); }
    // The transaction code's description for the transaction lists.
    QString GetTranText(const QString &code);
    TWebParamTable &Params() { return params_; }
    StationDb &Db() { return db_; }
    TQuery Query1, Query2;

    // The departments and controllers the operator of the request in hand may see and use.
    TOperatorLimits ServingLimits();
    // Whether the picture of that name is of a holder within the serving operator's departments.
    bool photoWithinLimits(const QString &photo);
    QString ServingUser() const { return servingUser_; }

    // The web log: the month file "ZWeb" + yymm + ".log" of the program folder and the last
    // 100 lines for the window.
    void WSMemo_Show(const QString &text);
    QStringList LogView() const { return logView_; }

    TWebSessions &Sessions() { return sessions_; }
    // The expiry sweep (every 5 s while listening).
    void Timer1Timer();
    // "Close All Connections": every session ends.
    void CloseAllSessions();

    TWebTranRing &Ring() { return ring_; }
    void InsertWebTran(const QString &device, const QString &date, const QString &time, const QString &location,
                       const QString &card, const QString &name, const QString &text, bool alarm);
    // The comm engine's device status; a change raises the flag the main page polls.
    void RefreshIconStatus(const QString &device, const QString &status);
    bool IconChanged() const { return iconChanged_; }

    // Counters for the window and the tests.
    int RequestsServed() const { return served_; }
    int RequestsDropped() const { return dropped_; }
    int OpenConnections() const { return listener_->OpenConnections(); }
    // Connections closed to make room for new ones or for being idle or slow.
    int ConnectionsEvicted() const { return listener_->ConnectionsEvicted(); }
    // Reply bytes made and not yet taken by the system, over all connections.
    qint64 UnsentBytes() const { return listener_->UnsentBytes(); }
    // Newcomers answered busy (or closed at once) because no connection could give way.
    int ConnectionsRefused() const;
    // The caps the server listens with (set from the settings as it starts listening).
    int MaxConnections() const;
    int MaxConnectionsPerAddress() const;
    // The whole reply a newcomer gets when the server is full.
    static QByteArray BusyReply();

Q_SIGNALS:
    void LogLine(const QString &line);
    void RequestDone();

private:
    // A reply as it goes out: its head (and body when made in memory), the file that follows
    // it read in pieces, and its tail.
    struct Reply {
        QByteArray Head;
        std::unique_ptr<TWebFileReply> File;
        std::unique_ptr<TWebStreamReply> Stream; // a page made as it is sent: the connection closes after it
        QByteArray Tail;
    };
    Reply buildReply(const QByteArray &request);
    TBoundedListener::Served serve(TBoundedListener::Peer &peer, const TListenerRequest &request, bool lineGiven);
    void told(TBoundedListener::Event event, const QString &line);
    // Inside a dispatch: true when the request must wait for the line (it is served again
    // as the line's job).
    bool waitForLine();
    // Inside a dispatch of a command that needs the line: the failure page when its line
    // went down before its turn (the command is not run), else empty.
    QByteArray lineDownPage(const QString &command, QString &kind);
    // A file of the web folder as the reply's body, read as it goes out; kind as
    // LoadHTMLFile sets it. False when it is refused or cannot be read.
    bool replyWithFile(const QString &path, QString &kind);
    // A file read byte for byte (photos, the camera picture) as the reply's body.
    bool replyWithRawFile(const QString &file);
    void logRefusal(int level, const QString &line, bool webLog = false);
    void flushRefusals(bool force);

    // Steps of the dispatcher.
    QString loginPage();
    QString userOfRequest() const;
    bool stillNotExpired(const QString &user, QString &page);
    // The rows of the live feed the operator being served may see; empty for all.
    std::function<bool(const TWebTranSlot &)> feedFilter();
    // Whether the user's web rights reach this command (refusals are logged).
    bool pageAllowed(const QString &user, const QString &command, const QString &argument);
    void logCommand(const QString &user, const QString &command);
    QByteArray dispatchGet(QString &kind);
    QByteArray dispatchPost(QString &kind);
    QByteArray staticFile(const QString &path, QString &kind);
    QByteArray formLogin();
    QByteArray appletLogin();
    // face: the login's way in as the login hold logs it.
    bool verifyIDPassword(const QString &face, const QString &user, const QString &hash, const QString &challenge, QString &level);
    QString rightsOf(const QString &level);
    // The session's rights read again from its operator's level (NoOperator: the operator
    // is no longer defined).
    enum class RightsRead { Read, NoOperator, Failed };
    RightsRead readRights(const QString &user);
    QByteArray zw1Page(QString &kind);
    QString GetRelatedCmdText(const QString &command) const;

    StationDb &db_;
    TBoundedListener *listener_ = nullptr;
    QTimer *timer1_ = nullptr;
    std::unique_ptr<TWebFileReply> replyFile_; // the file the request in hand is answered with
    std::unique_ptr<TWebStreamReply> replyStream_; // or the page made as it is sent
    bool lineWanted_ = false; // the request in hand asked for the line
    QString lineWantedBy_;    // the user whose request went to the line's queue last
    bool lineGiven_ = false;  // the request in hand runs as the line's job
    bool lineDown_ = false;   // its line went down before its turn: answered failed, not run
    QSet<QString> lineCommands_;
    QString servingAddress_; // the peer address of the request in hand
    qint64 refusalWindow_ = 0;
    int refusalLines_ = 0, refusalsDropped_ = 0;
    TWebParamTable params_;
    QString servingUser_; // the user of the request in hand, for its links
    TWebSessions sessions_;
    TWebTranRing ring_;
    bool iconChanged_ = false;
    bool defaultPassword_ = false; // the last login checked gave the right, but public, default password
    QHash<QString, TWebHandler> getCommands_, postCommands_;
    QStringList logView_;
    int served_ = 0, dropped_ = 0;
    int serving_ = 0; // requests in hand, one inside another's wait
};

#include "net/web/WebServer.h"

#include "net/web/FirstPage.h"
#include "net/web/JVWCipher.h"
#include "net/web/WebCamera.h"
#include "net/web/WebControl.h"

#include "net/web/WebFileReply.h"
#include "net/web/WebFramer.h"
#include "net/web/WebText.h"
#include "net/web/WebToken.h"

#include "comm/poll/LineJobs.h"
#include "core/Conversions.h"
#include "core/HostInfo.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/LoginGuard.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StreamCipher.h"
#include "core/TextScramblers.h"
#include "platform/Clock.h"
#include "platform/GuardedPath.h"
#include "platform/PrivateFile.h"
#include "platform/Query.h"

#include <utility>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <optional>

namespace webserver_detail {
// The HTTP framer as the listener's framer of a connection.
class Framer : public IRequestFramer {
public:
    Result Feed(const QByteArray &bytes, QList<TListenerRequest> &out) override
    {
        const TWebFramer::Result r = framer_.Feed(bytes);
        for (QByteArray &request : framer_.Take()) out.append({std::move(request), 0});
        return r == TWebFramer::Result::Ok ? Result::Ok : r == TWebFramer::Result::Dropped ? Result::Dropped : Result::Fatal;
    }
    qsizetype Pending() const override { return framer_.Pending(); }

private:
    TWebFramer framer_;
};

// The Content-Type header line of a reply of this kind; a page, text or feed says it is
// UTF-8 when its body is (what the station writes always is).
QByteArray contentType(const QString &kind, bool utf8)
{
    const QByteArray charset = utf8 ? QByteArrayLiteral("; charset=UTF-8") : QByteArray();
    if (kind == QLatin1String("TXT")) return QByteArrayLiteral("Content-Type: text/plain") + charset;
    if (kind == QLatin1String("JPG") || kind == QLatin1String("CLA")) return QByteArrayLiteral("Content-Type: image/jpg");
    if (kind == QLatin1String("GIF")) return QByteArrayLiteral("Content-Type: image/gif");
    if (kind == QLatin1String("BMP")) return QByteArrayLiteral("Content-Type: image/bmp");
    if (kind == QLatin1String("XML")) return QByteArrayLiteral("Content-Type: text/xml") + charset;
    return QByteArrayLiteral("Content-Type: text/html") + charset;
}

// The names of a folder's entries, kept while the folder's modification time stays the
// same, so a request finds its file without listing the folder again.
struct FolderListing {
    QDateTime Modified;
    qint64 ListedAt = 0; // wall-clock milliseconds
    QSet<QString> Exact, Links;
    QHash<QString, QString> ByLower; // the first entry (in listing order) of each lower-case name
    QHash<QString, QString> Joined;  // entries joined through the guard so far (empty: refused)
};

// The entry of folder whose name equals name in any letter case, joined through the guard;
// empty when there is none or the name is refused. link is set when the entry is a symbolic link.
QString caseInsensitiveEntry(const QString &folder, const QString &name, bool &link)
{
    if (name.isEmpty() || name.contains(QLatin1Char(':')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)) ||
        name.contains(QLatin1String("..")))
        return QString();
    const QFileInfo info(folder);
    if (!info.isDir()) return QString();
    const QDateTime modified = info.lastModified();
    static QMutex lock;
    static QHash<QString, FolderListing> listings;
    const QMutexLocker locked(&lock);
    auto it = listings.find(folder);
    // A folder's time moves in coarse steps (a clock tick of a few milliseconds): a listing
    // taken within a step of a change may miss a second change of that step, so it is
    // trusted only once it is well younger than the change.
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    if (it == listings.end() || it->Modified != modified || it->ListedAt - modified.toMSecsSinceEpoch() < 100) {
        if (listings.size() >= 256) listings.clear();
        FolderListing l;
        l.Modified = modified;
        l.ListedAt = wall;
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo &e : entries) {
            const QString entry = e.fileName();
            l.Exact.insert(entry);
            if (e.isSymLink()) l.Links.insert(entry);
            const QString lower = entry.toLower();
            if (!l.ByLower.contains(lower)) l.ByLower.insert(lower, entry);
        }
        it = listings.insert(folder, l);
    }
    const QString entry = it->Exact.contains(name) ? name : it->ByLower.value(name.toLower());
    if (entry.isEmpty()) return QString();
    if (it->Links.contains(entry)) link = true;
    auto joined = it->Joined.find(entry);
    if (joined == it->Joined.end()) joined = it->Joined.insert(entry, GuardedJoin(folder, entry));
    return joined.value();
}
} // namespace webserver_detail

QString ResolveWebFile(const QString &folder, const QString &path)
{
    if (folder.isEmpty() || path.isEmpty() || path.startsWith(QLatin1Char('/'))) return QString();
    QString current = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QStringList segments = path.split(QLatin1Char('/'));
    bool link = false;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString next = webserver_detail::caseInsensitiveEntry(current, segments.at(i), link);
        if (next.isEmpty()) return QString();
        current = i + 1 < segments.size() ? next + QLatin1Char('/') : next;
    }
    const QFileInfo info(current);
    if (!info.isFile()) return QString();
    // Through a link the whole path must still lie under the folder as the file system
    // resolves it; without one it cannot leave it.
    if (!link) return current;
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString real = info.canonicalFilePath();
    if (root.isEmpty() || !real.startsWith(root + QLatin1Char('/'))) return QString();
    return current;
}

QString LogSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

TWebServer::TWebServer(StationDb &db, QObject *parent) : QObject(parent), db_(db)
{
    listener_ = new TBoundedListener({.MaxConnections = DefaultMaxConnections,
                                      .MaxPerAddress = DefaultMaxConnectionsPerAddress,
                                      .MaxWaitingRequests = MaxWaitingRequests,
                                      .MaxWaitingBytes = MaxUnsentBytes,
                                      .MaxUnsentBytes = MaxUnsentBytes,
                                      .ReadBufferSize = 64 * 1024,
                                      .ReadChunk = 4096,
                                      .RequestTimeoutMs = RequestTimeoutMs,
                                      .IdleTimeoutMs = IdleTimeoutMs,
                                      .SweepMs = 250,
                                      // The dispatcher keeps the request in hand in the server.
                                      .OneAtATime = true,
                                      .LogName = "Web"},
                                     this);
    TBoundedListener::Serving &on = listener_->On;
    on.MakeFramer = [] { return std::make_unique<webserver_detail::Framer>(); };
    on.Dropped = [this](TBoundedListener::Peer &, IRequestFramer::Result) {
        ++dropped_;
        logRefusal(20, QStringLiteral("Web: unreadable request dropped"));
    };
    on.SocketError = [](TBoundedListener::Peer &, QAbstractSocket::SocketError code) {
        DText(999, QStringLiteral("Web.S socket error managed: (") + QString::number(int(code)) + QLatin1Char(')'));
    };
    on.Serve = [this](TBoundedListener::Peer &peer, const TListenerRequest &request, bool lineGiven) {
        return serve(peer, request, lineGiven);
    };
    on.LineJob = [this](std::function<void()> run, std::function<void()> down) {
        // The request keeps the authority it was accepted with: its session does not idle
        // while it waits nor while it runs (an upload that outlasts the idle time), and its
        // end counts as activity.
        const QString user = std::exchange(lineWantedBy_, QString());
        if (!Line) {
            if (run) run();
            return;
        }
        // The rights it was accepted with, read as it came: a right withdrawn while it waits
        // counts from the operator's next request on, not for this one.
        const QString rights = sessions_.GetWebAccessString(user);
        sessions_.HoldIdleClock(user);
        Line->Give(
            QStringLiteral("web command"),
            [this, user, rights, run = std::move(run)] {
                // Long work may be ended after the web server went (a station taken apart).
                const struct Held {
                    QPointer<TWebServer> server;
                    const QString &user;
                    ~Held()
                    {
                        if (server) server->sessions_.ReleaseIdleClock(user);
                    }
                } held{this, user};
                sessions_.SetWebAccessString(user, rights);
                if (run) run();
            },
            [this, user, down = std::move(down)] {
                sessions_.ReleaseIdleClock(user);
                if (down) down();
            },
            true);
    };
    on.Told = [this](TBoundedListener::Event event, const QString &line) { told(event, line); };
    on.Refusal = [] { return BusyReply(); };
    on.Sweeping = [this] {
        flushRefusals(false);
        // Login holds that ended meanwhile are written down even when no login follows.
        StationLoginGuard().Sweep();
    };
    timer1_ = new QTimer(this);
    timer1_->setInterval(5000);
    connect(timer1_, &QTimer::timeout, this, &TWebServer::Timer1Timer);
}

TWebServer::~TWebServer() = default;

bool TWebServer::WSControl(QChar c)
{
    try {
        if (c == QLatin1Char('S')) {
            if (!listener_->IsListening()) {
                listener_->SetConnectionLimits(IniCfg.WebServer.MaxConnections, IniCfg.WebServer.MaxConnectionsPerAddress);
                if (!listener_->Listen(QHostAddress::Any, quint16(IniCfg.WebServer.IPPort)))
                    throw std::runtime_error(listener_->Server()->errorString().toStdString());
                DText(10, QStringLiteral("WebStart.") + QString::number(TWebSessions::Capacity));
                logView_.append(InIntern(98, QStringLiteral("Ready.")));
                if (logView_.size() > LogViewLines) logView_.removeFirst();
                Q_EMIT LogLine(logView_.last());
                if (NetEdition && StationRole == QLatin1String("S") && Hooks.ServerMemo) Hooks.ServerMemo(QStringLiteral("Web Ready."));
                timer1_->start();
            }
        } else if (c == QLatin1Char('E')) {
            listener_->Close();
            timer1_->stop();
            flushRefusals(true);
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Web.Ctrl>") + ExceptionText(e));
        return false;
    }
}

QByteArray TWebServer::BusyReply()
{
    const QByteArray body = "<html><head><meta charset=\"UTF-8\"><title>Busy</title></head><body>The web server is busy. "
                            "Try again in a few seconds.</body></html>\r\n";
    return "HTTP/1.1 503 Service Unavailable\r\nRetry-After: " + QByteArray::number(BusyRetryAfterSec) +
           "\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

int TWebServer::MaxConnections() const { return listener_->Limits().MaxConnections; }
int TWebServer::MaxConnectionsPerAddress() const { return listener_->Limits().MaxPerAddress; }
int TWebServer::ConnectionsRefused() const { return listener_->ConnectionsRefused(); }

bool TWebServer::IsListening() const { return listener_->IsListening(); }
quint16 TWebServer::ListeningPort() const { return listener_->Port(); }

void TWebServer::flushRefusals(bool force)
{
    if (!force && TickCount() - refusalWindow_ < 1000) return;
    if (refusalsDropped_ > 0) {
        const QString line = QStringLiteral("Web: ") + QString::number(refusalsDropped_) + QStringLiteral(" more refused requests not logged");
        DText(10, line);
        WSMemo_Show(line);
    }
    refusalWindow_ = TickCount();
    refusalLines_ = 0;
    refusalsDropped_ = 0;
}

void TWebServer::logRefusal(int level, const QString &line, bool webLog)
{
    // A flood of refused requests leaves a few lines a second and a count of the rest.
    flushRefusals(false);
    if (refusalLines_ >= RefusalLinesPerSecond) {
        ++refusalsDropped_;
        return;
    }
    ++refusalLines_;
    if (webLog) WSMemo_Show(line);
    DText(level, line);
}

void TWebServer::told(TBoundedListener::Event event, const QString &line)
{
    using Event = TBoundedListener::Event;
    if (event == Event::Reentered) DText(99, QStringLiteral("WSvr.Reentrant"));
    else if (event == Event::Fault) DText(999, QStringLiteral("<W.ServerRead>") + line);
    // Connections closed for the cap or for slowness are written down, as a flood of them may
    // be; idle ones go quietly.
    else if (event != Event::Idle) logRefusal(20, line);
}

namespace webserver_detail {
// Whether the connection closes after this request's reply: HTTP/1.0, or a client that said so.
bool closesAfter(const QByteArray &request)
{
    const qsizetype eol = request.indexOf("\r\n");
    return request.left(eol).endsWith(" HTTP/1.0");
}
} // namespace webserver_detail

TBoundedListener::Served TWebServer::serve(TBoundedListener::Peer &peer, const TListenerRequest &request, bool lineGiven)
{
    // A request served inside the wait of one that runs as the line's job (a card download
    // from a command screen) finds that request's state as it left it when the wait goes on:
    // its form's fields, its user, its address and its line.
    struct Outer {
        TWebServer &s;
        const bool nested = s.serving_++ > 0;
        const QString address = nested ? s.servingAddress_ : QString(), user = nested ? s.servingUser_ : QString();
        const std::optional<TWebParamTable> params = nested ? std::optional<TWebParamTable>(s.params_) : std::nullopt;
        std::unique_ptr<TWebFileReply> file = nested ? std::move(s.replyFile_) : nullptr;
        std::unique_ptr<TWebStreamReply> stream = nested ? std::move(s.replyStream_) : nullptr;
        const bool wanted = s.lineWanted_, given = s.lineGiven_, down = s.lineDown_, defaultPassword = s.defaultPassword_;
        ~Outer()
        {
            --s.serving_;
            if (!nested) return;
            s.servingAddress_ = address;
            s.servingUser_ = user;
            s.params_ = *params;
            s.replyFile_ = std::move(file);
            s.replyStream_ = std::move(stream);
            s.lineWanted_ = wanted;
            s.lineGiven_ = given;
            s.lineDown_ = down;
            s.defaultPassword_ = defaultPassword;
        }
    };
    const Outer outer{*this};
    servingAddress_ = peer.Address();
    lineWanted_ = false;
    lineGiven_ = lineGiven;
    lineDown_ = lineGiven && listener_->LineWentDown();
    try {
        Reply reply = buildReply(request.Bytes);
        if (!lineWanted_) {
            // The requester may have gone while its request was served.
            if (!peer.Closed) {
                // A page made as it is sent has no length: its end is the connection's close.
                if (reply.Stream || webserver_detail::closesAfter(request.Bytes)) {
                    listener_->CloseAfterReply(peer);
                    const qsizetype head = reply.Head.indexOf("\r\n\r\n");
                    if (head > 0) reply.Head.insert(head + 2, "Connection: close\r\n");
                }
                // One reply, written as one buffer as far as the socket takes it.
                std::vector<std::unique_ptr<IReplyPart>> parts;
                parts.push_back(std::make_unique<TBytesPart>(reply.Head));
                if (reply.File) parts.push_back(std::move(reply.File));
                if (reply.Stream) {
                    reply.Stream->SetWaker(listener_->Waker(peer));
                    parts.push_back(std::move(reply.Stream));
                }
                parts.push_back(std::make_unique<TBytesPart>(reply.Tail));
                listener_->Send(peer, std::move(parts));
            }
            ++served_;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<W.ServerRead>") + ExceptionText(e));
    }
    servingAddress_.clear();
    lineGiven_ = false;
    lineDown_ = false;
    if (lineWanted_) {
        // A door command: it goes as a job on the line, in its turn.
        lineWanted_ = false;
        return TBoundedListener::Served::WantsLine;
    }
    Q_EMIT RequestDone();
    return TBoundedListener::Served::Answered;
}

bool TWebServer::waitForLine()
{
    if (lineGiven_ || !Line) return false;
    lineWanted_ = true;
    lineWantedBy_ = servingUser_;
    return true;
}

QByteArray TWebServer::lineDownPage(const QString &command, QString &kind)
{
    DText(10, QStringLiteral("Web: the line went down before the ") + command + QStringLiteral(" of ") + servingAddress_ +
                  QStringLiteral(" had its turn; answered failed"));
    kind = QStringLiteral("HTM");
    return HTML_Message(InIntern(581, QStringLiteral("Failed to execute.")), QLatin1Char('M')).toUtf8();
}

QString TWebServer::EditionCaption() const { return NetEdition ? QStringLiteral("QuiVas") : QStringLiteral("Zarv.Win"); }

QString TWebServer::webFolder() const
{
    return IniCfg.Folders.WEB.isEmpty() ? QDir::currentPath() + QLatin1Char('/') : IniCfg.Folders.WEB;
}

TOperatorLimits TWebServer::ServingLimits() { return OperatorLimits(db_, servingUser_); }

std::function<bool(const TWebTranSlot &)> TWebServer::feedFilter()
{
    const auto within = LimitsRowFilter(db_, ServingLimits());
    if (!within) return {};
    return [within](const TWebTranSlot &t) { return within(t.Device, t.Card); };
}

QString TWebServer::GetRNCode(const QString &name) const { return name + QLatin1Char('?') + WebEncrypt(sessions_.LinkText(servingUser_)); }

QString TWebServer::HTML_Message(const QString &message, QChar mode)
{
    const bool chinese = LangIDs.LanguageID == 1 || LangIDs.LanguageID == 2;
    return QStringLiteral("<html><Title>") + EditionCaption() + QStringLiteral(" Web Client</title><head>") +
           (Hooks.GetSecurityCheck ? Hooks.GetSecurityCheck(*this) : QString()) + QStringLiteral("</head><body onload=\"startTime()\">") +
           CharsetMetaTag() + QStringLiteral("<Img src=title2.jpg>") + QStringLiteral("<a href=\"javascript:history.back()\"><Img src=") +
           (chinese ? QStringLiteral("btn_back_gb.jpg") : QStringLiteral("back1.jpg")) + QStringLiteral("></a>") + QStringLiteral("<a href=") +
           GetRNCode(mode == QLatin1Char('M') ? QStringLiteral("main") : QStringLiteral("login")) + QStringLiteral("><Img src=home1.jpg></a>") +
           QStringLiteral("<br>") + message + QStringLiteral("</body></html>");
}

bool TWebServer::LoadHTMLFile(const QString &path, QString &kind, QByteArray &body)
{
    const QString file = ResolveWebFile(webFolder(), path);
    const TWebFileReply::Lines lines = TWebFileReply::LinesOf(file, kind);
    if (file.isEmpty()) {
        kind = QStringLiteral("HTM");
        return false;
    }
    // The body is replaced only once the whole file was read.
    TWebFileReply reply;
    QString error;
    if (!reply.Open(file, lines, MaxFileBytes, error) || !reply.ReadAll(body)) {
        TryErrLog(QStringLiteral("LoadHTML:") + (error.isEmpty() ? QStringLiteral("read short") : error) + QStringLiteral(" fname=") + file);
        return false;
    }
    return true;
}

bool TWebServer::replyWithFile(const QString &path, QString &kind)
{
    const QString file = ResolveWebFile(webFolder(), path);
    const TWebFileReply::Lines lines = TWebFileReply::LinesOf(file, kind);
    if (file.isEmpty()) {
        kind = QStringLiteral("HTM");
        return false;
    }
    auto reply = std::make_unique<TWebFileReply>();
    QString error;
    if (!reply->Open(file, lines, MaxFileBytes, error)) {
        TryErrLog(QStringLiteral("LoadHTML:") + error + QStringLiteral(" fname=") + file);
        kind = QStringLiteral("HTM");
        return false;
    }
    replyFile_ = std::move(reply);
    return true;
}

bool TWebServer::replyWithRawFile(const QString &file)
{
    auto reply = std::make_unique<TWebFileReply>();
    QString error;
    if (!reply->Open(file, TWebFileReply::Lines::Bytes, MaxFileBytes, error)) return false;
    replyFile_ = std::move(reply);
    return true;
}

bool TWebServer::LoadClassFile(const QString &name, QByteArray &body)
{
    try {
        const int lang = LangIDs.LanguageID;
        const QString stored = lang == 3 ? QStringLiteral("_$JJM$_") : (lang == 1 || lang == 2) ? QStringLiteral("_$JJG$_") : QStringLiteral("_$JJJ$_");
        const QString file = ResolveWebFile(webFolder(), stored);
        if (file.isEmpty()) throw std::runtime_error("no class file");
        QFile f(file);
        if (f.size() > MaxFileBytes || !f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the class file");
        // Deciphered in memory with the station's file cipher: no work file is left behind.
        body = StreamCipherBytes(f.readAll(), FileCipherKey, false);
        return true;
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("LoadClass:") + ExceptionText(e) + QStringLiteral(" fname=") + name);
        return false;
    }
}

void TWebServer::WSMemo_Show(const QString &line)
{
    const QString text = LogSafe(line);
    try {
        const QDateTime now = Now();
        const QString viewLine = now.toString(YmdDates ? QStringLiteral("MM/dd") : QStringLiteral("dd/MM")) + QLatin1Char(' ') +
                                 now.toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ') + text;
        logView_.append(viewLine);
        while (logView_.size() > LogViewLines) logView_.removeFirst();
        Q_EMIT LogLine(viewLine);
        QFile f(ExeDir + QStringLiteral("ZWeb") + now.toString(QStringLiteral("yyMM")) + QStringLiteral(".log"));
        // The web log names operators and what they did: this user's alone.
        if (!OpenPrivateFile(f, QIODevice::WriteOnly | QIODevice::Append)) throw std::runtime_error(f.errorString().toStdString());
        const QByteArray line = (now.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) + text + QStringLiteral("\r\n")).toUtf8();
        if (f.write(line) != line.size()) throw std::runtime_error(f.errorString().toStdString());
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("WSMemo:") + ExceptionText(e));
    }
}

void TWebServer::Timer1Timer()
{
    timer1_->stop();
    const int limit = qMin(IniCfg.WebServer.WebExpiredSec, 300);
    for (const QString &u : sessions_.Sweep(limit)) DText(10, QStringLiteral("Web user removed: ") + u);
    if (listener_->IsListening()) timer1_->start();
}

void TWebServer::CloseAllSessions()
{
    sessions_.CloseAll();
    DText(999, QStringLiteral("<WebSvr> All connections closed by system user."));
}

void TWebServer::InsertWebTran(const QString &device, const QString &date, const QString &time, const QString &location,
                               const QString &card, const QString &name, const QString &text, bool alarm)
{
    ring_.InsertWebTran({device, date, time, location, card, name, text, alarm});
}

void TWebServer::RefreshIconStatus(const QString &device, const QString &status)
{
    try {
        if (Hooks.RefreshIconStatus && Hooks.RefreshIconStatus(device, status)) iconChanged_ = true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Web.RefIC>") + ExceptionText(e));
    }
}

QString TWebServer::GetTranText(const QString &code)
{
    if (code.isEmpty()) return QString();
    if (IntlMode) return GetTranStr(code.at(0));
    Query2.DatabaseName = db_.Query1.DatabaseName;
    const QString column = DBType == QLatin1String("S") ? QStringLiteral("Trans_Code") : QStringLiteral("\"trans code\"");
    if (db_.RunSQL(Query2, QStringLiteral("select * from trcode where ") + column + QStringLiteral(" = :c"), {{QStringLiteral("c"), code}}, true))
        return Query2.FieldByName(QStringLiteral("Description")).AsString();
    return code;
}

QString TWebServer::GetRelatedCmdText(const QString &command) const
{
    static const QHash<QString, int> texts{{QStringLiteral("RDRLIST"), 856}, {QStringLiteral("PHOTOLIST"), 857},
                                           {QStringLiteral("ACCLIST"), 858}, {QStringLiteral("TZLIST"), 859},
                                           {QStringLiteral("TMLIST"), 860},  {QStringLiteral("MAIN"), 861},
                                           {QStringLiteral("OLTRAN1"), 862}, {QStringLiteral("TRANLIST1"), 66},
                                           {QStringLiteral("ATTEND"), 741},  {QStringLiteral("LOGOUT1"), 6}};
    if (command.startsWith(QLatin1String("CARDLIST")) && command.size() == 9 && QStringLiteral("123").contains(command.at(8)))
        return GetIText(855) + command.at(8);
    const auto it = texts.find(command);
    return it == texts.end() ? command : GetIText(it.value());
}

void TWebServer::logCommand(const QString &user, const QString &command)
{
    WSMemo_Show(QLatin1Char('[') + user + QStringLiteral("] ") + (IntlMode ? GetRelatedCmdText(command) : command));
}

QString TWebServer::userOfRequest() const
{
    try {
        return params_.Count >= 1 ? sessions_.UserOfLinkText(params_.At(1).Extra) : QString();
    } catch (const std::exception &) {
        return QString();
    }
}

bool TWebServer::stillNotExpired(const QString &user, QString &page)
{
    page.clear();
    try {
        TWebSessions::State state = sessions_.Check(user, qMin(IniCfg.WebServer.WebExpiredSec, 300));
        // A request accepted into the line's queue runs in its turn with the rights it was
        // accepted with.
        if (state == TWebSessions::State::Alive && lineGiven_) return true;
        if (state == TWebSessions::State::Alive) {
            // The operator's rights as they stand now: a right withdrawn or a level changed
            // counts from this request on, and an operator no longer there has no session.
            switch (readRights(user)) {
            case RightsRead::Read: return true;
            case RightsRead::Failed:
                page = HTML_Message(InIntern(581, QStringLiteral("Failed to execute.")), QLatin1Char('L'));
                return false;
            case RightsRead::NoOperator:
                WSMemo_Show(QLatin1Char('[') + user + QStringLiteral("] operator no longer defined, session ended"));
                state = TWebSessions::State::None;
                break;
            }
        }
        const QString code = state == TWebSessions::State::Expired ? QStringLiteral("1") : QStringLiteral("2");
        const QString line = QLatin1Char('[') + user + QStringLiteral("] ") + InIntern(851, QStringLiteral("Expired")) + QStringLiteral(" (") + code + QLatin1Char(')');
        // A request without a session is a refusal, which may come by the thousand.
        if (state == TWebSessions::State::None) logRefusal(10, line, true);
        else WSMemo_Show(line);
        if (sessions_.DeleteFromWebUser(user)) DText(10, QStringLiteral("Web user removed: ") + user);
        page = HTML_Message(InIntern(851, QStringLiteral("Session Expired ! (Code ") + code + QLatin1Char(')')), QLatin1Char('L'));
    } catch (const std::exception &e) {
        // A check that fails lets nobody in.
        DText(999, QStringLiteral("<StillNotExp>") + ExceptionText(e));
    }
    return false;
}

QString TWebServer::loginPage()
{
    const QString challenge = sessions_.NewChallenge(servingAddress_);
    if (Hooks.FirstPage) return Hooks.FirstPage(*this, challenge);
    // The plain login form: the browser sends MD5(MD5(password) + challenge), never the password.
    return QStringLiteral("<html><head><title>") + EditionCaption() + QStringLiteral(" Web Client</title>") + CharsetMetaTag() +
           LoginHashScript() +
           QStringLiteral("</head><body onload=\"document.forms[0].us.focus()\">"
                          "<Img src=title2.jpg><form method=\"post\" action=\"login\" onsubmit=\"return zwHash(this)\">"
                          "Username: <input type=\"text\" name=\"us\" size=20> Password: <input type=\"password\" id=\"pw\" size=20>"
                          "<input type=\"hidden\" name=\"phash\" value=\"abc\"><input type=\"hidden\" name=\"hts\" value=\"") +
           challenge + QStringLiteral("\"><input type=\"submit\" value=\"Login\"></form>") + LoginScriptMissingNote() + QStringLiteral("</body></html>");
}

QByteArray TWebServer::zw1Page(QString &kind)
{
    replyWithFile(QStringLiteral("zw1.htm"), kind);
    return QByteArray();
}

QByteArray TWebServer::staticFile(const QString &path, QString &kind)
{
    const QString decoded = DecodePercentHex(path);
    if (decoded.startsWith(QLatin1String("PHOTO/"), Qt::CaseInsensitive)) {
        const QString file = ResolveWebFile(HolderPhotoFolder(), decoded.mid(6));
        DText(20, QStringLiteral("p=") + LogSafe(file.isEmpty() ? decoded : file));
        if (file.isEmpty()) return QByteArray();
        // A photo is served byte for byte, read as it goes out.
        const QString ext = QFileInfo(file).suffix().toUpper();
        if (replyWithRawFile(file) && (ext == QLatin1String("JPG") || ext == QLatin1String("GIF") || ext == QLatin1String("BMP"))) kind = ext;
        return QByteArray();
    }
    replyWithFile(decoded, kind);
    return QByteArray();
}

QByteArray TWebServer::dispatchGet(QString &kind)
{
    QString path = params_.At(1).Value;
    if (!path.contains(QLatin1String("_["))) path = path.toUpper();
    QByteArray body;
    if (path == QLatin1String("FAVICON.ICO")) {
        replyWithFile(path, kind);
        kind = QStringLiteral("ICO");
        return body;
    }
    if (path.isEmpty() || path == QLatin1String("LOGIN")) return loginPage().toUtf8();
    kind = QStringLiteral("HTM");
    const QString user = userOfRequest();
    servingUser_ = user;
    QString page;
    if (path == QLatin1String("1.JPG")) {
        if (!stillNotExpired(user, page)) return page.toUtf8();
        sessions_.RefreshWebUserDT(user);
        // The camera's picture "1.jpg" in the program folder, taken as it is asked for.
        StationWebCamera().SnapShot();
        kind = QStringLiteral("JPG");
        replyWithRawFile(ExeDir + QStringLiteral("1.jpg"));
        return body;
    }
    if (path == QLatin1String("APPLETEXAMPLE.CLASS") || path == QLatin1String("LGG1.CLASS")) {
        kind = QStringLiteral("CLA");
        LoadClassFile(path, body);
        return body;
    }
    if (path == QLatin1String("LIVEM.XML")) {
        DText(30, QStringLiteral("livem.id = ") + user);
        if (!stillNotExpired(user, page)) return QByteArrayLiteral("_");
        kind = QStringLiteral("XML");
        const bool changed = iconChanged_;
        iconChanged_ = false;
        return changed ? QByteArrayLiteral("#") : QByteArrayLiteral("*");
    }
    if (path == QLatin1String("LIVE.XML")) {
        if (!stillNotExpired(user, page)) return QByteArrayLiteral("_");
        kind = QStringLiteral("XML");
        return QByteArrayLiteral("*");
    }
    if (path == QLatin1String("DATA.XML")) {
        if (!stillNotExpired(user, page)) return page.toUtf8();
        if (!pageAllowed(user, path, QString())) return WebNoRightPage(*this);
        sessions_.RefreshWebUserDT(user);
        kind = QStringLiteral("XML");
        return ring_.GetXMLData(feedFilter()).toUtf8();
    }
    const QString upper = path.toUpper();
    // A holder's picture is his data: served within a session whose operator may see the
    // holders' photos, and only of a holder in his departments. The file served is named by
    // the decoded path, so the decoded path is what is judged: "photo%2F" is "photo/".
    const QString decoded = DecodePercentHex(path);
    if (decoded.startsWith(QLatin1String("PHOTO/"), Qt::CaseInsensitive) &&
        (!stillNotExpired(user, page) || !pageAllowed(user, QStringLiteral("PHOTOLIST"), QString()) || !photoWithinLimits(decoded.mid(6))))
        return QByteArray();
    if (upper.contains(QLatin1String(".JS")) || upper.contains(QLatin1String(".BMP")) || upper.contains(QLatin1String(".GIF")) ||
        upper.contains(QLatin1String(".JPG")))
        return staticFile(path, kind);

    if (!stillNotExpired(user, page)) return page.toUtf8();
    QString command = path, argument;
    const qsizetype open = path.indexOf(QLatin1String("_["));
    const qsizetype close = open < 0 ? -1 : path.indexOf(QLatin1String("]_"), open + 2);
    if (open >= 0 && close >= 0) {
        argument = path.mid(open + 2, close - open - 2);
        command = path.mid(close + 2, 5);
    }
    // A command for the controllers is served as a job on the line, in its turn. One its
    // operator may not give is refused as it comes, not after its wait; once accepted it
    // runs in its turn with the rights it was accepted with.
    const auto it = getCommands_.find(command);
    const bool handled = it != getCommands_.end() && it.value();
    if (lineCommands_.contains(command)) {
        if (!lineGiven_ && handled && !pageAllowed(user, command, argument)) return WebNoRightPage(*this);
        if (lineDown_) return lineDownPage(command, kind);
        if (waitForLine()) return QByteArray();
    }
    sessions_.RefreshWebUserDT(user);
    logCommand(user, command);
    kind = QStringLiteral("HTM");
    if (command == QLatin1String("LOGOUT1")) {
        if (sessions_.DeleteFromWebUser(user)) DText(10, QStringLiteral("Web user removed: ") + user);
        servingUser_.clear();
        return loginPage().toUtf8();
    }
    if (command == QLatin1String("MAIN") && Hooks.GetMain) return Hooks.GetMain(*this, user).toUtf8();
    if (handled) {
        if (!lineGiven_ && !pageAllowed(user, command, argument)) return WebNoRightPage(*this);
        TWebRequestContext context{*this, user, command, argument};
        return it.value()(context, kind);
    }
    return zw1Page(kind);
}

QByteArray TWebServer::dispatchPost(QString &kind)
{
    const QString command = params_.At(1).Value.toUpper();
    if (command.isEmpty()) return QByteArray();
    if (command == QLatin1String("LOGIN")) return formLogin();
    if (command == QLatin1String("JVLG")) return appletLogin();
    const QString user = userOfRequest();
    servingUser_ = user;
    QString page;
    if (!stillNotExpired(user, page)) return page.toUtf8();
    const auto it = postCommands_.find(command);
    const bool handled = it != postCommands_.end() && it.value();
    // Refused as it comes, not after its wait; once accepted it runs with the rights it was
    // accepted with.
    if (lineCommands_.contains(command)) {
        if (!lineGiven_ && handled && !pageAllowed(user, command, QString())) return WebNoRightPage(*this);
        if (lineDown_) return lineDownPage(command, kind);
        if (waitForLine()) return QByteArray();
    }
    sessions_.RefreshWebUserDT(user);
    logCommand(user, command);
    if (!handled) return QByteArray();
    if (!lineGiven_ && !pageAllowed(user, command, QString())) return WebNoRightPage(*this);
    TWebRequestContext context{*this, user, command, QString()};
    return it.value()(context, kind);
}

bool TWebServer::photoWithinLimits(const QString &photo)
{
    const TOperatorLimits limits = ServingLimits();
    if (limits.AllDepartments) return true;
    QVariantMap params{{QStringLiteral("p"), photo.trimmed().toUpper()}};
    TQuery q(db_.Query1.DatabaseName);
    return db_.RunSQL(q, QStringLiteral("select 1 from cards where upper(spare1)=:p and ") + LimitCondition(QStringLiteral("user1"), limits.Departments, params, QStringLiteral("dpt")),
                      params, true);
}

bool TWebServer::pageAllowed(const QString &user, const QString &command, const QString &argument)
{
    if (WebPageAllowed(sessions_.GetWebAccessString(user), command, argument)) return true;
    // A link the user's pages never offered him, or a command without a right: written down,
    // as a flood of them may be.
    logRefusal(10, QLatin1Char('[') + user + QStringLiteral("] no right for ") + LogSafe(command), true);
    return false;
}

bool TWebServer::verifyIDPassword(const QString &face, const QString &user, const QString &hash, const QString &challenge, QString &level)
{
    try {
        defaultPassword_ = false;
        // A challenge counts once, and only while it is fresh: a captured login cannot be replayed.
        const bool fresh = sessions_.TakeChallenge(challenge);
        // While the operator or the address is held for wrong logins, nothing is checked.
        if (StationLoginGuard().Held(user, servingAddress_)) {
            logRefusal(10, QStringLiteral("Web: login of ") + LogSafe(user) + QStringLiteral(" from ") + servingAddress_ + QStringLiteral(" held"));
            return false;
        }
        const auto failed = [&] {
            StationLoginGuard().Failed(face, user, servingAddress_);
            return false;
        };
        if (!fresh) {
            DText(10, QStringLiteral("Web: login challenge not valid"));
            return failed();
        }
        Query1.DatabaseName = db_.Query1.DatabaseName;
        if (!db_.RunSQL(Query1, QStringLiteral("select * from sysopr where userid=:u"), {{QStringLiteral("u"), user}}, true)) {
            DText(10, QStringLiteral("Web: user not found: ") + LogSafe(user));
            return failed();
        }
        Query1.First();
        QString stored = Query1.FieldByName(QStringLiteral("Password")).AsString();
        // The SQL database keeps operator passwords encoded (as the station's own login reads them).
        if (DBType == QLatin1String("S")) stored = DecID(stored);
        const QString expected = Md5Lower(Md5Lower(stored) + challenge);
        if (expected.isEmpty() || hash.toUpper() != expected.toUpper()) {
            DText(10, QStringLiteral("Web: invalid pw"));
            return failed();
        }
        // The installation's default password is written in the manual: it opens no web session.
        if (stored.compare(QLatin1String(DefaultOperatorPassword), Qt::CaseInsensitive) == 0) {
            DText(10, QStringLiteral("Web: ") + user + QStringLiteral(" refused: the password is still the installation default"));
            defaultPassword_ = true;
            return failed();
        }
        level = Query1.FieldByName(QStringLiteral("Priority_Lvl")).AsString().trimmed();
        StationLoginGuard().Passed(user);
        return true;
    } catch (const std::exception &e) {
        // A station fault is no wrong password.
        DText(999, QStringLiteral("<VerifyID...>") + ExceptionText(e));
        return false;
    }
}

namespace {
// The web rights of a priority level (the single station's "All" has every one); a
// statement that fails throws.
QString webRightsOfLevel(TQuery &q, const QString &level)
{
    if (StdEdition && level == QLatin1String("All")) return QString(19, QLatin1Char('Y'));
    q.Close();
    q.SetSQL(QStringLiteral("select optionlist from webacc where tag_name=:t"));
    q.SetParams({{QStringLiteral("t"), level}});
    q.Open();
    return q.RecordCount() > 0 ? q.Fields(0).AsString().trimmed() : QString();
}
}

TWebServer::RightsRead TWebServer::readRights(const QString &user)
{
    try {
        TQuery q(db_.Query1.DatabaseName);
        q.SetSQL(QStringLiteral("select Priority_Lvl from sysopr where upper(userid)=:u"));
        q.SetParams({{QStringLiteral("u"), user.toUpper()}});
        q.Open();
        if (q.RecordCount() == 0) return RightsRead::NoOperator;
        const QString level = q.Fields(0).AsString().trimmed();
        sessions_.SetWebAccessString(user, webRightsOfLevel(q, level));
        return RightsRead::Read;
    } catch (const std::exception &e) {
        // A station fault lets nobody in, and ends no session.
        DText(999, QStringLiteral("<Web.Rights>") + ExceptionText(e));
        return RightsRead::Failed;
    }
}

QString TWebServer::rightsOf(const QString &level)
{
    try {
        TQuery q(db_.Query1.DatabaseName);
        return webRightsOfLevel(q, level);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ManageThisUser>") + ExceptionText(e));
    }
    return StdEdition && level == QLatin1String("All") ? QString(19, QLatin1Char('Y')) : QString();
}

QByteArray TWebServer::formLogin()
{
    QString us, phash, hts, extra;
    GetValue(params_, QStringLiteral("us"), us, extra, true);
    GetValue(params_, QStringLiteral("phash"), phash, extra, true);
    GetValue(params_, QStringLiteral("hts"), hts, extra, true);
    QString level;
    if (!verifyIDPassword(QStringLiteral("web"), us, phash, hts, level))
        return HTML_Message(defaultPassword_ ? DefaultPasswordRefusal : InIntern(655, QStringLiteral("Invalid Username/Password")) + QStringLiteral(" !"),
                            QLatin1Char('L')).toUtf8();
    const QString cap = QString::number(TWebSessions::Capacity);
    DText(10, QStringLiteral("User: ") + QString::number(sessions_.Count()) + QStringLiteral(" of ") + cap);
    if (sessions_.Count() >= TWebSessions::Capacity)
        return HTML_Message(InIntern(854, QStringLiteral("Web access limit reached")) + QStringLiteral(" : ") + cap + QStringLiteral("<br>"), QLatin1Char('L')).toUtf8();
    if (sessions_.ManageThisUser(us, rightsOf(level)) != 1)
        return HTML_Message(InIntern(853, QStringLiteral("You have logged on other session")) + QLatin1Char('.'), QLatin1Char('L')).toUtf8();
    const QString count = QString::number(sessions_.Count());
    WSMemo_Show(QLatin1Char('[') + us + QStringLiteral("] ") + InIntern(852, QStringLiteral("Login : User Count")) + QLatin1Char('=') + count);
    DText(10, QLatin1Char('[') + us + QStringLiteral("] Login: ") + count + QStringLiteral(" of ") + cap);
    // The main page's links carry the new session's token.
    servingUser_ = us.toUpper();
    QString kind;
    if (Hooks.GetMain) return Hooks.GetMain(*this, servingUser_).toUtf8();
    return zw1Page(kind);
}

QByteArray TWebServer::appletLogin()
{
    QString name, hash, hts, extra;
    GetValue(params_, QStringLiteral("Username"), name, extra, true);
    GetValue(params_, QStringLiteral("password"), hash, extra, true);
    GetValue(params_, QStringLiteral("hts"), hts, extra, true);
    const QString user = JVWDecrypt(name);
    const QString plainHash = JVWDecrypt(hash);
    QString level;
    const QString cap = QString::number(TWebSessions::Capacity);
    // An unreadable name is checked as an operator nobody has: a wrong login of its address.
    if (!verifyIDPassword(QStringLiteral("applet"), user, plainHash, hts, level))
        return defaultPassword_ ? (QStringLiteral("<html><body>*") + DefaultPasswordRefusal + QStringLiteral("#</body></html>")).toUtf8()
                                : QByteArrayLiteral("<html><body>*Invalid Username/Password.#</body></html>");
    if (sessions_.Count() >= TWebSessions::Capacity)
        return (QStringLiteral("<html><body>*Web access limit reached : ") + cap + QStringLiteral("#</body></html>")).toUtf8();
    if (sessions_.ManageThisUser(user, rightsOf(level)) != 1) return QByteArrayLiteral("<html><body>*You have logged on other session#</body></html>");
    WSMemo_Show(QLatin1Char('[') + user + QStringLiteral("] ") + InIntern(852, QStringLiteral("Login : User Count")) + QLatin1Char('=') +
                QString::number(sessions_.Count()));
    servingUser_ = user.toUpper();
    // The station's own IPv4 address for the applet's main page link.
    QString address = StationIPAddress(QString());
    if (IniCfg.WebServer.IPPort != 80) address += QLatin1Char(':') + QString::number(IniCfg.WebServer.IPPort);
    return (QStringLiteral("<html><body>*http://") + address + QLatin1Char('/') + GetRNCode(QStringLiteral("MAIN")) + QStringLiteral("#</body></html>")).toUtf8();
}

TWebServer::Reply TWebServer::buildReply(const QByteArray &request)
{
    Reply reply;
    replyFile_.reset();
    replyStream_.reset();
    try {
        servingUser_.clear();
        QString kind;
        QByteArray body;
        // A request is UTF-8, as every page and form the station sends is; its percent escapes
        // are bytes that its arguments decode (WebArgumentText).
        if (GetParams(QString::fromUtf8(request), params_, WebDecrypt))
            body = params_.At(1).Name == QLatin1String("__GET") ? dispatchGet(kind) : dispatchPost(kind);
        // A file or a page made as it is sent answers with nothing before it in the body.
        if (replyFile_ && !body.isEmpty()) replyFile_.reset();
        if (replyStream_ && (replyFile_ || !body.isEmpty())) replyStream_.reset();
        const qint64 fileBytes = replyFile_ ? replyFile_->Size() : 0;
        if (kind != QLatin1String("CLA")) reply.Tail = "\r\n";
        reply.Head = "HTTP/1.1 200 OK\r\nCache-Control: no-cache, must-revalidate\r\nExpires: Mon, 26 Jul 1997 05:00:00 GMT\r\n";
        reply.Head += webserver_detail::contentType(replyStream_ ? QStringLiteral("HTM") : kind, replyFile_ ? replyFile_->Utf8() : true) + "\r\n";
        if (!replyStream_) reply.Head += "Content-Length: " + QByteArray::number(body.size() + fileBytes + reply.Tail.size()) + "\r\n";
        reply.Head += "\r\n" + body;
        reply.File = std::move(replyFile_);
        reply.Stream = std::move(replyStream_);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ProcessWeb>") + ExceptionText(e));
        reply = Reply();
    }
    replyFile_.reset();
    replyStream_.reset();
    servingUser_.clear();
    return reply;
}

QByteArray TWebServer::ProcessWebRequest(const QByteArray &request)
{
    Reply reply = buildReply(request);
    QByteArray body;
    // A file changed while it was read, or a page could not be made to its end.
    if ((reply.File && !reply.File->ReadAll(body)) || (reply.Stream && !reply.Stream->ReadAll(body))) {
        DText(999, reply.File ? QStringLiteral("<ProcessWeb>a file changed while it was read") : QStringLiteral("<ProcessWeb>a page could not be made to its end"));
        return QByteArray();
    }
    return reply.Head + body + reply.Tail;
}

const QStringList &TWebServer::KnownGetCommands()
{
    static const QStringList list = [] {
        QStringList l{QStringLiteral("OLTRAN1"), QStringLiteral("LOGOUT1"), QStringLiteral("CAM1"), QStringLiteral("CX01"),
                      QStringLiteral("CX02"), QStringLiteral("RX02"), QStringLiteral("RNPAG"), QStringLiteral("RPPAG"),
                      QStringLiteral("RFPAG"), QStringLiteral("RLPAG"), QStringLiteral("CNPAG"), QStringLiteral("CPPAG"),
                      QStringLiteral("CFPAG"), QStringLiteral("CLPAG"), QStringLiteral("CARDLIST1"), QStringLiteral("CARDLIST2"),
                      QStringLiteral("CARDLIST3"), QStringLiteral("RDRLIST"), QStringLiteral("PHOTOLIST"), QStringLiteral("NXPAG"),
                      QStringLiteral("PRPAG"), QStringLiteral("FRPAG"), QStringLiteral("LSPAG"), QStringLiteral("AX01"),
                      QStringLiteral("AX02"), QStringLiteral("ACCLIST"), QStringLiteral("TZLIST"), QStringLiteral("TMLIST"),
                      QStringLiteral("DPTLIST"), QStringLiteral("POSLIST"), QStringLiteral("HOLLIST"), QStringLiteral("FACCLIST"),
                      QStringLiteral("FZLIST"), QStringLiteral("PULDR"), QStringLiteral("SPARAM"), QStringLiteral("SCSIGNAL"),
                      QStringLiteral("INSCRD"), QStringLiteral("DELCRD"), QStringLiteral("VERCRD"), QStringLiteral("DASHBRD"),
                      QStringLiteral("ACCREP"), QStringLiteral("TMSREP"), QStringLiteral("TMSRP2"), QStringLiteral("QVHLP"),
                      QStringLiteral("QVABT"), QStringLiteral("MAIN")};
        for (int i = 1; i <= 13; ++i) l << QStringLiteral("WX%1").arg(i, 3, 10, QLatin1Char('0'));
        return l;
    }();
    return list;
}

const QStringList &TWebServer::KnownPostCommands()
{
    static const QStringList list = [] {
        QStringList l{QStringLiteral("TRANLIST1"), QStringLiteral("ATTEND"), QStringLiteral("ATTND2"), QStringLiteral("UPDCARD"),
                      QStringLiteral("SRHCARD"), QStringLiteral("UPDCTRL"), QStringLiteral("SRHCTRL")};
        for (const char *t : {"AC", "TZ", "TM", "DP", "PS", "HL", "FA", "FZ"})
            l << QStringLiteral("UPD") + QLatin1String(t) << QStringLiteral("SRH") + QLatin1String(t);
        for (int i = 1; i <= 5; ++i) l << QStringLiteral("WC%1").arg(i, 3, 10, QLatin1Char('0'));
        return l;
    }();
    return list;
}

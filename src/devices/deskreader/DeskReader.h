#pragma once
// The desk MIFARE reader (UX787) on the station's serial line: its request frames
// (0xD0, command, data, check, CR), its replies, the duplicate-card list it keeps and the
// station's copy of that list, and the poll step that hands a presented card to the card
// holder dialog.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class StationDb;

// Low 8 bits of the sum of the data bytes as two upper-case hex digits.
QString DeskCSum(const QByteArray &data);
// 0xD0, command, data, its check (none without data), CR. The check is taken over
// checkOver when given: the list request GD carries "01" checked as "010".
QByteArray DeskReaderFrame(const QByteArray &command, const QByteArray &data = {}, const QByteArray &checkOver = {});
// The list request: 0xD0, "GD0191", CR.
QByteArray DeskListRequest();

// One 20-character duplicate entry.
struct TDupEntry {
    QString FullID;   // 1-8
    QString Card;     // 9-14
    QString Reserved; // 15-18
    QString ANo;      // 19-20
    QString Text() const { return FullID + Card + Reserved + ANo; }
    static TDupEntry FromText(const QString &text);
};

// A QA reply's card (characters 14-19, digits only) and its duplicate flag (character 20
// "1"); empty for a reply shorter than 20 characters or a non-digit card field.
QString DeskReplyCard(const QByteArray &reply, bool *duplicate = nullptr);
// The entries of a GD reply: 20 characters each from the fourth; (length / 20) of them.
QList<TDupEntry> DeskDupEntries(const QByteArray &reply);

// Collects reply bytes: 0xD0 starts a reply afresh, CR ends it. A reply longer than the
// cap is dropped whole.
class TDeskReplyReader {
public:
    static constexpr int MaxReply = 4096;
    // True when byte completed a reply, which is then in Reply().
    bool Feed(quint8 byte);
    QByteArray Reply() const { return done_; }
    void Clear() { buf_.clear(); }

private:
    QByteArray buf_, done_;
};

// The station's copy of the reader's duplicate list: table MDupCard (networked edition,
// RefNo "*" the current list, older lists keep their replacement time) or "_MDupC_.Lst".
class TDupCardStore {
public:
    static constexpr int MaxFileEntries = 100000;
    TDupCardStore(StationDb *db, bool table, QString listFile);
    // Stores a GD reply's entries as the current list. False when nothing was stored.
    bool StoreList(const QList<TDupEntry> &entries, const QString &stamp);
    // Drops a card from the list file (the table keeps its rows).
    bool DropCard(const QString &card);
    // The current list (the table's RefNo "*" rows, or every entry of the file).
    QList<TDupEntry> Current();

private:
    QList<TDupEntry> readFile();
    bool writeFile(const QList<TDupEntry> &entries);
    StationDb *db_;
    bool table_;
    QString file_;
};

// The line the reader talks on: the comm driver's send and its receive ring.
struct TDeskReaderLine {
    std::function<void(const QByteArray &)> Write;
    std::function<bool()> RxAvailable;
    std::function<quint8()> ReadRxByte;
    // One wait of about 20 ms that lets timers and clicks run.
    std::function<void()> Wait20;
};

// What the reader asks of the card holder dialog and its own window.
struct TDeskReaderHooks {
    std::function<bool()> Browsing;              // the dialog's Add button is enabled, not closing
    std::function<bool(const QString &)> Locate; // moves to the holder of a card; false when none
    std::function<bool(const QString &)> CardKnown;
    std::function<void(const QString &)> AddNew; // presses Add and fills in the card
    std::function<void(const QString &)> Status;
    std::function<void(const QString &)> CardRead; // "Card Number Read:"
    std::function<void(const QString &)> Trace;
    std::function<void(bool)> SetTimer1Enabled;
    std::function<QString()> Now; // "yymmddhhmmss"
};

class TDeskReader {
public:
    static constexpr int TimeOutTicks = 60;
    TDeskReader(TDupCardStore &store, bool dupHandling);
    ~TDeskReader();
    TDeskReader(const TDeskReader &) = delete;
    TDeskReader &operator=(const TDeskReader &) = delete;

    TDeskReaderLine Line;
    TDeskReaderHooks Hooks;

    // Requests set by the card holder forms.
    bool PendingTZ = true;
    bool PendingDD = false;
    QString DDCard;
    bool PendingGD = false;

    bool Waiting() const { return waiting_; }
    // A byte of the reader came since the request in hand went out.
    bool Heard() const { return heard_; }
    // The request in hand is left unanswered for now, its time-out still running: the next
    // tick sends it again (the line was given to others meanwhile and a late reply is lost
    // there). Once its time-out has run out it ends as any request does.
    void PutOffRequest()
    {
        if (waiting_) putOff_ = true;
    }
    int TimeOut() const { return timeOut_; }
    bool LastCardIsDup() const { return dup_; }
    bool ListReceived() const { return listReceived_; }

    void Timer1Tick(); // 200 ms: one request or the reading of its reply
    void Timer2Tick(); // 50 ms: the time-out count
    // Fetches the list at once with Timer1 stopped, so a tick cannot take the reply.
    bool GetDupList();
    // Writes the stored list back into the reader; false at the first entry it refuses.
    bool RestoreDupList(QString *message = nullptr);

    // The list's fetch (one GD) and its restore (one ID for each stored entry) as steps of one
    // request and its replies each, so that on a line shared with others each step can be a
    // turn of its own. A step listens for the reader at most as long as the whole exchange
    // did (the fetch ListFetchChecks waits of 20 ms, each entry ListEntryChecks); a turn may
    // end earlier when nothing at all came (ListTurn), the step then put off with the
    // listening time it has left and asked again at the next turn. The outcome is exact:
    // the list stored only from a reply, each entry restored once and in order, the restore
    // ended at the first entry refused or unanswered.
    static constexpr int ListFetchChecks = 200, ListEntryChecks = 100;
    enum class TListTurn {
        NextStep, // the step in hand ended and the next one waits
        PutOff,   // nothing came within the turn's silence: the same step goes again
        Ended,    // the work has ended (ListOk, ListMessage)
    };
    // Begins the fetch; false when list work is in hand already.
    bool BeginListFetch();
    // Begins the restore of the stored list; false (ListMessage says why) when list work is in
    // hand already or the stored list is empty.
    bool BeginListRestore();
    bool ListWorkInHand() const { return list_.Kind != TListKind::None; }
    bool ListWorkIsFetch() const { return list_.Kind == TListKind::Fetch; }
    // One turn of the work in hand. silentMs > 0: a turn at which nothing at all came within
    // silentMs of its request ends there (PutOff); 0: the step listens its whole time.
    TListTurn ListTurn(int silentMs = 0);
    // The work in hand ends unfinished (the reader could not be reached, its window went, the
    // line went down): failed, why told as its message unless one is set.
    void EndListWork(const QString &why);
    // The entries restored so far by the restore in hand or ended last.
    int ListStepsDone() const { return list_.Step; }
    bool ListOk() const { return list_.Ok; }
    QString ListMessage() const { return list_.Message; }
    void DeleteDupCard(const QString &card);
    void AddThisNewCard(const QString &card);

private:
    void send(const QByteArray &frame);
    void handle(const QByteArray &reply);
    bool manageG(const QByteArray &reply);
    QString now() const;
    void timedOut();
    enum class TListKind { None, Fetch, Restore };
    struct TListWork {
        TListKind Kind = TListKind::None;
        QList<TDupEntry> Rows; // the restore's entries
        int Step = 0;          // entries restored
        int ChecksLeft = 0;    // the step's listening time left, in waits of 20 ms
        bool Ok = false;
        QString Message;
    };
    void endList(bool ok, const QString &message);

    TDupCardStore &store_;
    bool dupHandling_;
    bool waiting_ = false;
    bool heard_ = false;
    bool putOff_ = false;
    int timeOut_ = 0;
    bool dup_ = false;
    bool listReceived_ = false;
    TDeskReplyReader reader_;
    TListWork list_;
    // Cleared as the reader goes: a wait inside a list turn may outlive it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

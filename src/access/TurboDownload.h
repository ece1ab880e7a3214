#pragma once
// The bulk card downloads of one reader: the turbo list download ("CZ" then a few large
// "FL" blocks instead of one "AC" per card) and the card-by-card serial install with its
// own acknowledgement wait. Both hold polling off (ScanningOn) for their whole run and give
// it back on every way out. Each card of the serial install and each block of the list is
// answered before the next goes, so both give the line to the jobs waiting for it between two
// sends and go on after them where they stood. The list then takes the link (and its LAN
// login) back and builds its next blocks from the cards as they stand, leaving out every card
// already sent: a card edit let through meanwhile is not undone by an older copy of the list.
// Both go through the station's command layer and its engine: the scan state, the reader
// taken for the job (its link made as a command's, its version choosing the LAN transform,
// and its converter's login), the frames sent and the replies read, and the jobs waiting for
// the line; the progress windows are reached through the faces below, so
// that the downloads run without any window.

#include "access/TurboFrames.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/AddressedDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class StationDb;
class TCardProgress;
class TLineJobs;
class TUserCommands;

struct TTurboHooks {
    // The station's wait, which pumps events so the engine and the sockets keep running
    // (ZW_Sleep when left empty).
    std::function<void(int ms)> Sleep;
};

// The converter a list goes over when another station let go of it for the list (a client
// station's list over the converter its server let go of): the jobs that need the converter
// wait on that station meanwhile, so the list gives it back there between two blocks and
// takes it again, its jobs having run.
struct TConverterLoan {
    // Whether to give the converter back before the next block.
    std::function<bool()> Due;
    // Gives it back: the list's link is closed and the owner may reach the converter again.
    std::function<void()> GiveBack;
    // Takes it again after the jobs let through; false when it could not be had (the list
    // then ends there, nothing more sent).
    std::function<bool()> TakeAgain;
};

// The shared progress window (bar 0 to 100 and one status line) as the list download uses it.
struct TListProgress {
    std::function<void(const QString &text)> Show; // bar at 0
    std::function<void(int percent, const QString &text)> Set;
    std::function<void()> Close;
};

class TTurboDownload {
public:
    TTurboDownload(StationDb &db, TUserCommands &commands);

    TTurboHooks Hooks;
    // The line's queue: the list lends its link only while a job waits here (never when
    // null). A client station's list holds the converter its server let go of for it, so
    // the client's own commands, which its server carries out there, wait for the list's end.
    TLineJobs *Line = nullptr;
    TListProgress Progress;
    // The card-install progress window of the serial install (nothing shown when null).
    TCardProgress *CardProgress = nullptr;

    // Downloads "CARDLIST" or "CPINLIST" to the reader: true when the last frame sent was
    // acknowledged. A reader without any card with access gets the clear frame alone. Over a
    // converter on loan the list gives it back whenever the loan says so.
    bool TurboIPComm(const QString &listName, const QString &readerTag, const TConverterLoan *loan = nullptr);
    // "INSC_ALL": every card of the card table, one "AC" frame each; true when the last
    // card was acknowledged.
    bool SerialTurboComm(const QString &command, const QString &readerTag);

    // Waits per frame: 100 x 50 ms for a list frame, 200 x 1 ms per serial card.
    int FrameWaits = 100;
    int FrameWaitMs = 50;
    int CardWaits = 200;

private:
    struct Reader;
    bool readReader(const QString &tag, Reader &out);
    QList<TurboCard> cardsAllowedAt(const QString &readerTag, const Reader &reader);
    bool waitScanOff();
    void sleep(int ms);
    // Sends one frame and waits for the reply of the reader at address; true when acknowledged.
    // Sends the frame and judges the first reply that answers it (every reply, without
    // answers); false when none came within the waits.
    bool sendAndWait(const QByteArray &frame, char address, int waits, int waitMs, bool (*acknowledges)(const QByteArray &),
                     bool (*answers)(const QByteArray &) = nullptr);
    QString cardTable() const;
    // Lends the line to the waiting jobs; the install's device and progress window are its
    // own again afterwards. False when its device could not be taken again.
    bool letWaitingThrough(const TAddressedDevice &device, TCardProgress *progress);
    // Between two frames of the list: lends the line when a job waits, logged out (over a
    // converter on loan, gives the converter back to its owner for the while); false when the
    // list could not take its device (link and login) back afterwards.
    bool lendListLine(const TAddressedDevice &device, const TConverterLoan *loan);

    // Whether a job waits for the line the list may lend.
    bool jobsWaiting() const;

    StationDb &db_;
    TUserCommands &commands_;
    // The line's engine, which addresses the reader, makes its link and login and carries the
    // frames: the downloads never touch the wire themselves.
    TCommEngine &engine_;
};

/*
 * Sends a reader's cards straight to its controller over TCP. Go finds the address and model,
 * PrepareCardList turns access levels into entries, and InstallAllCards connects and sends them
 * one at a time. The waits are loops around Sleep, and the connection state and replied_ change
 * through socket events, so Sleep has to let events run or the waits go to their end without an
 * answer.
 */
#include "readers/OptInsAll.h"

#include "comm/commands/SlotLookups.h"
#include "comm/trans/ReaderDevice.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationSleep.h"
#include "platform/Query.h"

#include <QDateTime>
#include <QHash>
#include <QTcpSocket>

TOptInsAll::TOptInsAll(StationDb &db, QObject *parent) : QObject(parent), db_(db), socket_(new QTcpSocket(this))
{
    Sleep = [](int ms) { ZW_Sleep(ms); };
    connect(socket_, &QTcpSocket::readyRead, this, &TOptInsAll::onRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) { onError(int(e)); });
}

// The socket is a child that the QObject base deletes after the members here are gone, so the
// connection is ended first, while they still exist.
TOptInsAll::~TOptInsAll() { socket_->abort(); }

void TOptInsAll::line(const QString &text)
{
    Lines << text;
    if (ResultLine) ResultLine(text);
}

bool TOptInsAll::Connected() const { return socket_->state() == QAbstractSocket::ConnectedState; }

void TOptInsAll::Close()
{
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
}

void TOptInsAll::onRead()
{
    if (replies_.Feed(socket_->readAll()) > 0) replied_ = true;
}

void TOptInsAll::onError(int code)
{
    // Logged and dropped: the next card then finds the connection closed and gets no reply.
    DText(999, QStringLiteral("Socket Error Managed. (") + QString::number(code) + QLatin1Char(')'));
    socket_->abort();
}

bool TOptInsAll::ConnectIP(const QString &address)
{
    ++ConnectAttempts;
    if (Connected()) return true;
    // A half-open attempt is dropped first, since connectToHost needs an unconnected socket.
    socket_->abort();
    socket_->connectToHost(address, Port);
    // 50 turns of 40 ms give one attempt about 2 seconds.
    for (int i = 0; i < 50; ++i) {
        if (Connected()) return true;
        // A refused or failed attempt is over; no need to wait out its time.
        if (socket_->state() == QAbstractSocket::UnconnectedState) return false;
        Sleep(40);
    }
    // Catches a connection made during the last Sleep, after the loop's final check.
    if (Connected()) return true;
    socket_->abort();
    return false;
}

bool TOptInsAll::PrepareCardList(const QString &reader, QStringList &list, bool withFloors)
{
    list.clear();
    try {
        TQuery q(db_.Database1.DatabaseName);
        // Levels and floors are copied out first because q is reused for the card queries below.
        QList<QPair<QString, QString>> levels; // tag, time zone
        if (db_.RunSQL(q, QStringLiteral("select * from acclvl where reader_tag=:r and Acc_Tz<>'No Acc'"), {{"r", reader}}, true))
            for (; !q.Eof(); q.Next())
                levels << qMakePair(q.FieldByName("acc_tag").AsString().trimmed(), q.FieldByName("acc_Tz").AsString().trimmed());
        QList<QPair<QString, QString>> floors; // floor level, floor zone number
        if (withFloors &&
            db_.RunSQL(q, QStringLiteral("select * from facclvl where reader_tag=:r and Flr_Zone<>'No Acc' order by FAcc_Tag"),
                       {{"r", reader}}, true))
            for (; !q.Eof(); q.Next()) {
                const QString no = q.FieldByName("FzNo").AsString().trimmed();
                bool numeric = false;
                const int n = no.toInt(&numeric);
                // Numbers are padded to two digits, so 5 becomes "05"; a text such as "A" becomes
                // "0A".
                floors << qMakePair(q.FieldByName("FAcc_Tag").AsString().trimmed(),
                                    numeric ? QString::asprintf("%2.2d", n) : no.left(2).rightJustified(2, QLatin1Char('0')));
            }
        TSlotLookups slots(db_);
        // The empty function keeps the lookups quiet; a zone without a slot is reported by the
        // skipped lines below.
        slots.ShowMessage = [](const QString &) {};
        for (const auto &[level, zone] : levels) {
            // Every level gets its own slot, however many levels the reader has.
            const int slot = slots.GetTZNo(reader, zone);
            if (!db_.RunSQL(q, QStringLiteral("select * from cards where access_level=:l"), {{"l", level}}, true)) continue;
            for (; !q.Eof(); q.Next()) {
                const QString card = q.FieldByName("card_number").AsString().trimmed();
                if (slot < 1) {
                    // An entry without a slot would go out two characters short.
                    DText(999, QStringLiteral("<Opt.PrepC> Err: Time Zone for ") + card + QStringLiteral(" not in reader - ") + zone);
                    line(card + QStringLiteral(" skipped: time zone ") + zone + QStringLiteral(" not in the reader"));
                    continue;
                }
                QString floorZone = QStringLiteral("99");
                if (withFloors) {
                    const QString access = q.FieldByName("Floor_Access").AsString().trimmed();
                    // Cleared so that empty can mean no match; the first floor row with the card's
                    // level wins, in FAcc_Tag order.
                    floorZone.clear();
                    for (const auto &f : floors)
                        if (f.first == access) {
                            floorZone = f.second;
                            break;
                        }
                    if (floorZone.isEmpty()) {
                        DText(999, QStringLiteral("<MS.PrepC> Err: Floor Access for ") + card + QStringLiteral(" not found - ") +
                                       access);
                        continue;
                    }
                }
                // The controller takes six characters; a ten-digit number goes in its packed form.
                const QString wire = TenDigitCard ? Conv10to6(card) : card;
                // The PIN goes last and is cut to four characters, so a shorter or missing one
                // does not shift the fields before it.
                list << InstallAllEntry(wire, slot, floorZone, q.FieldByName("Pin").AsString().trimmed().left(4));
            }
        }
        return !list.isEmpty();
    } catch (const std::exception &e) {
        // The list may be half filled here; false keeps Go from sending it.
        DText(999, QStringLiteral("<Opt.PrepC>") + ExceptionText(e));
        return false;
    }
}

void TOptInsAll::InstallAllCards(const QString &address, Pass pass, const QStringList &list)
{
    if (pass == Pass::Pin) {
        // The "AC" frame carries no PIN; saying " PIN installed" for it would report work not done.
        DText(10, QStringLiteral("<Opt.Ins> PIN pass not done: ") + QString::number(list.size()) + QStringLiteral(" PINs not sent"));
        line(QStringLiteral("PINs not installed: the direct connection sends cards only"));
        return;
    }
    ConnectAttempts = 0;
    bool connected = false;
    // ConnectIP counts the attempts itself and returns early on a refusal, so three tries wait
    // about 6 seconds at most.
    for (int i = 0; i < 3 && !connected; ++i) connected = ConnectIP(address);
    if (!connected) {
        line(QStringLiteral("Failed to connect ") + address);
        return;
    }
    line(QStringLiteral("Connected: ") + address);
    const QDateTime start = QDateTime::currentDateTime();
    // A cancel is looked at between cards, so the card being sent still gets its wait and its
    // result line.
    for (int n = 0; n < list.size() && !CancelFlag; ++n) {
        // Reset before the write, so that an acknowledgement seen for the previous card does not
        // count for this one.
        replied_ = false;
        // A connection lost on the way leaves the rest unanswered; no use waiting for them.
        if (Connected()) {
            socket_->write(InstallAllFrame(list.at(n)));
            socket_->flush();
            // Up to 300 waits of 5 ms, about 1.5 seconds per card; onRead ends the wait early by
            // setting replied_.
            for (int w = 0; w < 300 && !replied_; ++w) Sleep(5);
        }
        line(InstallAllResultLine(n + 1, list.at(n), replied_));
    }
    // Cleared here so the cancel holds for this pass and the next one starts afresh.
    CancelFlag = false;
    line(QStringLiteral("Done, took ") + QString::number(start.secsTo(QDateTime::currentDateTime())) + QStringLiteral(" sec"));
}

bool TOptInsAll::Go(bool updatePin)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select controller_type,spare3,logical_point from RdrMain where Tag_Name=:t"),
                        {{"t", Reader}}, true)) {
            DText(999, QStringLiteral("Undefined Ctrl: ") + Reader);
            return false;
        }
        const TAddressedDevice device = ReaderRowDevice(q, Reader, 0);
        // A model containing "0L" is treated as a lift, whose entries need a floor zone in place
        // of "99".
        const bool lift = device.Model.contains(QLatin1String("0L"));
        const QString address = AddressShownIP(device.Address);
        QStringList list;
        if (PrepareCardList(Reader, list, lift)) {
            InstallAllCards(address, Pass::Card, list);
            if (updatePin) InstallAllCards(address, Pass::Pin, list);
        }
        // True means the reader was found and nothing threw; an empty list or a failed connection
        // gives true as well.
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Opt.Go>") + ExceptionText(e));
        return false;
    }
}

#pragma once
// What arrives from an enrolment unit: the receive ring of chunks the link fills, and the
// parser that walks one chunk per pass. Outside module mode it reads unit replies (0xB5 up to
// CR, the fifth byte echoing the command letter); in module mode it decodes hex pairs into
// module frames, ending each by the rule of the command last sent, and collects the data a
// UTP or UAP reply announces. Every size is capped: a frame or a data length beyond its
// bound is dropped, never grown without end.

#include "devices/enrol/EnrolFrames.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <functional>
#include <vector>

class TEnrolRing {
public:
    static constexpr int Slots = 8912;
    TEnrolRing();
    // False (and logged) when the ring is full: an unread chunk is never overwritten.
    bool PutData(const QByteArray &chunk);
    // False when empty, else the next chunk.
    bool GetData(QByteArray &chunk);
    void ClearData();
    bool Empty() const { return write_ == read_; }
    int Count() const;

private:
    std::vector<QByteArray> slots_;
    int write_ = 1, read_ = 1; // 1 .. Slots
};

class TEnrolParser {
public:
    // Caps on what one frame may hold.
    static constexpr int MaxUnitFrame = 1024;
    static constexpr int MaxModuleHeader = 32;
    static constexpr int MaxTrace = 4096;

    // Mode text: 0 while unconfirmed, else 'F' module, 'I' enrolment unit, 'C' controller.
    QChar Mode;
    QChar LastLetter;                  // letter of the last unit command sent
    int EndRule = EnrolCmd::None;       // command code of the last module command sent
    bool ReplyFlag = false;
    bool StopFlag = false, StoppedFlag = false;
    QByteArray Trace;                  // the last characters walked, controls as "<%2.2X>"

    // A unit reply whose fifth byte is the last letter (the frame without CR, 0xB5 first).
    std::function<void(QChar letter, const QByteArray &frame)> UnitReply;
    // A module reply header: command code, state 'S' 'C' 'F' or 'N' (another status), status
    // byte, the count field (templates of a UAP reply).
    std::function<void(int code, char state, quint8 status, int count)> ModuleReply;
    // A data transfer completed: the data, the command code and the length announced.
    std::function<void(const QByteArray &data, int code, int length)> ModuleData;
    // A frame dropped for its shape or size.
    std::function<void(const QString &why)> Dropped;

    // One pass over one chunk. Stops (setting StoppedFlag) when StopFlag is set.
    void Feed(const QByteArray &chunk);
    // A module command went out: its end rule, and the frame in hand is given up.
    void StartModuleCommand(int code);
    // Mode text cleared for a mode command; the pair buffer emptied on entering module mode.
    void ResetPairs() { pair_.clear(); }
    bool InModuleFrame() const { return frameOpen_; }
    char ModuleState() const { return state_; }


private:
    void unitByte(quint8 b);
    void moduleByte(quint8 b);
    void headerEnd();
    void closeFrame();
    void drop(const QString &why);

    // unit parser
    bool inUnitFrame_ = false;
    QByteArray unitBuf_;
    // module parser
    QByteArray pair_;
    bool frameOpen_ = false;
    char state_ = 'N';
    int counter_ = 0;
    QByteArray buf_;
    int code_ = 0, expected_ = 0, received_ = 0;
};

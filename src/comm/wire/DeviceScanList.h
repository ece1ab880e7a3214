#pragma once
// Every controller the station polls, with what the communication engine learns about
// it, and the order in which the poll cycle serves them: round robin over all devices,
// with a priority ("VIP") list whose devices get every other turn.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <functional>

// The device handed to the poll start.
struct TScanReaderInfo {
    QString Name;           // String[12]
    QString ControllerType; // String[12]
    QString Address;
    int UnitNo = 0;
    quint8 ModemLinked = 0;
    bool PriorityHit = false;
};

class TDeviceScanList {
public:
    static constexpr int MaxDevices = 640;

    TDeviceScanList();

    int MaxDeviceDownCount = 10;

    // Empties every slot, including its version text, status and masks, so a device
    // added later into the slot never shows what its predecessor reported.
    void Clear();
    // A list built again while the scan runs (a reader added, changed or removed): Begin
    // keeps what was learned of each device and the device the round stands at, and empties
    // the list; End gives each device listed again under its name, unit and address what
    // was learned of it (its version, status, down mark, failures and last batch), and the
    // round goes on after the device it stood at, so no device loses its turn.
    void BeginRebuild();
    void EndRebuild();
    bool AddDevice(const QString &name, const QString &controllerType, const QString &address, int unitNo,
                   quint8 modemFlag, const QString &sbarMask, const QString &photoMask, const QString &logMask,
                   const QString &alarmMask);
    int GetCount() const { return count_; }
    QString DeviceLine(int slot) const;
    int IndexOf(const QString &name) const;
    // First used slot with this unit at this address (both empty for a serial device); 0
    // when none. Addresses compare without their surrounding spaces: the reader table keeps
    // them in fixed-width columns, so a padded and a bare form name the same device.
    int IndexOfUnitAddress(int unit, const QString &address) const;

    int GetUnitNo(const QString &name) const;
    QString GetControllerType(const QString &name) const;
    QString GetAddress(const QString &name) const;
    QString GetUnitAndAddress(const QString &name) const;
    QString GetVersion(const QString &name) const;
    void SetVersion(const QString &name, const QString &version);
    bool GetTransMasks(const QString &name, QString &sbar, QString &photo, QString &log, QString &alarm) const;
    void SetTransMasks(const QString &name, const QString &sbar, const QString &photo, const QString &log,
                       const QString &alarm);
    void SetDoorStatus(const QString &name, const QString &status);
    bool GetDoorStatus(const QString &name, QString &status) const;
    bool DecodeDoorStatus(const QString &name, QString &code) const;
    QString PointStatusCode(const QString &kind, const QString &name, int pointNo) const;
    void SetAlarmMark(const QString &name, QChar mark);
    bool ClearAlarmMarks();
    bool IsDown(const QString &name) const;
    bool CountFailure(const QString &name);
    bool CountSuccess(const QString &name);
    bool HasFailures(const QString &name) const;
    int IncFailCount(const QString &name);
    void ResetFailCount(const QString &name);
    int GetFailCount(const QString &name) const;
    void SetDown(const QString &name);
    void ClearDown(const QString &name);
    int SetModemLinked(const QString &name, quint8 flag);
    quint8 IsModemLinked(const QString &name) const;
    void ResetDeviceClasses();
    QChar GetDeviceClass(int slot) const;
    void SetDeviceClass(int slot, QChar cls);
    bool GetLastBatch(const QString &name, QByteArray &firstRecord, int &recordCount) const;
    bool CheckLastBatch(const QString &name, const QByteArray &record, int newCount, int &repeatCount);
    // The same comparison as CheckLastBatch without storing anything, and the store alone:
    // the poll engine marks a batch only once it was accepted.
    bool PeekLastBatch(const QString &name, const QByteArray &record, int &repeatCount) const;
    void SetLastBatch(const QString &name, const QByteArray &record, int count);
    // The whole last batch as the mark (an empty list removes the mark).
    void SetLastBatchRecords(const QString &name, const QList<QByteArray> &records);
    // How many leading records of batch were received before: the whole marked batch when
    // batch starts with it record for record (or, for a mark restored with only its first
    // record, when the first records agree); 0 when it is no repeat.
    int RepeatedRecords(const QString &name, const QList<QByteArray> &batch) const;
    void SetPriorityList(const QString &text);
    void GetNextDevice(TScanReaderInfo &info);
    // The next device at an address mine takes, in slot order from cursor (a round of the
    // caller's own, beside the list's); empty when no device is.
    void GetNextDeviceOf(TScanReaderInfo &info, int &cursor, const std::function<bool(const QString &address)> &mine) const;

    // Per-device values the wire driver keeps, by slot.
    quint8 ResendFlag(int slot) const;
    void SetResendFlag(int slot, bool on);
    int HeaderStatusByte(int slot) const;
    // Stores a poll-header status byte and merges it into the status text.
    void MergeHeaderStatus(int slot, quint8 statusByte);
    QString StatusOf(int slot) const;
    void SetStatusOf(int slot, const QString &status);
    // Name, unit number and address of a used slot (empty or 0 otherwise).
    QString NameOf(int slot) const;
    int UnitOf(int slot) const;
    QString AddressOf(int slot) const;
    void SetVersionOf(int slot, const QString &version);

private:
    struct Slot {
        QString name, controllerType, address;
        int unitNo = 0;
        QChar deviceClass = QLatin1Char('A');
        QString status = QStringLiteral("000000"), status2 = QStringLiteral("000000");
        QByteArray batchFirst;
        int batchCount = 0;
        QList<QByteArray> batchRecords; // the whole batch when known
        int failCount = 0;
        quint8 down = 0;
        QChar alarmMark = QLatin1Char('N');
        quint8 modem = 0;
        QString sbarMask, photoMask, logMask, alarmMask;
        int headerStatus = 0;
        quint8 resend = 0;
        QString version;
    };
    Slot *find(const QString &name);
    const Slot *find(const QString &name) const;
    Slot *slot(int i) { return i >= 1 && i <= count_ ? &slots_[i - 1] : nullptr; }
    const Slot *slot(int i) const { return i >= 1 && i <= count_ ? &slots_[i - 1] : nullptr; }
    int nextPriorityDevice();
    static void fill(TScanReaderInfo &info, const Slot &s);

    std::array<Slot, MaxDevices> slots_;
    int count_ = 0;
    // The first slot of each name, and of each unit at an address (trimmed): the poll asks
    // by name or unit every tick, and a full list is 640 slots long.
    QHash<QString, int> byName_;
    QHash<QString, int> byUnitAddress_;
    struct LastLookup {
        bool valid = false;
        int unit = 0;
        QString address;
        int slot = 0;
    };
    mutable LastLookup lastLookup_;
    static QString unitAddressKey(int unit, const QString &address);
    int cursor_ = 0;
    QList<Slot> kept_;   // the slots before a rebuild
    int keptCursor_ = 0; // and the round's place among them
    QString priorityList_;
    bool priorityAddressForm_ = false;
    int priorityCount_ = 0;
    int priorityCursor_ = 0;
    bool priorityTurn_ = false;
};

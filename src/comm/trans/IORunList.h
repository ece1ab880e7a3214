#pragma once
// Live state of every alarm input (sensor) and output (relay), so transaction handling,
// the map, the point dialogs and the web server can read and change a point's state
// without a database query. Points are numbered from 1; an empty name marks a free record.

#include <QObject>
#include <QString>
#include <array>
#include <functional>

// Input states.
enum IOInputState : quint8 {
    IONormal = 0,
    IOAlarm = 1,
    IODisarm = 2,
    IOAck = 3,
    IOArm = 4,
};

// Output states (State and PhysicalState).
enum IOOutputState : quint8 {
    IOOutputOn = 0,
    IOOutputOff = 1,
};

// Result codes of the input operations.
enum IOResult : quint8 {
    IODone = 0,        // done, or already in the target state
    IOWentAlarm = 1,   // the input went into ALARM
    IORefused = 3,     // not found or not allowed
};

struct IOInputRec {
    QString Name;      // up to 20 characters
    QString Device;    // up to 20 characters
    qint32 PointNo = 0;
    quint8 State = IONormal;
    quint8 LastState = IONormal;
    quint8 AlarmMarkA = 1;
    quint8 AlarmMarkB = 1;
    quint8 AckMark = 2;
    QString ArmingTZ;  // up to 20 characters
    qint32 AlarmDuration = 0;
    qint32 OnDelay = 0;
    qint32 AckCounter = 0;
    quint8 Reserved = 0;
    bool AlarmMode = false; // Operation_Mode "Alarm": only such inputs take the alarm states
    qint32 RearmCountdown = 0;
    bool RearmPending = false;
};

struct IOOutputRec {
    QString Name;      // up to 20 characters
    QString Device;    // up to 20 characters
    qint32 PointNo = 0;
    quint8 State = IOOutputOff;
    quint8 PhysicalState = IOOutputOff;
    quint8 Mark = 2;
    QString AutoActivationTZ; // up to 20 characters
    qint32 Reserved1 = 0;
    qint32 Reserved2 = 0;
    qint32 Reserved3 = 0;
    quint8 Reserved4 = 0;
};

class TIORunList : public QObject {
    Q_OBJECT
public:
    static constexpr int InputCapacity = 256;
    static constexpr int OutputCapacity = 512;
    static constexpr int NameLength = 20;

    explicit TIORunList(QObject *owner = nullptr);
    ~TIORunList() override;

    void ClearAll();
    void ClearInputs();
    void ClearOutputs();

    // Copies rec into the first free record; false when none is free.
    bool AddInput(const IOInputRec &rec);
    bool AddOutput(const IOOutputRec &rec);

    // Number of the point (1-based), 0 for an empty name or a point not in the list.
    int IndexOfInput(const QString &name);
    int IndexOfOutput(const QString &name);

    // The lowest-numbered point attached to device with pointNo; refused when device is
    // empty and pointNo is 0. name is left unchanged when nothing is found.
    bool FindInputByPoint(QString &name, const QString &device, int pointNo) const;
    bool FindOutputByPoint(QString &name, const QString &device, int pointNo) const;

    bool GetInputPoint(const QString &name, QString &device, int &pointNo);
    bool GetOutputPoint(const QString &name, QString &device, int &pointNo);

    quint8 InputState(const QString &name);
    void InputStateText(const QString &name, QString &text);
    quint8 FGetOutputPhysicalState(const QString &name);
    void OutputStateText(const QString &name, QString &text);

    quint8 SetInputAlarm(const QString &name, quint8 state);
    quint8 ArmInput(const QString &name);
    quint8 DisarmInput(const QString &name);
    quint8 AckInput(const QString &name);
    // Sets State and PhysicalState; callers never read the result, which is 3 either way.
    quint8 SetOutputState(const QString &name, quint8 state);

    // Hooks for input-on and input-off transactions; nothing to do yet.
    bool InputOnNotify(const QString &name);
    bool InputOffNotify(const QString &name);

    // Records a station-made point transaction (mode 3) of the input through the saver.
    void LogInputEvent(const QString &name, QChar code);

    // The saver that LogInputEvent hands its text to: (unit, device, record, reserved, mode).
    using SaveTransFn = std::function<void(int, const QString &, const QString &, bool, quint8)>;
    void SetSaveTrans(SaveTransFn fn) { saveTrans_ = std::move(fn); }

    // Read access for the console, the map and the web server; number is 1-based. A number
    // outside the list (0 from a failed search) gives an empty record.
    const IOInputRec &Input(int number) const;
    const IOOutputRec &Output(int number) const;

    bool RearmOn = false;
    quint32 RearmSeconds = 0;
    int InputCache = 0;
    int OutputCache = 0;

private:
    IOInputRec *inputAt(const QString &name);
    IOOutputRec *outputAt(const QString &name);
    void startRearm(IOInputRec &rec) const;

    std::array<IOInputRec, InputCapacity> inputs_;
    std::array<IOOutputRec, OutputCapacity> outputs_;
    SaveTransFn saveTrans_;
};

// The list of the main form; created and freed by it, used directly by every other unit.
inline TIORunList *IORunList = nullptr;

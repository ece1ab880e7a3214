#pragma once
// (Re)loading the alarm input and output point lists from the point tables.
//
// The loaders read through IOPointRowSource, so they work from any store: the database
// tables `input` and `output`, or rows a test fixture provides. Columns are carried as the
// texts the tables hold.

#include <QList>
#include <QString>

class TIORunList;

// The columns of table `input` that the list keeps.
struct InputPointRow {
    QString Tag_Name;
    QString AttachDevice;
    QString AttachDevicePointNo;
    QString State;          // "ALARM", "ACK", "ARM", "DISARM", anything else is normal
    QString Arming_Tz;
    QString AlarmDuration;
    QString OnDelay;
    QString Operation_Mode; // "Alarm": the input takes the alarm states
};

// The columns of table `output` that the list keeps.
struct OutputPointRow {
    QString Tag_Name;
    QString AttachDevice;
    QString AttachDevicePointNo;
    QString Auto_Activation_Tz;
};

class IOPointRowSource {
public:
    virtual ~IOPointRowSource() = default;
    // The rows of the table in table order, at most maxRows of them. False with a message
    // when the table cannot be read; true with no rows for an empty table.
    virtual bool ReadInputRows(QList<InputPointRow> &rows, int maxRows, QString &error) = 0;
    virtual bool ReadOutputRows(QList<OutputPointRow> &rows, int maxRows, QString &error) = 0;
};

// Rows held in memory (fixtures, and stores read elsewhere).
class ListPointRowSource : public IOPointRowSource {
public:
    QList<InputPointRow> inputs;
    QList<OutputPointRow> outputs;
    bool ReadInputRows(QList<InputPointRow> &rows, int maxRows, QString &error) override;
    bool ReadOutputRows(QList<OutputPointRow> &rows, int maxRows, QString &error) override;
};

// Clears the inputs and loads up to 256 rows of `input`; every input starts in the state
// its row records. Returns the number of inputs loaded.
int BuildAlarmPointList(TIORunList &list, IOPointRowSource &source);
// Clears the outputs and loads up to 512 rows of `output`; every output starts off.
int BuildOutputPointList(TIORunList &list, IOPointRowSource &source);

// Input state byte of a State column text.
quint8 InputStateOfText(const QString &stateText);

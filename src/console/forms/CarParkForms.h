#pragma once
// The car-park windows: the counters of the counting devices with their reset, and the
// settings of one car-park controller with its full-sign and running-counter sends.

#include "console/CarParkCounters.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class StationDb;

class TCpCountForm : public QDialog {
    Q_OBJECT
public:
    explicit TCpCountForm(StationDb &db, QWidget *parent = nullptr);

    QTableWidget *DBGrid1;
    QLineEdit *TotalEdit, *EntryEdit, *ExitEdit;
    QPushButton *Button1, *Button2;

    // Re-reads the rows (after a count or a reset).
    void Reopen();
    void Button1Click();

private:
    TCarParkCounters counters_;
};

class TCarParkForm : public QDialog {
    Q_OBJECT
public:
    // Gives a command for the controller tag, to be carried out in its turn on the line; false
    // when it could not be given.
    using TSend = std::function<bool(const TCarParkCommand &command, const QString &tag)>;
    TCarParkForm(StationDb &db, TSend send, QWidget *parent = nullptr);

    QString PresetTag;
    QComboBox *ComboBox1;
    QLineEdit *MaskEdit1, *MaskEdit2, *MaskEdit3; // ON if, OFF if, reset number
    QRadioButton *AutoRadio, *ManualRadio, *OnRadio, *OffRadio;
    QPushButton *SaveButton, *Button1, *SendButton, *CloseButton;

    void ShowFCSettings(const QString &tag);
    bool SaveClick();
    void Button1Click();
    void SendButtonClick();
    TCarParkSettings Settings() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void changed();
    bool saveFirst();
    StationDb &db_;
    TCarParkStore store_;
    TSend send_;
    bool loading_ = false;
};

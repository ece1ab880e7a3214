#pragma once
// "Sensor Point Control" and "Output Point Control", the map's pop-ups for one point or
// all points; TPointControl sends and reports.

#include "comm/commands/UserCommands.h"
#include "core/forms/FormBase.h"
#include "readers/PointControl.h"
#include "readers/ReaderCommand.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class StationDb;
class TLineJobs;

class TPointPopUpDlg : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TPointPopUpDlg(StationDb &db, bool sensors, QWidget *parent = nullptr);

    // The line's job queue: the send is a job there, in its turn (at once when unset).
    TLineJobs *Line = nullptr;
    // The command layer the sends go through (TPointControl::Commands).
    TUserCommands *Commands = nullptr;
    // The point of the map icon; empty: the first point of the table.
    QLabel *ParamLabel;
    QComboBox *PointList;
    QLabel *DescriptionLabel, *LocationLabel, *StatusLabel, *ZoneLabel;
    QGroupBox *ControlGroup, *SendGroup;
    QButtonGroup *Control;
    QRadioButton *IndividualButton, *AllButton;
    QPushButton *SendButton, *DetailButton, *CloseButton;

    // False when there is no point: the pop-up has told the operator and closes.
    void FormShow() override;
    void PointChanged();
    void SendButtonClick();
    void DetailButtonClick();
    QString CurrentTag() const;

protected:
    void setChoices(const QStringList &captions, int checked);
    virtual void showPoint() = 0;
    virtual int control() const = 0;
    void controlChanged();

    StationDb &db_;
    TPointControl ctl_;
    bool sensors_;
    QList<QRadioButton *> choices_;
    bool shown_ = false;
};

class TInputPopUpDlg : public TPointPopUpDlg {
    Q_OBJECT
public:
    explicit TInputPopUpDlg(StationDb &db, QWidget *parent = nullptr);
    // Only INCLUDE and EXCLUDE are offered (a "Status" sensor sent alone).
    bool StatusChoices() const { return statusOnly_; }
    void SendScopeChanged();

protected:
    void showPoint() override;
    int control() const override;

private:
    bool statusOnly_ = false;
};

class TOutputPopUpDlg : public TPointPopUpDlg {
    Q_OBJECT
public:
    explicit TOutputPopUpDlg(StationDb &db, QWidget *parent = nullptr);

protected:
    void showPoint() override;
    int control() const override;
};

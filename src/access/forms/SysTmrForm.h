#pragma once
// "System Timer": the grid of timers and the panel of the current one; TSysTimers does the
// work. Add starts a new timer, Update saves it (and sends a changed one), Del and, on the
// local tables, the Delete key in the grid check, confirm and delete.

#include "access/SysTimers.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTableWidget;
class TTimeModel;

class TSysTmrForm : public QDialog {
    Q_OBJECT
public:
    explicit TSysTmrForm(TTimeModel &model, QWidget *parent = nullptr);

    // A timer the form moves to when it is shown; empty: the first.
    QString StartTag;
    // A timer was saved while the form was open.
    bool TimerSaved = false;

    QTableWidget *Grid;
    QLineEdit *TagEdit, *Start1Edit, *End1Edit, *Start2Edit, *End2Edit;
    QPushButton *ReportButton, *UpdateButton, *CloseButton, *AddButton, *DelButton;

    void Reload(const QString &tag);
    void SelectRow(int row);
    void AddButtonClick();
    void UpdateButtonClick();
    void DelButtonClick();
    void CloseButtonClick();
    bool AddMode() const { return adding_; }
    QString CurrentTag() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setButtons();
    TSysTimers timers_;
    QList<TTimerRow> rows_;
    bool adding_ = false;
};

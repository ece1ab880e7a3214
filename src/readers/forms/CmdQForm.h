#pragma once
// "Command Queue": lists the station's command list table (cmdlist) and clears the jobs
// that are done, failed or withdrawn. The card queue it belongs to runs without it. On a
// client station the list holds the jobs queued on its server, and a job the server still
// holds unrun may be withdrawn ("Withdraw"): the server drops it, and its row says so.

#include "readers/CmdList.h"

#include <QDialog>
#include <QList>
#include <functional>

class QPushButton;
class QTableWidget;
class StationDb;

class TCmdQForm : public QDialog {
    Q_OBJECT
public:
    explicit TCmdQForm(StationDb &db, QWidget *parent = nullptr);

    QTableWidget *Grid;
    QPushButton *ClearButton, *CloseButton, *RefreshButton, *WithdrawButton;
    // Withdraws the job of that request number (none: no job can be withdrawn here); false
    // when it is no longer held by the server.
    std::function<bool(const QString &number)> Withdraw;

    // Re-reads the rows ("Refresh", and every show).
    void Refresh();
    void ClearButtonClick();
    void WithdrawButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void selectionChanged();
    StationDb &db_;
    QList<TCmdListRow> rows_;
};

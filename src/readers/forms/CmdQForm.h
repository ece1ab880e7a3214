#pragma once
// "Command Queue": lists the station's command list table (cmdlist) and clears the jobs
// that are done or failed. The card queue it belongs to runs without it.

#include <QDialog>

class QPushButton;
class QTableWidget;
class StationDb;

class TCmdQForm : public QDialog {
    Q_OBJECT
public:
    explicit TCmdQForm(StationDb &db, QWidget *parent = nullptr);

    QTableWidget *Grid;
    QPushButton *ClearButton, *CloseButton, *RefreshButton;

    // Re-reads the rows ("Refresh", and every show).
    void Refresh();
    void ClearButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    StationDb &db_;
};

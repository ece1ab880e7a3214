#pragma once
// "RAZizo": the server's hidden text console.

#include "core/ServiceConsole.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TRAZizoForm : public QDialog {
    Q_OBJECT
public:
    TRAZizoForm(StationDb &db, TRazizoHooks hooks, QWidget *parent = nullptr);
    QPlainTextEdit *Memo1;
    QPushButton *ClearBtn;
    // One key typed in the memo.
    void Memo1KeyPress(QChar key);
    // A pulse open waits for its turn on the line.
    bool Waiting() const { return console_.Waiting() > 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showWaiting();
    TRAZizoConsole console_;
};

// Shows the console (not modally); it is freed when closed.
void ShowRAZizoForm(QWidget *parent, StationDb &db, TRazizoHooks hooks);

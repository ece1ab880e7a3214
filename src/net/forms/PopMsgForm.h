#pragma once
// The "Status" window: a small window over the others that shows the command log's lines
// and its two status panels. A right click offers "Clear Screen" and "Clear Command Queue",
// each after a Yes/No question. In the card command queue mode the window opens at the
// place kept in [Options] SNF_MsgWin and its caption counts the queued card commands; the
// place is kept again when the window is destroyed.

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class StationDb;
class TCommandLog;

class TPopMsgForm : public QWidget {
    Q_OBJECT
public:
    // db: the station's database for the queue count (none: no count).
    TPopMsgForm(TCommandLog *log, StationDb *db, QWidget *parent = nullptr);
    ~TPopMsgForm() override;

    TCommandLog *Log() const { return log_; }

    // Writers call it after a change; the window follows the log by itself.
    void RefreshStatus() {}
    void ClearScreen1Click();
    void ClearCommandQueue1Click();

    QPlainTextEdit *Memo1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *Panels[2] = {nullptr, nullptr};
    QMenu *PopupMenu1 = nullptr;
    QAction *ClearScreen1 = nullptr, *ClearCommandQueue1 = nullptr, *ViewCommandQueue1 = nullptr;

private:
    void placeFromSettings(StationDb *db);
    void FormDestroy();
    void showLines();
    void showPanels();
    static bool confirmed(const QString &question);

    TCommandLog *log_;
};

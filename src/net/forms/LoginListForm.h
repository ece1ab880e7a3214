#pragma once
// "List of Users": the logged-in client stations, one line each. On the server a view over
// the login list, refreshed whenever the list changes; on a client station it shows the
// list the server last sent.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class TClientLoginList;

class TLoginListForm : public QDialog {
    Q_OBJECT
public:
    explicit TLoginListForm(TClientLoginList *list, QWidget *parent = nullptr);
    // Fills the memo from the list (ServerUserRefresh).
    void Refresh();
    // The lines a client station received.
    void SetLines(const QStringList &lines);
    QPlainTextEdit *Memo1 = nullptr;
    QLabel *CountLabel = nullptr;

private:
    TClientLoginList *list_;
};

#pragma once
// "List of Users": the operators logged in at the client stations of this server, one line
// per station, written by the station link; kept for the whole run.

#include <QWidget>

class QCheckBox;
class QPlainTextEdit;

class TLoginListForm : public QWidget {
    Q_OBJECT
public:
    explicit TLoginListForm(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1;
    QCheckBox *CheckBox1;

    void CheckBox1Click();
};

#pragma once
// The face-login wait window: a progress bar while the face-recognition program looks at
// the operator, closed as soon as its flag file appears.

#include "core/OperatorLogin.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TFRScrForm : public QDialog {
    Q_OBJECT
public:
    // folder: where the flag file appears (the program folder).
    explicit TFRScrForm(const QString &folder, QWidget *parent = nullptr);
    bool Result() const { return wait_.Result(); }

    QLabel *Panel1;
    QProgressBar *ProgressBar1;
    QPushButton *OKButton;
    QTimer *Timer1;

    void Timer1Timer();

private:
    TFaceLoginWait wait_;
};

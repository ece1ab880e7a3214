#pragma once
// "Network Status": a client station that lost its server can only end.

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

class TNetStsForm : public QDialog {
    Q_OBJECT
public:
    explicit TNetStsForm(QWidget *parent = nullptr);
    QLabel *Label1;
    QPushButton *Button1;
    // "Terminate": no exit sequence, no settings saved.
    void Button1Click();

    // Closes the attendance program's window (the companion-program link sets it).
    std::function<void()> CloseAttendanceProgram;
    // Ends the process; tests set their own.
    std::function<void()> EndProcess;
};

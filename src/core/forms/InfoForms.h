#pragma once
// System information, the about box, and the two picker windows of the main window.

#include "core/forms/FormBase.h"
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class StationDb;

class TSysInfoForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TSysInfoForm(StationDb &db, QWidget *parent = nullptr);
    QLineEdit *DirEdit, *FreeEdit, *TotalEdit, *TransEdit, *CardsEdit;
    void FormShow() override;

private:
    StationDb &db_;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // company: [OEM] Company of the settings table; openLog: shows the month log file.
    TAboutBox(const QString &company, std::function<void(const QString &)> openLog, QWidget *parent = nullptr);
    QLabel *ProductName, *Version, *Owner, *ProgramIcon;
    QPushButton *OKButton;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(const QString &)> openLog_;
};

// The DataBase picker: Tag 1 card holders, 2 readers, 3 sensors, 4 outputs, 0 closed.
class TdatabaseForm : public QDialog {
    Q_OBJECT
public:
    TdatabaseForm(const std::function<bool(int)> &hasRight, QWidget *parent = nullptr);
    QPushButton *CardBtn, *ReaderBtn, *SensorBtn, *OutputBtn, *CloseBtn;
    int Tag = 0;
};

// The Help picker: Tag 1 when the help contents were asked for.
class Thelpselform : public QDialog {
    Q_OBJECT
public:
    Thelpselform(const std::function<bool(int)> &hasRight, std::function<void()> showAbout, QWidget *parent = nullptr);
    QPushButton *ContentsBtn, *AboutBtn, *CloseBtn;
    int Tag = 0;
};

void ShowSysInfoForm(QWidget *parent, StationDb &db);
void ShowAboutBox(QWidget *parent, const QString &company, std::function<void(const QString &)> openLog);
// The picked editor (0 none).
int ShowDatabaseForm(QWidget *parent, const std::function<bool(int)> &hasRight);
int ShowHelpSelForm(QWidget *parent, const std::function<bool(int)> &hasRight, std::function<void()> showAbout);

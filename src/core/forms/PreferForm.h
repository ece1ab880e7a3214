#pragma once
// "Preferences": four pages over TPreferences. What belongs to other parts of the station
// (reader and code selection dialogs, the scan list, panels, the web server, the language
// switch of the open windows) goes through the hooks the opener sets; an unset hook does
// nothing.

#include "core/Preferences.h"

#include <QDialog>
#include <QList>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QButtonGroup;
class QWidget;
class StationDb;

struct TPreferHooks {
    // Reader selection (1 polled, 2 status bar, 3 latest photo) and a reader's code mask
    // (mode 4 status bar, 5 photo); the reader tag the mask dialog edited.
    std::function<void(int kind)> SelectReaders;
    std::function<QString(int mode)> EditTransMask;
    std::function<void()> UpdBzrPrn;
    // The last scan-list building found no active reader.
    std::function<bool()> NoActiveReader;
    // The polled readers changed: the server is told (SQL server) and the scan list rebuilt.
    std::function<void()> ScanSelectionChanged;
    std::function<void(const QString &photoMask)> SetPhotoMasks;
    std::function<void()> SwitchLanguage;
    std::function<void(bool on)> WebServer;
    std::function<void()> ReloadOnlineDates;
};

class TPreferForm : public QDialog {
    Q_OBJECT
public:
    TPreferForm(StationDb &db, const TPreferHooks &hooks, QWidget *parent = nullptr);

    // The radio groups: index 0 "All", 1 "Selective".
    QButtonGroup *Scan_Radio, *Sbr_radio, *sbt_radio, *lpr_radio, *lpt_radio;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7, *RemAcc_Btn;
    QCheckBox *ol_scan_cb, *ol_print_cb, *buz_cb, *WebSvr_CB, *YMD_CB, *DeptAcc_CB;
    QLineEdit *PollDelay_MEdit;
    QComboBox *ComboBox1;
    QWidget *Panel2;
    QComboBox *StartMonth, *StartWeek, *StartDay, *EndMonth, *EndWeek, *EndDay;
    QLineEdit *StartTime, *EndTime;

    bool ScanChanged = false;
    bool SbarMaskEdited = false, PhotoMaskEdited = false;
    QString SbarMaskReader, PhotoMaskReader;

    void Button6Click(); // Save
    void Button7Click(); // Close
    // With the international option on, every caption from the language file.
    void Prefer_SwitchLang();

private:
    QButtonGroup *radioGroup(QWidget *page, const QString &title, QPushButton *&select);
    void setRadio(QButtonGroup *g, bool selective);
    TPreferences prefs_;
    TPreferHooks hooks_;
    QList<std::function<void()>> captions_;
};

void ShowPreferForm(QWidget *parent, StationDb &db, const TPreferHooks &hooks);

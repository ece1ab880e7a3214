#include "core/forms/PreferForm.h"

#include "core/AdminMessages.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
QStringList months() { return {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}; }
QStringList weeks() { return {"1st", "2nd", "3rd", "4th", "5th"}; }
QStringList days() { return {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}; }
QString timeText(int h, int m) { return QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')); }
}

QButtonGroup *TPreferForm::radioGroup(QWidget *page, const QString &title, QPushButton *&select)
{
    auto *box = new QGroupBox(title, page);
    captions_ << [box, no = title == QLatin1String(" Scan Readers ") ? 261 : title == QLatin1String(" Transactions ") ? 74 : 84] {
        box->setTitle(GetIText(no));
    };
    auto *lay = new QHBoxLayout(box);
    auto *g = new QButtonGroup(box);
    auto *all = new QRadioButton(QStringLiteral("All"), box);
    auto *sel = new QRadioButton(QStringLiteral("Selective"), box);
    g->addButton(all, 0);
    g->addButton(sel, 1);
    select = new QPushButton(QStringLiteral("Select"), box);
    captions_ << [all, sel, select] {
        all->setText(GetIText(198));
        sel->setText(GetIText(263));
        select->setText(GetIText(262));
    };
    lay->addWidget(all);
    lay->addWidget(sel);
    lay->addWidget(select);
    page->layout()->addWidget(box);
    return g;
}

void TPreferForm::setRadio(QButtonGroup *g, bool selective)
{
    g->button(selective ? 1 : 0)->setChecked(true);
}

TPreferForm::TPreferForm(StationDb &db, const TPreferHooks &hooks, QWidget *parent) : QDialog(parent), prefs_(db), hooks_(hooks)
{
    setObjectName(QStringLiteral("PreferForm"));
    setWindowTitle(QStringLiteral("Preferences"));
    captions_ << [this] { setWindowTitle(GetIText(40)); };
    auto *top = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    // Every tab shows its whole caption: the window grows to the tab row rather than hiding
    // tabs behind scroll arrows or cutting their captions.
    tabs->setUsesScrollButtons(false);
    tabs->setElideMode(Qt::ElideNone);
    top->addWidget(tabs);
    auto page = [&](const QString &caption) {
        auto *w = new QWidget(tabs);
        new QVBoxLayout(w);
        const int index = tabs->addTab(w, caption);
        static const int texts[] = {258, 264, 265, 40};
        captions_ << [tabs, index] { tabs->setTabText(index, GetIText(texts[index])); };
        return w;
    };
    QWidget *scan = page(QStringLiteral("Online Scanning"));
    Scan_Radio = radioGroup(scan, QStringLiteral(" Scan Readers "), Button1);
    ol_scan_cb = new QCheckBox(QStringLiteral("Online Scanning"), scan);
    ol_print_cb = new QCheckBox(QStringLiteral("Online Printing"), scan);
    buz_cb = new QCheckBox(QStringLiteral("Buzzer on Alarm"), scan);
    for (QCheckBox *c : {ol_scan_cb, ol_print_cb, buz_cb}) scan->layout()->addWidget(c);
    captions_ << [this] {
        ol_scan_cb->setText(GetIText(258));
        ol_print_cb->setText(GetIText(259));
        buz_cb->setText(GetIText(260));
    };
    QWidget *sbar = page(QStringLiteral("Status Bar Message"));
    sbt_radio = radioGroup(sbar, QStringLiteral(" Transactions "), Button3);
    Sbr_radio = radioGroup(sbar, QStringLiteral(" Readers "), Button2);
    QWidget *photo = page(QStringLiteral("Latest Photo Display"));
    lpr_radio = radioGroup(photo, QStringLiteral(" Readers "), Button4);
    lpt_radio = radioGroup(photo, QStringLiteral(" Transactions "), Button5);
    QWidget *options = page(QStringLiteral("Options"));
    auto *delayRow = new QHBoxLayout;
    PollDelay_MEdit = new QLineEdit(options);
    PollDelay_MEdit->setInputMask(QStringLiteral("9999"));
    Button6 = new QPushButton(QStringLiteral("Save"), options);
    auto *delayLabel = new QLabel(QStringLiteral("Polling Rate Delay: "), options);
    auto *secondsLabel = new QLabel(QStringLiteral("seconds"), options);
    delayRow->addWidget(delayLabel);
    delayRow->addWidget(PollDelay_MEdit);
    delayRow->addWidget(secondsLabel);
    delayRow->addWidget(Button6);
    captions_ << [this, delayLabel, secondsLabel] {
        delayLabel->setText(GetIText(778));
        secondsLabel->setText(GetIText(306));
        Button6->setText(GetIText(65));
    };
    static_cast<QVBoxLayout *>(options->layout())->addLayout(delayRow);
    auto *languageLabel = new QLabel(QStringLiteral("Language"), options);
    options->layout()->addWidget(languageLabel);
    ComboBox1 = new QComboBox(options);
    ComboBox1->addItems({QStringLiteral("English"), QStringLiteral("Chinese (GB)"), QStringLiteral("Chinese (Big5)"), QStringLiteral("Malay")});
    WebSvr_CB = new QCheckBox(QStringLiteral("Web Server"), options);
    YMD_CB = new QCheckBox(QStringLiteral("yyyy/mm/dd"), options);
    DeptAcc_CB = new QCheckBox(QStringLiteral("Departmental Filtering"), options);
    captions_ << [this, languageLabel] {
        languageLabel->setText(GetIText(779));
        for (int i = 0; i < 4; ++i) ComboBox1->setItemText(i, GetIText(780 + i));
        WebSvr_CB->setText(GetIText(751));
        DeptAcc_CB->setText(GetIText(904));
    };
    for (QWidget *w : std::initializer_list<QWidget *>{ComboBox1, WebSvr_CB, YMD_CB, DeptAcc_CB}) options->layout()->addWidget(w);
    Panel2 = new QWidget(options);
    auto *dst = new QGridLayout(Panel2);
    auto combo = [&](const QStringList &items) {
        auto *c = new QComboBox(Panel2);
        c->addItems(items);
        c->setEditable(false); // changed only by selection
        return c;
    };
    StartMonth = combo(months()), StartWeek = combo(weeks()), StartDay = combo(days());
    EndMonth = combo(months()), EndWeek = combo(weeks()), EndDay = combo(days());
    StartTime = new QLineEdit(Panel2);
    EndTime = new QLineEdit(Panel2);
    for (QLineEdit *e : {StartTime, EndTime}) e->setInputMask(QStringLiteral("00:00"));
    QWidget *row0[] = {StartMonth, StartWeek, StartDay, StartTime};
    QWidget *row1[] = {EndMonth, EndWeek, EndDay, EndTime};
    for (int i = 0; i < 4; ++i) {
        dst->addWidget(row0[i], 0, i);
        dst->addWidget(row1[i], 1, i);
    }
    options->layout()->addWidget(Panel2);
    RemAcc_Btn = new QPushButton(QStringLiteral("Remove Obsolete Accessibility"), options);
    options->layout()->addWidget(RemAcc_Btn);
    Button7 = new QPushButton(QStringLiteral("&Close"), this);
    top->addWidget(Button7);
    captions_ << [this] { Button7->setText(GetIText(41)); };
    Prefer_SwitchLang();

    // Opening.
    const bool sqlServer = DBType != QLatin1String("P");
    PollDelay_MEdit->setText(QString::number(IniCfg.Options.PollDelaySec));
    PollDelay_MEdit->setVisible(!sqlServer);
    YMD_CB->setVisible(!sqlServer);
    YMD_CB->setChecked(YmdDates);
    WebSvr_CB->setVisible(!sqlServer && StdEdition);
    WebSvr_CB->setChecked(IniCfg.WebServer.WebEnabled);
    DeptAcc_CB->setVisible(sqlServer);
    DeptAcc_CB->setChecked(sqlServer && db.DbIniFlag(DbIniKey::DeptFilter));
    TDstRule s, e;
    const bool hasDst = !IniCfg.Options.DaylightSaving.isEmpty();
    ParseDaylightSaving(IniCfg.Options.DaylightSaving, s, e);
    StartMonth->setCurrentIndex(s.Month - 1), StartWeek->setCurrentIndex(s.Week - 1), StartDay->setCurrentIndex(s.Weekday - 1);
    EndMonth->setCurrentIndex(e.Month - 1), EndWeek->setCurrentIndex(e.Week - 1), EndDay->setCurrentIndex(e.Weekday - 1);
    StartTime->setText(timeText(s.Hour, s.Minute));
    EndTime->setText(timeText(e.Hour, e.Minute));
    Panel2->setVisible(hasDst);
    RemAcc_Btn->setVisible(IniCfg.Options.DelObsoleteAcc);
    ol_scan_cb->setChecked(ScanningOn);
    ol_print_cb->setChecked(IniCfg.CommSetting.OnLinePrinting);
    buz_cb->setChecked(IniCfg.CommSetting.BuzzerOnAlarm);
    setRadio(sbt_radio, prefs_.FirstMaskSelective(QStringLiteral("sbar_trans")));
    setRadio(lpt_radio, prefs_.FirstMaskSelective(QStringLiteral("photo_trans")));
    setRadio(Sbr_radio, prefs_.SomeReaderUnselected(QStringLiteral("sbar_selected")));
    setRadio(lpr_radio, prefs_.SomeReaderUnselected(QStringLiteral("photo_selected")));
    setRadio(Scan_Radio, IniKeyNumber(IniKey::ScanReader) == 1);
    const std::pair<QButtonGroup *, QPushButton *> pairs[] = {{Scan_Radio, Button1}, {Sbr_radio, Button2}, {sbt_radio, Button3},
                                                              {lpr_radio, Button4}, {lpt_radio, Button5}};
    for (const auto &pair : pairs) {
        QButtonGroup *g = pair.first;
        QPushButton *b = pair.second;
        b->setEnabled(g->checkedId() == 1);
        connect(g, &QButtonGroup::idClicked, b, [b](int id) { b->setEnabled(id == 1); });
    }

    // Reader selections.
    connect(Scan_Radio, &QButtonGroup::idClicked, this, [this](int id) {
        ScanChanged = true;
        if (id == 0) prefs_.SelectAllReaders(QStringLiteral("active"));
    });
    connect(Sbr_radio, &QButtonGroup::idClicked, this, [this](int id) { if (id == 0) prefs_.SelectAllReaders(QStringLiteral("sbar_selected")); });
    connect(lpr_radio, &QButtonGroup::idClicked, this, [this](int id) { if (id == 0) prefs_.SelectAllReaders(QStringLiteral("photo_selected")); });
    connect(sbt_radio, &QButtonGroup::idClicked, this, [this](int id) { if (id == 0) prefs_.SelectAllCodes(QStringLiteral("sbar_trans")); });
    connect(lpt_radio, &QButtonGroup::idClicked, this, [this](int id) { if (id == 0) prefs_.SelectAllCodes(QStringLiteral("photo_trans")); });
    const std::pair<QPushButton *, int> selectors[] = {{Button1, 1}, {Button2, 2}, {Button4, 3}};
    for (const auto &[b, kind] : selectors)
        connect(b, &QPushButton::clicked, this, [this, k = kind] {
            if (k == 1) ScanChanged = true;
            if (hooks_.SelectReaders) hooks_.SelectReaders(k);
        });
    connect(Button3, &QPushButton::clicked, this, [this] {
        if (!hooks_.EditTransMask) return;
        SbarMaskReader = hooks_.EditTransMask(4).left(12);
        SbarMaskEdited = !SbarMaskReader.isEmpty();
    });
    connect(Button5, &QPushButton::clicked, this, [this] {
        if (!hooks_.EditTransMask) return;
        PhotoMaskReader = hooks_.EditTransMask(5).left(12);
        PhotoMaskEdited = !PhotoMaskReader.isEmpty();
    });

    // Check boxes.
    connect(ol_scan_cb, &QCheckBox::clicked, this, [this](bool on) {
        ScanningOn = on;
        if (on && hooks_.NoActiveReader && hooks_.NoActiveReader())
            TellOperator(QStringLiteral("No Reader is Active, Click Selective then Select to Check!"), 710);
    });
    connect(ol_print_cb, &QCheckBox::clicked, this, [this](bool on) {
        IniCfg.CommSetting.OnLinePrinting = on;
        if (hooks_.UpdBzrPrn) hooks_.UpdBzrPrn();
    });
    connect(buz_cb, &QCheckBox::clicked, this, [this](bool on) {
        IniCfg.CommSetting.BuzzerOnAlarm = on;
        if (hooks_.UpdBzrPrn) hooks_.UpdBzrPrn();
    });
    connect(WebSvr_CB, &QCheckBox::clicked, this, [this](bool on) {
        if (!prefs_.SetWebServer(on)) TellOperator(prefs_.NotSavedText(), 0, {}, MsgBox::Error);
        if (hooks_.WebServer) hooks_.WebServer(on);
    });
    connect(YMD_CB, &QCheckBox::clicked, this, [this](bool on) {
        if (!prefs_.SetYmdDates(on)) TellOperator(prefs_.NotSavedText(), 0, {}, MsgBox::Error);
        if (hooks_.ReloadOnlineDates) hooks_.ReloadOnlineDates();
    });
    connect(ComboBox1, &QComboBox::activated, this, [this](int index) {
        if (!prefs_.ChooseLanguage(index)) TellOperator(prefs_.NotSavedText(), 0, {}, MsgBox::Error);
        if (hooks_.SwitchLanguage) hooks_.SwitchLanguage();
        Prefer_SwitchLang();
    });
    connect(RemAcc_Btn, &QPushButton::clicked, this, [this] {
        if (!AskOperator(QStringLiteral("Remove not-in-use door accessibilities ?"), QStringLiteral("Remove not-in-use door accessibilities ?")))
            return;
        const int n = prefs_.RemoveObsoleteAccess();
        if (n >= 0) TellOperator(QString::number(n) + QStringLiteral(" Records Removed."));
    });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
}

void TPreferForm::Prefer_SwitchLang()
{
    if (!IntlMode) return;
    for (const auto &apply : captions_) apply();
}

void TPreferForm::Button6Click()
{
    const TDstRule s{StartMonth->currentIndex() + 1, StartWeek->currentIndex() + 1, StartDay->currentIndex() + 1, 0, 0};
    const TDstRule e{EndMonth->currentIndex() + 1, EndWeek->currentIndex() + 1, EndDay->currentIndex() + 1, 0, 0};
    const QString delay = PollDelay_MEdit->text().trimmed();
    switch (prefs_.Save(Date().year(), !IniCfg.Options.DaylightSaving.isEmpty(), s, StartTime->text(), e, EndTime->text(),
                        DeptAcc_CB->isChecked(), delay)) {
    case TPreferences::SaveResult::InvalidDaylightSaving:
        TellOperator(QStringLiteral("Invalid settings for Daylight Saving !"));
        break;
    case TPreferences::SaveResult::BadStartTime: StartTime->setFocus(); break;
    case TPreferences::SaveResult::BadEndTime: EndTime->setFocus(); break;
    case TPreferences::SaveResult::EmptyPollDelay:
        PollDelay_MEdit->setText(QStringLiteral("0"));
        PollDelay_MEdit->setFocus();
        break;
    case TPreferences::SaveResult::NotWritten:
        // The operator must know the choice did not last; the dialog stays as it is.
        TellOperator(prefs_.NotSavedText(), 0, {}, MsgBox::Error);
        break;
    case TPreferences::SaveResult::Saved:
        PollDelayCountdown = 0;
        break;
    }
}

void TPreferForm::Button7Click()
{
    if (PollDelay_MEdit->text().trimmed().isEmpty()) {
        PollDelay_MEdit->setText(QStringLiteral("0"));
        PollDelay_MEdit->setFocus();
        return;
    }
    if (SbarMaskEdited) prefs_.CopyMaskToAll(QStringLiteral("sbar_trans"), SbarMaskReader);
    if (PhotoMaskEdited) {
        const QString mask = prefs_.CopyMaskToAll(QStringLiteral("photo_trans"), PhotoMaskReader);
        if (hooks_.SetPhotoMasks && !mask.isEmpty()) hooks_.SetPhotoMasks(mask);
    }
    const bool written = prefs_.SetScanRdr(Scan_Radio->checkedId());
    // The reader rows are already changed: the scan list follows them even when the
    // settings file refused the choice.
    if (ScanChanged && hooks_.ScanSelectionChanged) hooks_.ScanSelectionChanged();
    ScanChanged = false;
    if (!written) {
        TellOperator(prefs_.NotSavedText(), 0, {}, MsgBox::Error);
        return;
    }
    accept();
}

void ShowPreferForm(QWidget *parent, StationDb &db, const TPreferHooks &hooks)
{
    TPreferForm form(db, hooks, parent);
    form.exec();
}

/*
 * Opens listing previews, the card holder report filter and the floor plan picker for other
 * windows. The previews hand a builder to previewListing, which runs it and logs a failure.
 * InstallListingOpeners stores lambdas in the shared hook objects; they keep the database by
 * reference, so it has to outlive them or RemoveListingOpeners has to run first. The filter form
 * copies its widgets into filter_ only on OK, and the Ok flag in there tells callers an accepted
 * choice from a cancelled one.
 */
#include "reports/forms/ListingOpenerForms.h"

#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/IniSettings.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/ReportPreview.h"
#include "readers/ReaderMenus.h"
#include "reports/listings/ConfigListings.h"
#include "reports/listings/PointListings.h"
#include "platform/forms/LongListBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace listingopeners {

// Builds and previews a listing; a failure is logged with the tag and nothing is shown.
void previewListing(const char *tag, QWidget *parent, const std::function<TBandReport()> &build)
{
    // The builder is called inside the try because the listing is made there, not where the lambda
    // is written. A failing preview is caught here too; an exception not derived from
    // std::exception still reaches the caller.
    try {
        const TBandReport report = build();
        ShowReportPreview(report, parent);
    } catch (const std::exception &e) {
        DText(999, QLatin1String(tag) + QLatin1Char(' ') + ExceptionText(e));
    }
}

// Overwrites out even when the dialog was cancelled, so callers go by the result. A negative
// presetRow means no preset; otherwise both ends of that row start at the same value.
bool askCardFilter(StationDb &db, QWidget *parent, TCardRepFilter &out, int presetRow = -1, const QString &preset = {})
{
    TSQLCardRepFilterForm f(db, parent);
    if (presetRow >= 0) f.Preset(presetRow, preset, preset);
    ShowModal(f);
    out = f.Filter();
    return out.Ok;
}

} // namespace listingopeners

TSQLCardRepFilterForm::TSQLCardRepFilterForm(StationDb &db, QWidget *parent) : TFormBase<QDialog>(parent)
{
    setObjectName(QStringLiteral("TSQLCardRepFilterForm"));
    const bool local = NetEdition && IntlMode;
    auto text = [local](int no, const char *english) { return local ? GetIText(no) : QString::fromLatin1(english); };
    setWindowTitle(text(922, "Card Holder Report Filters"));
    // Loaded before the rows are built, as each pair of boxes is sized and filled from its
    // Choices.
    filter_.Load(db);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(text(91, "From:"), this), 0, 1);
    grid->addWidget(new QLabel(text(78, "To:"), this), 0, 2);
    for (int i = 0; i < CardFilterRows; ++i) {
        const TCardFilterRowDef &def = CardFilterRow(i);
        Rows[i] = new QCheckBox(text(def.TextNo, def.Caption), this);
        Rows[i]->setObjectName(QLatin1String(def.Name));
        FromBox[i] = new QComboBox(this);
        ToBox[i] = new QComboBox(this);
        for (QComboBox *c : {FromBox[i], ToBox[i]}) {
            SizeForLongList(c, filter_.Choices[i]);
            c->addItems(filter_.Choices[i]);
            c->setEnabled(false);
        }
        grid->addWidget(Rows[i], i + 1, 0);
        grid->addWidget(FromBox[i], i + 1, 1);
        grid->addWidget(ToBox[i], i + 1, 2);
        // The signal also comes when the box is ticked from code, so Preset enables the row's two
        // boxes without doing it itself.
        connect(Rows[i], &QCheckBox::toggled, this, [this, i](bool on) {
            FromBox[i]->setEnabled(on);
            ToBox[i]->setEnabled(on);
        });
    }
    grid->addWidget(new QLabel(text(80, "Order By:"), this), CardFilterRows + 1, 0);
    ComboBox1 = new QComboBox(this);
    ComboBox1->addItems(CardFilterOrderItems());
    // Only picking an item changes the order; keys typed into the list are dropped.
    ComboBox1->installEventFilter(this);
    grid->addWidget(ComboBox1, CardFilterRows + 1, 1);
    NoAcc_CB = new QCheckBox(QStringLiteral("Excluding No Access"), this);
    Excel_CB = new QCheckBox(QStringLiteral("Save as Excel File"), this);
    grid->addWidget(NoAcc_CB, CardFilterRows + 2, 0);
    grid->addWidget(Excel_CB, CardFilterRows + 2, 1);
    OKButton = new QPushButton(text(54, "OK"), this);
    CancelButton = new QPushButton(text(14, "Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, CardFilterRows + 3, 0, 1, 3);
    connect(OKButton, &QPushButton::clicked, this, [this] {
        // The widgets are read before Ok is set and the dialog ends. Cancel skips both steps, so
        // nothing changed on the window gets into filter_.
        readBack();
        filter_.Ok = true;
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

bool TSQLCardRepFilterForm::eventFilter(QObject *watched, QEvent *event)
{
    // Swallows arrow keys as well as letters. The opened drop-down has a view of its own, which
    // this filter does not watch.
    if (watched == ComboBox1 && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) return true;
    return TFormBase<QDialog>::eventFilter(watched, event);
}

void TSQLCardRepFilterForm::Preset(int row, const QString &from, const QString &to)
{
    if (row < 0 || row >= CardFilterRows) return;
    Rows[row]->setChecked(true);
    for (auto [box, value] : {std::pair{FromBox[row], from}, std::pair{ToBox[row], to}}) {
        // A box that is not editable ignores a text none of its items match, so a value missing
        // from the choices is added first.
        if (box->findText(value) < 0) box->addItem(value);
        box->setCurrentText(value);
    }
}

void TSQLCardRepFilterForm::readBack()
{
    // The ends of unticked rows are copied too; On tells which rows count.
    for (int i = 0; i < CardFilterRows; ++i) {
        filter_.On[i] = Rows[i]->isChecked();
        filter_.From[i] = FromBox[i]->currentText();
        filter_.To[i] = ToBox[i]->currentText();
    }
    // The order is kept as a position, so it has a meaning only against the item order of
    // CardFilterOrderItems.
    filter_.Order = ComboBox1->currentIndex();
    filter_.ExcludeNoAccess = NoAcc_CB->isChecked();
    filter_.Excel = Excel_CB->isChecked();
}

// Gives what readBack last stored, so later changes on the window do not show until OK is pressed.
// The reference lives no longer than the form, which is why askCardFilter copies it.
const TCardRepFilter &TSQLCardRepFilterForm::Filter() { return filter_; }

TFloorPlanForm::TFloorPlanForm(StationDb &db, QWidget *parent) : TFormBase<QDialog>(parent)
{
    setObjectName(QStringLiteral("TFloorPlanForm"));
    setWindowTitle(InIntern(213, QStringLiteral("Floor Plans")));
    auto *box = new QVBoxLayout(this);
    Memo1 = new QLabel(IntlMode ? GetIText(813)
                                : QStringLiteral("Double-click a floor plan \ntag to jump to the plan \ndirectly."),
                       this);
    ListBox1 = new QListWidget(this);
    ListBox1->addItems(FloorPlanTags(db));
    Button2 = new QPushButton(InIntern(41, QStringLiteral("Close")), this);
    box->addWidget(Memo1);
    box->addWidget(ListBox1);
    box->addWidget(Button2);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFloorPlanForm::ListBox1DblClick()
{
    if (ListBox1->count() == 0 || !ListBox1->currentItem()) return;
    // Blanks around the tag are dropped: "Lobby  " comes back as "Lobby".
    ChosenPlan = ListBox1->currentItem()->text().trimmed();
    accept();
}

void PreviewHolidayListing(StationDb &db, QWidget *parent, bool holidaySets)
{
    // The columns' captions, the rows' source and, for the one holiday list, whether the
    // header is restricted.
    const QStringList settings =
        holidaySets ? QStringList{QStringLiteral("Holiday Set Listing"), InIntern(68, QStringLiteral("Holiday Set")),
                                  InIntern(165, QStringLiteral("Date")), QStringLiteral("Description"),
                                  QStringLiteral("select * from hsdet order by tag_name,h_date")}
                    : QStringList{InIntern(714, QStringLiteral("Holidays Listing")), InIntern(68, QStringLiteral("Date")),
                                  InIntern(165, QStringLiteral("Description")),
                                  DBType == QLatin1String("S") ? QStringLiteral("select * from holdate order by date") : QStringLiteral("Holdate.db"),
                                  IniCfg.Naro.Header ? QStringLiteral("Y") : QStringLiteral("N")};
    // Both lists have five entries but are laid out differently. The sets have three captions and
    // the query last, at index 4; the single list has two captions, its source at index 3 and the
    // header flag at index 4.
    listingopeners::previewListing("<TzoRep>", parent, [&] { return HolidayListing(db, settings); });
}

void PreviewSensorListing(StationDb &db, QWidget *parent)
{
    listingopeners::previewListing("<SenRep>", parent, [&] { return SensorListing(db); });
}

void PreviewOutputListing(StationDb &db, QWidget *parent)
{
    listingopeners::previewListing("<OutRep>", parent, [&] { return OutputListing(db); });
}

void PreviewModemListing(StationDb &db, QWidget *parent)
{
    listingopeners::previewListing("<ModRep>", parent, [&] { return ModemListing(db); });
}

// The map's point list: every reader whose tag starts with a printable character.
void PreviewReaderSummaryListing(StationDb &db, QWidget *parent)
{
    listingopeners::previewListing("<SRdrRep>", parent,
                                   [&] { return ReaderSummaryListing(db, TListingRange::Printable(), QString()); });
}

QString ChooseFloorPlan(StationDb &db, QWidget *parent)
{
    TFloorPlanForm f(db, parent);
    ShowModal(f);
    return f.ChosenPlan;
}

void InstallListingOpeners(StationDb &db, QWidget *parent)
{
    using namespace listingopeners;
    // Turns null when the window is destroyed, so a hook called later opens its dialog without a
    // parent instead of using a dead pointer.
    QPointer<QWidget> owner(parent);
    ReaderMenuHooks().CardReportFilter = [&db, owner](const QString &readerTag, TCardReportFilter &filter) {
        TCardRepFilter chosen;
        // Row 0 is preset with the reader's tag at both ends. The caller's filter is filled even
        // after Cancel; only the returned Ok says whether to use it.
        askCardFilter(db, owner, chosen, 0, readerTag);
        filter = chosen.ReaderFilter();
        return chosen.Ok;
    };
    TCardReportViews &views = StationCardReportViews();
    views.GetCardReportFilters = [&db, owner](TCardReportFilters &f) {
        TCardRepFilter chosen;
        const bool ok = askCardFilter(db, owner, chosen);
        // CardUserFieldsOn is looked at on each call, so a changed setting counts without
        // installing the hooks again.
        f = chosen.Filters(CardUserFieldsOn == 4);
        return ok;
    };
    views.ViewExtCardReport = [&db, owner](TQuery &q) {
        previewListing("<CExtRep>", owner, [&] {
            return ExtCardListing(db, std::make_shared<TReportQueryData>(q), TExtCardListingOptions::FromStation(db));
        });
    };
}

void RemoveListingOpeners()
{
    // Clearing the hooks drops the captured database reference. They are shared by the whole
    // program, so this removes whichever openers were installed last.
    ReaderMenuHooks().CardReportFilter = nullptr;
    StationCardReportViews().GetCardReportFilters = nullptr;
    StationCardReportViews().ViewExtCardReport = nullptr;
}

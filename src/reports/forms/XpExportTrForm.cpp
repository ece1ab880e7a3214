/*
 * Exports the door transactions of a date and time range, narrowed by up to six from/to filters,
 * to a text or Excel file. Ticking a filter makes FilterClick read its values through listOf,
 * which respects the operator's department and controller limits. Button1Click then checks the
 * input, asks for a file, gathers everything in a TExportSelection, opens a TExportSource on it
 * and passes that to RunExport. Station events run while it works, so the window can be cancelled
 * midway. It closes itself only after a successful export.
 */
#include "reports/forms/XpExportTrForm.h"

#include "platform/forms/FileDialogs.h"

#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"
#include "reports/access/AccessReport.h"
#include "reports/forms/ReportForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace xpexportform {

// The four tables here run in parallel, and the same index is used for FilterBoxes, FromLists and
// ToLists. TMergeFilter values are cast to that index, so a new or moved filter must change all of
// them together. Index 1, for example, reads tag_name from rdrmain.
const int FilterTexts[6] = {102, 84, 70, 75, 72, 73};
const char *const FilterCaptions[6] = {"&Staff Number:", "Co&ntroller:", "C&ard Number:", "Na&me:", "De&partment:", "P&osition:"};
const char *const FilterColumns[6] = {"staff_number", "tag_name", "card_number", "name", "user1", "user2"};
const char *const FilterTables[6] = {"cards", "rdrmain", "cards", "cards", "cards", "cards"};

// Takes the hour from characters 0-1 and the minute from 3-4: "08:30" gives 8 and 30. "25:00"
// converts to numbers but makes an invalid QTime, so ok becomes false.
QTime readTime(const QString &t, bool &ok)
{
    const QTime v(t.mid(0, 2).toInt(&ok), t.mid(3, 2).toInt());
    ok = ok && v.isValid();
    return v;
}

} // namespace xpexportform

TExportTrForm::TExportTrForm(StationDb &db, TExportFormHooks hooks, QWidget *parent) : TLongWorkDialog(parent), db_(db), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("TExportTrForm"));
    setWindowTitle(InIntern(172, QStringLiteral("Export Transactions")));
    auto *g = new QGridLayout(this);
    // Must match the field order of the short dates, which SetDates writes into these fields and
    // Button1Click parses back.
    const QString dateMask = YmdDates ? QStringLiteral("0000/00/00;_") : QStringLiteral("00/00/0000;_");
    MaskEdit1 = new QLineEdit(this);
    MaskEdit2 = new QLineEdit(this);
    MaskEdit3 = new QLineEdit(this);
    MaskEdit4 = new QLineEdit(this);
    for (QLineEdit *e : {MaskEdit1, MaskEdit2}) e->setInputMask(dateMask);
    for (QLineEdit *e : {MaskEdit3, MaskEdit4}) e->setInputMask(QStringLiteral("00:00;_"));
    // Every field and choice has its Alt letter: the dates by their captions, the filters,
    // the kinds of file and the buttons by their own.
    auto *dateLabel = new QLabel(InIntern(68, QStringLiteral("&Date/Time:")), this);
    auto *toLabel = new QLabel(InIntern(78, QStringLiteral("&To")), this);
    dateLabel->setBuddy(MaskEdit1);
    toLabel->setBuddy(MaskEdit2);
    g->addWidget(dateLabel, 0, 0);
    g->addWidget(new QLabel(InIntern(91, QStringLiteral("From")), this), 0, 1);
    g->addWidget(toLabel, 0, 2);
    g->addWidget(MaskEdit1, 1, 1);
    g->addWidget(MaskEdit2, 1, 2);
    g->addWidget(MaskEdit3, 2, 1);
    g->addWidget(MaskEdit4, 2, 2);
    for (int i = 0; i < 6; ++i) {
        FilterBoxes[size_t(i)] = new QCheckBox(InIntern(xpexportform::FilterTexts[i], QLatin1String(xpexportform::FilterCaptions[i])), this);
        FromLists[size_t(i)] = new QComboBox(this);
        ToLists[size_t(i)] = new QComboBox(this);
        // The lists start disabled to match the unticked box, since toggled fires only on a
        // change.
        FromLists[size_t(i)]->setEnabled(false);
        ToLists[size_t(i)]->setEnabled(false);
        // The six filters fill rows 3 to 8; the file kinds start at row 9, so another filter would
        // mean moving the rows below.
        g->addWidget(FilterBoxes[size_t(i)], 3 + i, 0);
        g->addWidget(FromLists[size_t(i)], 3 + i, 1);
        g->addWidget(ToLists[size_t(i)], 3 + i, 2);
        connect(FilterBoxes[size_t(i)], &QCheckBox::toggled, this, [this, i] { FilterClick(i); });
    }
    Text_RB = new QRadioButton(InIntern(765, QStringLiteral("as Te&xt File")), this);
    Excel_RB = new QRadioButton(InIntern(766, QStringLiteral("as Exce&l File")), this);
    Text_RB->setChecked(true);
    Custom_CB = new QCheckBox(QStringLiteral("As Customized"), this);
    // Stays hidden until FormCreate looks at the raw format setting. The box is never enabled
    // here: it only shows the setting, and Button1Click reads the setting itself.
    Custom_CB->setVisible(false);
    Custom_CB->setEnabled(false);
    g->addWidget(Text_RB, 9, 0);
    g->addWidget(Excel_RB, 9, 1);
    g->addWidget(Custom_CB, 9, 2);
    EpStatus = new QLineEdit(this);
    EpStatus->setReadOnly(true);
    EpStatus->setStyleSheet(QStringLiteral("QLineEdit { color: lime; background: black; font-style: italic; }"));
    g->addWidget(EpStatus, 10, 0, 1, 3);
    Button1 = new QPushButton(InIntern(65, QStringLiteral("&Export")), this);
    Button2 = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    g->addLayout(buttons, 11, 0, 1, 3);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // Today is the default range; ShowExportTransactions may overwrite it before the window is
    // shown.
    SetDates(Date(), Date());
}

void TExportTrForm::FormCreate()
{
    // The limits must be known before a box is ticked below, because ticking runs FilterClick,
    // which reads the lists with them.
    if (DeptFilterOn && hooks_.GetARDeptList) hooks_.GetARDeptList(depts_, ctrls_);
    if (depts_ != QLatin1String("_ALL_")) {
        // A limited operator gets the filter ticked and locked, so it cannot be taken off. Ticking
        // also fills the two lists with the permitted departments only.
        FilterBoxes[size_t(TMergeFilter::Department)]->setChecked(true);
        FilterBoxes[size_t(TMergeFilter::Department)]->setEnabled(false);
    }
    if (ctrls_ != QLatin1String("_ALL_")) {
        FilterBoxes[size_t(TMergeFilter::Controller)]->setChecked(true);
        FilterBoxes[size_t(TMergeFilter::Controller)]->setEnabled(false);
    }
    Custom_CB->setVisible(IniCfg.RawFormat.Enable);
    Custom_CB->setChecked(IniCfg.RawFormat.Enable);
}

// Sets the times to the whole day. With the department filter on, the department box is ticked and
// locked here even for an operator whose list is "_ALL_"; if FormCreate already ticked it, nothing
// is read again.
void TExportTrForm::FormShow()
{
    MaskEdit3->setText(QStringLiteral("00:00"));
    MaskEdit4->setText(QStringLiteral("23:59"));
    if (DeptFilterOn) {
        FilterBoxes[size_t(TMergeFilter::Department)]->setChecked(true);
        FilterBoxes[size_t(TMergeFilter::Department)]->setEnabled(false);
    }
}

void TExportTrForm::SetDates(const QDate &from, const QDate &to)
{
    MaskEdit1->setText(ShowShortDate(from));
    MaskEdit2->setText(ShowShortDate(to));
}

// Reads the choices of one filter in column order. Column and table names come from the constant
// tables above, while the operator's names are bound as parameters. For staff numbers and two
// permitted departments the statement is "select staff_number from cards where user1 in (:v0,:v1)
// order by staff_number".
QStringList TExportTrForm::listOf(int filter)
{
    const QString col = QLatin1String(xpexportform::FilterColumns[filter]);
    // Many cards share a department or a position, so these two lists are reduced to distinct
    // values.
    const bool distinct = filter == int(TMergeFilter::Department) || filter == int(TMergeFilter::Position);
    QString sql = QStringLiteral("select ") + (distinct ? QStringLiteral("distinct ") : QString()) + col + QStringLiteral(" from ")
                  + QLatin1String(xpexportform::FilterTables[filter]);
    QVariantMap params;
    // The operator's departments and controllers, bound one by one.
    const bool byDept = filter != int(TMergeFilter::Controller) && filter != int(TMergeFilter::Position) && depts_ != QLatin1String("_ALL_");
    // Controllers are limited by their own list, and the other limited filters by department, so
    // at most one of the two conditions applies.
    const bool byCtrl = filter == int(TMergeFilter::Controller) && ctrls_ != QLatin1String("_ALL_");
    if (byDept || byCtrl) {
        const QStringList values = RightsListNames(byDept ? depts_ : ctrls_);
        QStringList marks;
        for (int i = 0; i < values.size(); ++i) {
            marks << QStringLiteral(":v%1").arg(i);
            params.insert(QStringLiteral("v%1").arg(i), values.at(i));
        }
        // A limit without names still needs something between the brackets, because "in ()" is not
        // valid in standard SQL.
        sql += QStringLiteral(" where ") + (byDept ? QStringLiteral("user1") : QStringLiteral("tag_name")) + QStringLiteral(" in (")
               + (marks.isEmpty() ? QStringLiteral("''") : marks.join(QLatin1Char(','))) + QLatin1Char(')');
    }
    sql += QStringLiteral(" order by ") + col;
    TQuery q(db_.Database1.DatabaseName);
    QStringList out;
    // A statement that fails gives an empty list, which FilterClick treats like a table without
    // rows.
    if (!db_.RunSQL(q, sql, params, true)) return out;
    for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed();
    return out;
}

// Each tick reads the values afresh and resets the choice. Unticking only disables the lists;
// their contents stay but are ignored, as Button1Click looks at ticked boxes only.
void TExportTrForm::FilterClick(int filter)
{
    try {
        const bool on = FilterBoxes[size_t(filter)]->isChecked();
        FromLists[size_t(filter)]->setEnabled(on);
        ToLists[size_t(filter)]->setEnabled(on);
        if (!on) return;
        const QStringList values = listOf(filter);
        for (QComboBox *c : {FromLists[size_t(filter)], ToLists[size_t(filter)]}) {
            c->clear();
            c->addItems(values);
        }
        if (!values.isEmpty()) {
            // From starts at the first value and To at the last, so a new filter covers the whole
            // list: with 40 values, rows 0 and 39.
            FromLists[size_t(filter)]->setCurrentIndex(0);
            ToLists[size_t(filter)]->setCurrentIndex(int(values.size()) - 1);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ExportTr.Filter> ") + ExceptionText(e));
    }
}

// Returns the chosen path, or an empty one on cancel. fileType counts from 1 and is updated to the
// kind picked in the dialog. A set AskFile replaces both dialogs.
QString TExportTrForm::askFile(const TExportFileProposal &p, int &fileType)
{
    if (AskFile) return AskFile(p, fileType);
    if (IntlMode) {
        int type = fileType;
        const QString chosen = AskFileName(p.Folder, p.Name, this, &type);
        // AskFileName's type is raised by one here to fit the count from 1: its 0 becomes 1.
        fileType = type + 1;
        return chosen;
    }
    const std::unique_ptr<QFileDialog> made = MakeFileDialog(this, windowTitle(), p.Folder + p.Name, p.Filter);
    QFileDialog &dlg = *made;
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters = p.Filter.split(QStringLiteral(";;"));
    // Type 2 selects filters[1]; a type outside the list leaves the dialog's own first choice.
    if (p.FileType >= 1 && p.FileType <= filters.size()) dlg.selectNameFilter(filters.at(p.FileType - 1));
    if (ShowModal(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    const qsizetype chosenType = filters.indexOf(dlg.selectedNameFilter());
    // The type stays as proposed when the selected filter is not in the list or the proposal came
    // with type 0.
    if (chosenType >= 0 && p.FileType > 0) fileType = int(chosenType) + 1;
    return dlg.selectedFiles().first();
}

// Runs one export from checking to result. Everything up to the file dialog only reads, so those
// early returns leave the window as it was; after SetRunning(true), every way out has to go
// through ended.
void TExportTrForm::Button1Click()
{
    try {
        const QDate from = ParseShortDate(MaskEdit1->text()), to = ParseShortDate(MaskEdit2->text());
        bool ok1 = false, ok2 = false;
        const QTime t1 = xpexportform::readTime(MaskEdit3->text(), ok1), t2 = xpexportform::readTime(MaskEdit4->text(), ok2);
        if (!from.isValid() || !to.isValid() || !ok1 || !ok2) {
            // Names the first field that fails, in the order from date, to date, from time, to
            // time.
            const QString bad = !from.isValid() ? MaskEdit1->text() : !to.isValid() ? MaskEdit2->text() : !ok1 ? MaskEdit3->text() : MaskEdit4->text();
            MsgBox::Inform(windowTitle(), QLatin1Char('\'') + bad + QStringLiteral("' is not a valid date or time"), MsgBox::Error);
            return;
        }
        // Equal dates pass, giving an export of a single day.
        if (to < from) {
            MsgBox::Inform(windowTitle(), InIntern(711, QStringLiteral("<To Date> may not be earlier than <From Date>")) + QLatin1Char('.'), MsgBox::Error);
            MaskEdit2->setFocus();
            return;
        }
        const bool excel = Excel_RB->isChecked();
        // The raw format is proposed only outside IntlMode, and the program folder stands in when
        // no attendance folder is set.
        const TExportFileProposal proposal = ProposeExportFile(excel, IniCfg.AccessReport.TimeClock, IniCfg.RawFormat.Enable && !IntlMode, Date(), ExeDir,
                                                               AttendanceFolder().isEmpty() ? ExeDir : AttendanceFolder());
        int fileType = proposal.FileType;
        const QString chosen = askFile(proposal, fileType);
        if (chosen.isEmpty()) return;

        TExportSelection sel;
        sel.From = from;
        sel.To = to;
        sel.FromTime = t1;
        sel.ToTime = t2;
        for (int i = 0; i < 6; ++i)
            if (FilterBoxes[size_t(i)]->isChecked()) {
                // Unticked filters keep the selection's default values, whatever their lists still
                // show.
                sel.Filters.From[size_t(i)] = FromLists[size_t(i)]->currentText();
                sel.Filters.To[size_t(i)] = ToLists[size_t(i)]->currentText();
            }
        // The operator's lists, as exact lists ("_ALL_" for no limit).
        if (DeptFilterOn && depts_ != QLatin1String("_ALL_")) {
            // The from/to filter alone is not enough, as it is a range: an operator limited to
            // "Admin" and "Sales" could pick those two as ends, and "Lab" would lie between them.
            // The exact list keeps it out.
            sel.LimitDepartments = true;
            sel.Departments = RightsListNames(depts_);
        }
        if (DeptFilterOn && ctrls_ != QLatin1String("_ALL_")) {
            sel.LimitControllers = true;
            sel.Controllers = RightsListNames(ctrls_);
        }
        // Chosen before the source is opened, because both ReadFieldsOf and RunExport depend on
        // the kind.
        const TExportKind kind = ChooseExportKind(excel, fileType, IniCfg.RawFormat.Enable, IntlMode);
        TExportSource src(db_, sel);
        ReadFieldsOf(kind, src);
        src.MergeStatus = [this](const QString &t) { EpStatus->setText(t); };
        // While the server's rows are awaited the station's events run, and Close cancels.
        src.Waiting = [] { LetStationRun(); };
        src.Cancelled = [this] { return CancelAsked(); };
        SetRunning(true);
        const QString closeText = Button2->text();
        // Events run during the export, so a second click could otherwise start another one inside
        // it.
        Button1->setEnabled(false);
        Button2->setText(QStringLiteral("&Cancel"));
        // Puts the window back to its idle state. closeText is captured by reference, so this must
        // not be kept beyond this function.
        const auto ended = [this, &closeText] {
            SetRunning(false);
            Button2->setText(closeText);
            Button1->setEnabled(true);
        };
        TExportResult r;
        try {
            if (DBType != QLatin1String("S")) EpStatus->setText(InIntern(735, QStringLiteral("Merging Records...")));
            if (!src.Open()) {
                // Open gave no records, and no path has been worked out yet, so the user is told
                // and the window stays open for another selection.
                ended();
                EpStatus->clear();
                MsgBox::Inform(windowTitle(), IntlMode ? GetIText(712) + QStringLiteral(" !") : QStringLiteral("No Record exported."));
                return;
            }
            if (DBType != QLatin1String("S")) EpStatus->setText(InIntern(736, QStringLiteral("Records Merged.")));
            // In IntlMode the chosen path is used as it is; otherwise ExportFileName works out the
            // final name from the choice and the file type.
            const QString path = IntlMode ? chosen : ExportFileName(chosen, excel, fileType);
            TExportOptions o = TExportOptions::FromSettings();
            o.UnitOf = hooks_.UnitOf;
            // A few times a second: the count is shown and the station's events run (its clock,
            // polling, this window's Close, which cancels).
            o.Progress = [this](int n) {
                EpStatus->setText(RecordsCopiedText(n));
                LetStationRun();
            };
            o.Cancelled = [this] { return CancelAsked(); };
            r = RunExport(kind, src, o, path);
        } catch (const EExportStopped &) {
            // A stop raised as an exception becomes an ordinary cancelled result, so it takes the
            // same path as a cancel reported by RunExport.
            r.Cancelled = true;
        } catch (...) {
            // The window is made usable before the outer handler shows its message for a standard
            // exception.
            ended();
            throw;
        }
        ended();
        // Tested before Ok, so a cancel gets a status line and not an error box.
        if (r.Cancelled) {
            EpStatus->setText(QStringLiteral("Export cancelled; no file was written."));
            return;
        }
        // The window stays open with its choices kept, so the user can try again.
        if (!r.Ok) {
            DText(999, QStringLiteral("<ExportTr.B1> ") + r.Error);
            EpStatus->clear();
            MsgBox::Inform(windowTitle(), QStringLiteral("Nothing was exported: ") + r.Error, MsgBox::Error);
            return;
        }
        MsgBox::Inform(windowTitle(), RecordsExportedText(r.Count));
        // Reached only after a successful export; the window closes once the count has been
        // confirmed.
        accept();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ExportTr.B1> ") + ExceptionText(e));
        MsgBox::Inform(windowTitle(), QStringLiteral("Nothing was exported: ") + ExceptionText(e), MsgBox::Error);
    }
}

void ShowExportTransactions(StationDb &db, const TExportFormHooks &hooks, QWidget *parent, const QDate &from, const QDate &to)
{
    TExportTrForm f(db, hooks, parent);
    // Both dates must be valid to replace the constructor's default; a single valid one is ignored
    // and today stays in both fields.
    if (from.isValid() && to.isValid()) f.SetDates(from, to);
    ShowModal(f);
}

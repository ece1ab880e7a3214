#pragma once
// "Export Transactions": the dates, the time window and the six filters of an export, the
// kind of file, and the export itself through the window-free writers.

#include "core/StationDb.h"
#include "core/forms/LongWorkDialog.h"
#include "reports/export/ExportChoice.h"

#include <QDate>
#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

struct TExportFormHooks {
    // The operator's departments and controllers (quoted, comma-separated, or "_ALL_").
    std::function<void(QString &, QString &)> GetARDeptList;
    // A device's unit number in the scan list (0 when unknown).
    std::function<int(const QString &)> UnitOf;
};

class TExportTrForm : public TLongWorkDialog {
    Q_OBJECT
public:
    TExportTrForm(StationDb &db, TExportFormHooks hooks, QWidget *parent = nullptr);

    void SetDates(const QDate &from, const QDate &to);
    void Button1Click();
    void FilterClick(int filter);

    // The file the export goes to: the proposal and the chosen type in, the chosen path out
    // (empty when cancelled). Set by tests; the save dialogs otherwise.
    std::function<QString(const TExportFileProposal &, int &)> AskFile;

    QLineEdit *MaskEdit1 = nullptr, *MaskEdit2 = nullptr, *MaskEdit3 = nullptr, *MaskEdit4 = nullptr;
    std::array<QCheckBox *, 6> FilterBoxes{};
    std::array<QComboBox *, 6> FromLists{}, ToLists{};
    QRadioButton *Text_RB = nullptr, *Excel_RB = nullptr;
    QCheckBox *Custom_CB = nullptr;
    QLineEdit *EpStatus = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;

    // True while the rows are written (Close then cancels).
    bool Exporting() const { return Running(); }

protected:
    void FormCreate() override;
    void FormShow() override;

private:
    QString askFile(const TExportFileProposal &p, int &fileType);
    QStringList listOf(int filter);
    StationDb &db_;
    TExportFormHooks hooks_;
    QString depts_ = QStringLiteral("_ALL_"), ctrls_ = QStringLiteral("_ALL_");
};

// The export window, modal, on the dates given when both are valid (the access report passes
// its own).
void ShowExportTransactions(StationDb &db, const TExportFormHooks &hooks, QWidget *parent, const QDate &from, const QDate &to);

#pragma once
// "QJ804 FingerPrint Reader Configuration": the editor of table QJDev. Showing it brings
// the table in step with the readers; "Edit" (or a double-click) copies the current row
// into the fields, "Save" writes it, "Cancel" leaves it. A thin view over EnrolDevTable.

#include "core/forms/FormBase.h"
#include "devices/enrol/EnrolDevTable.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class StationDb;

class TEnrolConfigForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TEnrolConfigForm(StationDb &db, QWidget *parent = nullptr);

    void FormShow() override;
    void EditClick();  // "Edit" / "Save"
    void CloseClick(); // "Close" / "Cancel"
    bool Editing() const { return editing_; }

    QTableWidget *Grid;
    QLineEdit *TagEdit, *InIPEdit, *OutIPEdit;
    QCheckBox *InRdrBox, *InMasterBox, *OutRdrBox;
    QComboBox *InUnitBox, *OutUnitBox;
    QPushButton *EditBtn, *CloseBtn;

private:
    void reload();
    void setEditing(bool on);
    StationDb &db_;
    QList<TQJDevRow> rows_;
    bool editing_ = false;
};

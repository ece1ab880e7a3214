#pragma once
// "Upload & Verify Card DB at " + reader: the verify table of one card upload, its two row
// sets, "Correct &Errors" and "Transfer Unknown Cards to Database", over TVerifyView.

#include "comm/forms/WindowLineJob.h"
#include "core/forms/FormBase.h"
#include "readers/VerifyView.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

class TViewDataForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TViewDataForm(StationDb &db, TVerifyServices services, QWidget *parent = nullptr);

    TVerifyView &View() { return view_; }
    // The opener's part: the reader (the target of corrections) and the records received.
    void SetReader(const QString &reader, int recordCount);

    void FormCreate() override;
    // Fills the grid with the rows of the chosen view mode (also on showing).
    void ExceptionRadioClick();
    void DBGrid1DblClick();
    void CorrectButtonClick();
    void BitBtn1Click();
    void EnabledControls(bool on);

    QRadioButton *UploadedRadio, *ExceptionRadio;
    QLabel *TotalLabel, *TotalValue;
    QTableWidget *DBGrid1;
    QPushButton *CorrectButton, *CloseButton, *BitBtn1;

protected:
    void showEvent(QShowEvent *event) override;

public:
    // A close asked while the correction goes on is put off until it has ended.
    void done(int result) override
    {
        if (!work_.PutOffDone(result)) QDialog::done(result);
    }

private:
    StationDb &db_;
    TVerifyView view_;
    bool localTables_;
    // Last: taken down first, it ends a correction still going on before the parts it uses go.
    TWindowWork work_{this};
};

// Opens the verify view of one upload modally with the services the main form set.
void OpenVerifyView(const QString &readerTag, int recordCount);

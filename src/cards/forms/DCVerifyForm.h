#pragma once
// "MIFARE Dup.Card Verification": one controller's duplicate-card list against the register,
// over TDupCardVerify.

#include "core/forms/FormBase.h"
#include "cards/DupCardVerify.h"
#include "comm/forms/WindowLineJob.h"

#include <QDialog>

class QComboBox;
class QPushButton;
class QTableWidget;

class TDCVerifyForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TDCVerifyForm(StationDb &db, TUserCommands *commands, const QString &preselected = {}, QWidget *parent = nullptr);

    TDupCardVerify &Verify() { return verify_; }
    // Retrieve and Rectify use the line: each is a job on it, the window's controls off while
    // it waits for its turn; closing the window withdraws it. Unset: at once.
    TLineJobs *Line = nullptr;
    bool Waiting() const { return work_.Waiting() > 0; }
    void FormShow() override;
    void Button2Click(); // Retrieve
    void Button1Click(); // Rectify
    void ShowRows();

    QComboBox *ControllerBox;
    QTableWidget *Grid;
    QPushButton *Button1, *Button2;

private:
    StationDb &db_;
    TDupCardVerify verify_;
    QString preselected_;
    void onLine(const QString &what, QString (TDupCardVerify::*run)());
public:
    // A close asked while an operation goes on is put off until it has ended.
    void done(int result) override
    {
        if (!work_.PutOffDone(result)) QDialog::done(result);
    }

private:
    // Last: taken down first, it ends an operation still going on before the parts it uses go.
    TWindowWork work_{this};
};

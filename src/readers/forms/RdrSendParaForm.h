#pragma once
// "Send Reader Parameters": the fourteen parameter boxes and the target; the send plan
// (TRdrSendPara) does the work.

#include "comm/forms/WindowLineJob.h"
#include "core/forms/FormBase.h"
#include "readers/RdrSendPara.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QGroupBox;
class QPushButton;
class StationDb;
class TReaderTargetBox;

class TRdrSendParaForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TRdrSendParaForm(StationDb &db, QWidget *parent = nullptr);

    // Opening mode: 1 one fixed reader (put into the target's label), 2 chosen here.
    int Tag = 2;
    // The station's command layer the groups go out through (set by the opener).
    TCommandSender *Commands = nullptr;
    // The line's job queue: each command is a job there, in its turn (at once when unset).
    TLineJobs *Line = nullptr;

    QGroupBox *ParamGroup;
    std::array<QCheckBox *, ParamGroupCount> Boxes{};
    QPushButton *SelectAllButton, *SendButton, *CloseButton;
    TReaderTargetBox *Target;

    void FormShow() override;
    void SelectAllClick();
    void SendButtonClick();
    // Only "Date/Time" and "Access Time Zones" for a fingerprint terminal shown alone.
    void ApplyFingerprintRule();
    TParamTicks Ticked() const;
    TRdrSendPara::Result LastResult = TRdrSendPara::NothingTicked;

public:
    // A close asked while a send goes on is put off until it has ended.
    void done(int result) override
    {
        if (!work_.PutOffDone(result)) QDialog::done(result);
    }

private:
    void enableControls(bool on);
    StationDb &db_;
    // Last: taken down first, it ends a send still going on before the parts it uses go.
    TWindowWork work_{this};
};

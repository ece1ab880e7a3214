#pragma once
// "Accessibility" and "Floor Accessibility": the door and floor access level editors. Both
// show one level at a time with its reader rows and the lists to add a reader with its
// zone; the work is done by TAccessLevels and TFloorLevels.

#include "access/AccessLevels.h"
#include "access/FloorLevels.h"
#include "comm/forms/WindowLineJob.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TLevelForm : public QDialog {
    Q_OBJECT
public:
    TLevelForm(StationDb &db, std::unique_ptr<TLevelService> levels, QWidget *parent);
    ~TLevelForm() override;

    // The level to show first (set by the opener before the form is shown), and the
    // station's command layer the close sends through.
    QString FirstLevel;
    void SetCommands(TUserCommands *commands) { levels_.Commands = commands; }
    // The close's sends, once the operator agreed, are a job on the line: the window waits
    // for its turn with its controls off and closes when they are done. Unset: at once.
    TLineJobs *Line = nullptr;
    // The close's sends wait for their turn on the line.
    bool SendsWaiting() const { return work_.Waiting() > 0; }

    QLineEdit *NameEdit;
    QPushButton *FindButton, *PriorButton, *NextButton, *NewButton, *DeleteButton, *ReportButton, *CloseButton;
    QTableWidget *Grid;
    QGroupBox *ReaderGroup;
    QComboBox *ReaderCombo, *ZoneCombo;
    QPushButton *RdrDetailButton, *TzDetailButton, *AddButton, *RemoveButton, *SaveButton, *CancelButton;

    QString CurrentLevel() const;
    void MoveTo(const QString &level);
    void ProtectAcc();
    void NewButtonClick();
    void DeleteButtonClick();
    void DetailNewButtonClick();
    void DetailSaveButtonClick();
    void DetailDeleteButtonClick();
    void DetailCancelButtonClick();
    void CloseButtonClick();
    void SpeedButton1Click();
    void RdrDetailButtonClick();
    virtual void TzDetailButtonClick() = 0;
    virtual void ReportButtonClick() = 0;
    // Local tables: a detail row is being added or edited.
    bool DetailEditing() const { return detailEditing_; }

    // Escape closes as Close does: the changes are offered for sending.
    void reject() override { CloseButtonClick(); }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    virtual bool add(const QString &l, const QString &r, const QString &z) = 0;
    virtual bool save(const QString &l, const QString &r, const QString &z, const QString &oldR, const QString &oldZ) = 0;
    virtual bool remove(const QString &l, const QString &r, const QString &z) = 0;
    virtual bool deleteLevel(const QString &l) = 0;
    virtual QString duplicate(const QString &) { return {}; }
    void reload();
    void fillRows();
    void setDetailEditing(bool on);

    StationDb &db_;
    std::unique_ptr<TLevelService> service_;
    TLevelService &levels_;
    QStringList list_;
    int current_ = -1;
    bool detailEditing_ = false;
    QString oldReader_, oldZone_;
    bool closing_ = false;
    void endClose();
    // The close's sends were given and not withdrawn.
    bool sendsGiven_ = false;
    // Last: taken down first, it ends an operation still going on before the parts it uses go.
    TWindowWork work_{this};
};

class TAcclvlForm : public TLevelForm {
    Q_OBJECT
public:
    TAcclvlForm(StationDb &db, QWidget *parent = nullptr);
    TAccessLevels &Levels() { return *acc_; }
    void TzDetailButtonClick() override;
    void ReportButtonClick() override;

protected:
    bool add(const QString &l, const QString &r, const QString &z) override { return acc_->Add(l, r, z); }
    bool save(const QString &l, const QString &r, const QString &z, const QString &oR, const QString &oZ) override
    {
        return acc_->Save(l, r, z, oR, oZ);
    }
    bool remove(const QString &l, const QString &r, const QString &z) override { return acc_->Remove(l, r, z); }
    bool deleteLevel(const QString &l) override { return acc_->Delete(l); }
    QString duplicate(const QString &source) override;

private:
    TAccessLevels *acc_;
};

class TFaccForm : public TLevelForm {
    Q_OBJECT
public:
    TFaccForm(StationDb &db, QWidget *parent = nullptr);
    TFloorLevels &Levels() { return *facc_; }
    void TzDetailButtonClick() override;
    void ReportButtonClick() override;

protected:
    bool add(const QString &l, const QString &r, const QString &z) override { return facc_->Add(l, r, z); }
    bool save(const QString &l, const QString &r, const QString &z, const QString &oR, const QString &oZ) override
    {
        return facc_->Save(l, r, z, oR, oZ);
    }
    bool remove(const QString &l, const QString &r, const QString &z) override { return facc_->Remove(l, r, z); }
    bool deleteLevel(const QString &l) override { return facc_->Delete(l); }

private:
    TFloorLevels *facc_;
};

#pragma once
// "Floor Zone": one zone at a time with its four floor ranges; and "Locate Floor Zone", the
// zone list to pick one from. The work is done by TFloorZones.

#include "access/FloorZones.h"
#include "comm/forms/WindowLineJob.h"

#include <QDialog>
#include <array>

class QLineEdit;
class QPushButton;
class QTableWidget;

class TFlrZoneForm : public QDialog {
    Q_OBJECT
public:
    TFlrZoneForm(StationDb &db, QWidget *parent = nullptr);

    QLineEdit *NameEdit;
    std::array<QLineEdit *, 8> RangeEdits{};
    QPushButton *PriorButton, *NextButton, *AddButton, *DelButton, *UpdateButton, *ReportButton, *CloseButton, *BrowseButton;

    // The station's command layer: a changed zone reaches the lifts that hold it.
    void SetCommands(TUserCommands *commands) { zones_.Commands = commands; }
    // An update of a stored zone may send: it is a job on the line, taken whole (the database
    // first, then the lifts) in its turn, the window's controls off meanwhile. Unset: at once.
    TLineJobs *Line = nullptr;
    // The update waits for its turn on the line.
    bool UpdateWaiting() const { return work_.Waiting() > 0; }
    TFloorZone Shown() const;
    void MoveTo(const QString &name);
    void Protect2Fz();
    void AddButtonClick();
    void UpdateButtonClick();
    void DelButtonClick();
    void CloseButtonClick();
    void BrowseButtonClick();
    void ReportButtonClick();
    // A new zone waits for Update.
    bool Inserting() const { return inserting_; }

private:
    void showZone(const TFloorZone &z);
    void setInserting(bool on);
    void update(const TFloorZone &z, bool isNew);
    StationDb &db_;
    TFloorZones zones_;
    QList<TFloorZone> list_;
    int current_ = -1;
    bool inserting_ = false;
    TFloorZone pending_;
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

class TLocateFzForm : public QDialog {
    Q_OBJECT
public:
    TLocateFzForm(const QList<TFloorZone> &zones, const QString &name, QWidget *parent = nullptr);
    QTableWidget *Grid;
    QLineEdit *SearchEdit;
    QPushButton *OKButton, *CancelButton;
    void OKButtonClick();

private:
    bool searchable_;
};

#pragma once
// The read-only "Card Holder" views of one holder, on the local tables (TCardDetailForm)
// and on the SQL database (TSQL_CardDetailForm). The two "Detail ..." buttons open the
// level editors on the holder's door and floor levels.

#include "cards/CardDetail.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StationDb;

class TCardDetailView : public QDialog {
    Q_OBJECT
public:
    TCardDetailView(StationDb &db, QChar kind, QWidget *parent = nullptr);
    QString CardNumber;            // the holder to show; set before showing
    TCardDetail Detail;
    QLineEdit *StaffEdit = nullptr, *CardEdit = nullptr, *NameEdit = nullptr, *StartEdit = nullptr, *ExpiryEdit = nullptr;
    QLineEdit *DoorLevelEdit = nullptr, *FloorLevelEdit = nullptr, *User1Edit = nullptr, *User2Edit = nullptr, *User4Edit = nullptr;
    QComboBox *User3Box = nullptr;
    QLabel *UserLabel[4] = {};
    QLabel *AreaLabel = nullptr, *TransLabel = nullptr, *Image1 = nullptr;
    QPushButton *DoorDetailButton = nullptr, *FloorDetailButton = nullptr, *CloseButton = nullptr;
    // Reads the holder and fills the controls.
    void RefreshRecordtoEdits();
    void CloseButtonClick() { accept(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    StationDb &db_;
    QChar kind_;
    QWidget *userEdit(int i) const;
};

class TCardDetailForm : public TCardDetailView {
    Q_OBJECT
public:
    explicit TCardDetailForm(StationDb &db, QWidget *parent = nullptr) : TCardDetailView(db, QLatin1Char('P'), parent) {}
};

class TSQL_CardDetailForm : public TCardDetailView {
    Q_OBJECT
public:
    explicit TSQL_CardDetailForm(StationDb &db, QWidget *parent = nullptr) : TCardDetailView(db, QLatin1Char('S'), parent) {}
};

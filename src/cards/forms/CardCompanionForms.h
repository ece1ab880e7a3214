#pragma once
// The small windows of the card holder editors: the department and position lists, the
// temporary replacement card, the picture picker and the camera snapshot. Each is a thin
// view over its logic unit.

#include "cards/DeptList.h"
#include "cards/TempCards.h"

#include <QDialog>
#include <QImage>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class StationDb;

class TDeptForm : public QDialog {
    Q_OBJECT
public:
    TDeptForm(StationDb &db, const QString &listTable, QWidget *parent = nullptr);
    TDeptList List;
    QListWidget *Grid = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *AButton = nullptr, *DButton = nullptr, *EButton = nullptr, *CButton = nullptr;
    void RefreshButtons();

private:
    void showList();
};

class TTempCardForm : public QDialog {
    Q_OBJECT
public:
    TTempCardForm(StationDb &db, const QString &staffNo, const QString &origCard, const QString &dept, const QString &name,
                  QWidget *parent = nullptr);
    TTempCards Loan;
    QLineEdit *MaskEdit1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
    QTableWidget *Grid = nullptr;

private:
    StationDb &db_;
    void refresh();
};

// The picture picker: a folder's pictures, a preview and the copy into BaseFolder + "photo/".
class TLoadImageDlg : public QDialog {
    Q_OBJECT
public:
    explicit TLoadImageDlg(QWidget *parent = nullptr);
    static inline QString BaseFolder;
    static inline QString PickedPath;
    QString Folder;                 // the folder the file list shows
    QLineEdit *Edit1 = nullptr;     // the chosen file name
    QLineEdit *FolderEdit = nullptr;
    QListWidget *FileListBox1 = nullptr;
    QLabel *Image1 = nullptr;
    QLineEdit *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr;
    QImage Picture;
    void SetFolder(const QString &folder);
    void Button1Click();

private:
    QPushButton *ok_ = nullptr;
};

// The camera snapshot: one frame cut to a 100 x 120 photo named PhotoName.
class TSnapShotForm : public QDialog {
    Q_OBJECT
public:
    explicit TSnapShotForm(QWidget *parent = nullptr);
    ~TSnapShotForm() override;
    QString PhotoName = QStringLiteral("xxx");
    bool Saved = false;
    QLabel *Panel4 = nullptr;
    QPushButton *Button9 = nullptr;  // "Snap"
    QPushButton *Button1 = nullptr;  // "Settings"
    QPushButton *Button12 = nullptr; // "Video Format"
    QPushButton *Button11 = nullptr; // "Video Source"
    QPushButton *Button7 = nullptr;  // "On Video"
    QPushButton *Button8 = nullptr;  // "Off Video"
    void SnapShot();
    void OnVideo();
    void OffVideo();
    void Button1Click(); // shows or hides the video buttons
};

// Publishes these windows as the editors' ICardHolderDialogs (cards/CardHolderDialogs.h); the
// card companion windows' installer calls it once, and the removal as the main window goes.
void InstallCardCompanionForms(StationDb &db, QWidget *parent);
void RemoveCardCompanionForms();

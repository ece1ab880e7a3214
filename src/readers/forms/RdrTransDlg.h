#pragma once
// "Reader Transactions": edits one 30-position transaction mask, either a column of a
// reader's row (the reader modes) or a text handed in and out through Trans.

#include "readers/TransMask.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class StationDb;

class TRdrTransDlg : public QDialog {
    Q_OBJECT
public:
    explicit TRdrTransDlg(StationDb &db, QWidget *parent = nullptr);

    // The reader of the reader modes (the caller's data set stands on it).
    QString ReaderTag;
    // The mask of the text mode, handed in before and read back after the dialog.
    QLineEdit *Trans;
    std::array<QCheckBox *, TransMaskLength> Boxes{};
    QPushButton *UpdateButton, *CloseButton, *OKButton, *SelectAllButton, *ClearButton;
    QMenu *PopupMenu;
    // Set once "&Update" saved the mask.
    bool Saved = false;
    int Mode() const { return mode_; }

    void ShowValue(int mode);
    void SelectAll(bool on);
    void UpdateButtonClick();
    void OKButtonClick();
    void CloseButtonClick();
    // The pop-up menu of a right-button press, 20 pixels below the pointer.
    void PopupAt(const QPoint &globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TMaskBoxes ticks() const;
    void setEditing(bool on);
    StationDb &db_;
    int mode_ = 0;
    bool editing_ = false;
};

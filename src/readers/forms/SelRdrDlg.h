#pragma once
// "Select Readers": ticks readers 64 to a page and writes the ticks into one yes/no column
// of every reader (Selected, Active, Sbar_selected or Photo_selected, by Tag).

#include "core/forms/FormBase.h"
#include "readers/ReaderSelection.h"

#include <QDialog>
#include <array>
#include <memory>

class QCheckBox;
class QPushButton;
class QTabBar;
class StationDb;

class TSelRdrDlg : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TSelRdrDlg(StationDb &db, QWidget *parent = nullptr);
    ~TSelRdrDlg() override;

    // The mode: 0 Selected, 1 Active, 2 Sbar_selected, 3 Photo_selected.
    int Tag = SelSelected;

    QTabBar *TabSet1;
    std::array<QCheckBox *, ReadersPerPage> Boxes{};
    QPushButton *AllButton, *NoneButton, *OKButton, *CancelButton;

    // Builds the lists and shows page 1 (runs when the dialog is shown).
    void FormShow() override;
    void TabSet1Change(int page);
    void AllButtonClick();
    void NoneButtonClick();
    void OKButtonClick();
    void CancelButtonClick();
    const TReaderSelection *Selection() const { return sel_.get(); }

private:
    std::array<bool, ReadersPerPage> ticks() const;
    void showPage(const TSelectionPage &page);
    StationDb &db_;
    std::unique_ptr<TReaderSelection> sel_;
    bool shown_ = false;
    bool filling_ = false;
};

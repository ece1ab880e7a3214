#pragma once
// "Card Holder DB Preferences" in its local-tables form (the row edited in place, saved
// while the dialog stays open) or its SQL form (saved and closed), and the search dialog
// "Search " of both card holder editors.

#include "cards/CardPrefs.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class StationDb;

class TCardPrefDlg : public QDialog {
    Q_OBJECT
public:
    TCardPrefDlg(StationDb &db, QWidget *parent = nullptr);
    ~TCardPrefDlg() override;
    bool SettingChanged() const;
    bool SqlForm() const { return sql_ != nullptr; }

    // The first button: "&Close" / "&Save" on the local form, Save on the SQL form.
    void SaveButtonClick();
    void CancelButtonClick();

    // Local form.
    QLineEdit *User3Edit = nullptr, *User4Edit = nullptr;
    QComboBox *SortBox = nullptr;
    QCheckBox *AutoBox = nullptr;
    // SQL form.
    QComboBox *ComboBox1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr;
    QPushButton *SaveButton = nullptr, *CancelButton = nullptr;

private:
    void showLocal();
    void localChanged();
    void refreshButtons();

    TCardPrefEditor *local_ = nullptr;
    TSqlCardPrefEditor *sql_ = nullptr;
    bool filling_ = false;
};

class TSearchCardForm : public QDialog {
    Q_OBJECT
public:
    TSearchCardForm(StationDb &db, QWidget *parent = nullptr);
    // A user field 3 caption offered as a fourth kind (before showing).
    void SetUser3Caption(const QString &caption);
    void ChooseKind(int kind);
    int Kind() const { return kind_; }
    void OkButtonClick();

    QLineEdit *SearchCard, *SearchStaff, *SearchCard2, *SearchUDF1;
    QLineEdit *SearchName;       // the name edit (the SQL form's free text)
    QComboBox *NameList;         // the local form's list of names in name order
    QRadioButton *KindButtons[4];
    QPushButton *OkButton, *CancelButton;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString caption_;
    int kind_ = 0;
    bool sql_;
};

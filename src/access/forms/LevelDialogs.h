#pragma once
// The small dialogs of the level editors: the new name, the find list with its duplicate,
// and the read-only reader detail.

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class StationDb;
class TLevelService;

// "New Accessibility": one name; "&Update" stores it through the level service.
class TNewAccForm : public QDialog {
    Q_OBJECT
public:
    TNewAccForm(TLevelService &levels, QWidget *parent = nullptr);
    QLineEdit *NameEdit;
    QPushButton *UpdateButton, *CancelButton;
    void UpdateButtonClick();
    // 1 stored, 0 cancelled or refused.
    int Stored = 0;

private:
    TLevelService &levels_;
};

// "Find": the level list; double-click or Close picks the current row. Its pop-up menu
// holds "Duplicate" when the opener gives one.
class TFindAccForm : public QDialog {
    Q_OBJECT
public:
    TFindAccForm(const QStringList &tags, const QString &current, QWidget *parent = nullptr);
    QListWidget *Grid;
    QPushButton *CloseButton;
    QString Chosen() const;
    // Runs the duplicate of the current row; answers the new level's name, empty for none.
    std::function<QString(const QString &source)> Duplicate;
    void Duplicate1Click();
    void SetTags(const QStringList &tags, const QString &current);
};

// "Duplicate": the source and the proposed new name; OK answers the name, Cancel none.
class TDupAccForm : public QDialog {
    Q_OBJECT
public:
    TDupAccForm(const QString &source, const QString &proposal, QWidget *parent = nullptr);
    QLineEdit *SourceEdit, *NameEdit;
    QPushButton *OKButton, *CancelButton;
    QString Result() const;
};

// "Reader Detail": one reader's name, logical point, type, description and location.
class TRdrDetailForm : public QDialog {
    Q_OBJECT
public:
    TRdrDetailForm(QWidget *parent = nullptr);
    // Fills the labels from rdrmain; false when the reader is not there.
    bool Load(StationDb &db, const QString &reader);
    QLabel *NameLabel, *PointLabel, *TypeLabel, *DescriptionLabel, *LocationLabel;
    QPushButton *OKButton;
};

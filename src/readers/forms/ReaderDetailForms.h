#pragma once
// The read-only detail windows of a reader: its ten zone slots, its 24 timer slots with
// their periods, the day timers of one time zone, the time-zone search list, the floor
// zones of a reader and the floor ranges of one floor zone.

#include "readers/ReaderDetails.h"
#include "platform/FieldLink.h"

#include <QDialog>
#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TTzDetailForm : public QDialog {
    Q_OBJECT
public:
    explicit TTzDetailForm(StationDb &db, QWidget *parent = nullptr);

    QLabel *NameLabel;
    std::array<QLabel *, 8> TimerLabels{}, DetailLabels{};
    std::array<QPushButton *, 8> EditButtons{};
    QPushButton *OKButton;
    // A day timer was changed through "Edit" (the caller may resend the zone).
    bool Changed = false;
    // The timer window on a tag; true when it saved the timer.
    std::function<bool(const QString &timerTag)> EditTimer;

    // Positions the window on a zone; false when it is not found.
    bool Locate(const QString &zone);
    void EditButtonClick(int day);
    QString Zone() const { return zone_; }

private:
    StationDb &db_;
    QString zone_;
};

class TRdrTzForm : public QDialog {
    Q_OBJECT
public:
    TRdrTzForm(StationDb &db, const QString &reader, QWidget *parent = nullptr);

    // The reader's record the ten slot buttons show.
    TDataSource ReaderRecord;
    std::array<QPushButton *, 10> ZoneButtons{};
    QPushButton *CloseButton;
    // Opens the detail window of a slot's zone; false when it is not shown.
    bool ZoneButtonClick(int slot);
    // The detail window is shown through this (default: modal).
    std::function<void(TTzDetailForm &)> ShowDetail;

private:
    StationDb &db_;
    QStringList zones_;
};

class TRdrTmrForm : public QDialog {
    Q_OBJECT
public:
    TRdrTmrForm(StationDb &db, const QString &reader, QWidget *parent = nullptr);

    std::array<QLabel *, 24> TimerPanels{};
    QPushButton *CloseButton;
};

class TLocateTzForm : public QDialog {
    Q_OBJECT
public:
    explicit TLocateTzForm(StationDb &db, QWidget *parent = nullptr);

    QTableWidget *Grid;
    QLineEdit *SearchEdit;
    QPushButton *OKButton, *CancelButton;

    // Local tables: typing moves the grid to the nearest tag.
    void SearchChanged(const QString &text);
    // A move in the grid or a double-click copies the row's tag into the search edit.
    void RowChosen(int row);

private:
    QList<TZoneListRow> rows_;
    bool moving_ = false;
};

class TFzDetailForm : public QDialog {
    Q_OBJECT
public:
    explicit TFzDetailForm(StationDb &db, QWidget *parent = nullptr);

    QLabel *NameLabel;
    std::array<QLabel *, 4> FromLabels{}, ToLabels{};
    QPushButton *OKButton;
    bool Locate(const QString &zone);

private:
    StationDb &db_;
};

class TRdrFzForm : public QDialog {
    Q_OBJECT
public:
    TRdrFzForm(StationDb &db, const QString &reader, QWidget *parent = nullptr);

    QTableWidget *Grid;
    QPushButton *CloseButton;
    std::function<void(TFzDetailForm &)> ShowDetail;
    void GridDblClick(int row);

private:
    StationDb &db_;
    QList<QPair<QString, QString>> zones_;
};

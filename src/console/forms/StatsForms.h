#pragma once
// Three small windows of the console: today's statistics with the camera snapshots, the
// notifications, and one card holder's recent activity.

#include "console/TodayStats.h"

#include <QDialog>
#include <QWidget>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class StationDb;

class TPopUpScreenForm : public QWidget {
    Q_OBJECT
public:
    explicit TPopUpScreenForm(StationDb &db, QWidget *parent = nullptr);

    QLabel *Card_LB, *TRAN_LB, *Entry_LB, *Exit_LB;
    QLabel *SnapShotImg, *SnapShotText, *SnapShotText2;
    QListWidget *ListBox1;
    QPushButton *Image5, *Image6, *BitBtn1;
    bool Opaque = false;

    // The counts of the transaction table into the labels (a failed count keeps its text).
    void RefreshCounts();
    void RefreshPhotoList();
    // The picture and text lines of a snapshot (the transaction saving's newest, or the
    // list's choice).
    void ShowSnapShot(const QString &file, const QString &text, const QString &text2);
    void ListBox1Click();
    void SnapShotImgClick();
    void Image5Click();
    void Image6Click();
    // Shows the window with its left edge at x minus its width (10 when that is negative)
    // and its middle at y.
    void ShowAt(int x, int y);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    StationDb &db_;
};

class TNoticeForm : public QWidget {
    Q_OBJECT
public:
    explicit TNoticeForm(QWidget *parent = nullptr);

    QTableWidget *StringGrid1;
    TNoticeList Notices;
    // Opens the card holder window on a card.
    std::function<void(const QString &card)> OpenCard;

    void AddNotice(const QString &text);
    void ClearNotice();
    void StringGrid1DblClick(int row);

private:
    void refill();
};

class TStaffTransForm : public QDialog {
    Q_OBJECT
public:
    TStaffTransForm(StationDb &db, const QString &card, QWidget *parent = nullptr);

    QTableWidget *DBGrid1;
    // Reads the holder's latest transactions into the grid; false when none came back.
    bool Open();

private:
    bool fill();
    StationDb &db_;
    QString card_;
};

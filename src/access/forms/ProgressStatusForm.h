#pragma once
// The shared progress window of the timer and time-zone sends and of the list downloads: a
// stay-on-top window with the caption of its user of the moment, a bar 0 to 100 and a
// black status panel with one line.

#include <QWidget>

class QLabel;
class QProgressBar;

class TProgressStatusForm : public QWidget {
    Q_OBJECT
public:
    explicit TProgressStatusForm(QWidget *parent = nullptr);
    QProgressBar *ProgressBar;
    QLabel *StatusPanel;
};

#pragma once
// Forms that live for the whole run, and the splash form.

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

// A form created at start-up and kept for reuse. Its class name is the one the rest
// of the station looks it up by; the subsystem that owns it gives it its contents.
class TStationForm : public QWidget {
    Q_OBJECT
public:
    explicit TStationForm(const QString &className, QWidget *parent = nullptr);
    QString ClassName() const { return className_; }

private:
    QString className_;
};

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(const QString &editionName, QWidget *parent = nullptr);
    QLabel *EditionLabel() const { return label_; }
    QProgressBar *Progress() const { return progress_; }

private:
    QLabel *label_;
    QProgressBar *progress_;
};

// The forms created after the main form, in creation order (before the splash form).
QStringList StartupFormsBeforeSplash();
// The forms created after the splash form (and the optional transaction monitor).
QStringList StartupFormsAfterSplash();

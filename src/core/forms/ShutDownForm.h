#pragma once
// The small stay-on-top window of the end: "Shutting Down", "Please Wait ...".

#include <QDialog>

class QLabel;

class TShutDownForm : public QDialog {
    Q_OBJECT
public:
    explicit TShutDownForm(QWidget *parent = nullptr);
    QLabel *Label1, *Label2, *Panel1;
};

#pragma once
// "Upload Templates": copies the users of the chosen UX8400 terminal into the templates
// folder through the terminal polling program. A thin view over TUX8400Upload.

#include "core/forms/FormBase.h"
#include "devices/fpctrl/UX8400Upload.h"

#include <QDialog>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class StationDb;

class TUX8400Form : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TUX8400Form(StationDb &db, const QString &exeDir, const QString &programPath, QWidget *parent = nullptr);

    TUX8400Upload Upload;
    // False when there is no UX8400 terminal (the message is shown and the form stays shut).
    bool Fill();
    void Button1Click(); // "Upload"

    QComboBox *ComboBox1;
    QPushButton *Button1, *Button2;
    QPlainTextEdit *Memo1;

private:
    StationDb &db_;
    QList<TUX8400Entry> entries_;
};

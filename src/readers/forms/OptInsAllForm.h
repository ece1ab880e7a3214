#pragma once
// "Install All": every card with access at one TCP controller over its own connection, one
// "AC" frame per card, over TOptInsAll. Created at start-up and reused; the card holder
// control hands it the reader and the comm engine's start step opens it.

#include "core/forms/ClosingDialog.h"
#include "readers/OptInsAll.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class TOptInsAllForm : public TClosingDialog<> {
    Q_OBJECT
public:
    explicit TOptInsAllForm(StationDb &db, QWidget *parent = nullptr);
    ~TOptInsAllForm() override;

    TOptInsAll &Run() { return run_; }
    // Closes the main window's link to the controllers so the controller sees one connection.
    std::function<void()> CloseMainIPLink;

    void SetDevice(const QString &reader);
    void FormShow() override;
    void Button2Click(); // "Go"
    void Button1Click(); // "Cancel"

    QPlainTextEdit *Memo1;
    QCheckBox *PinBox;
    QPushButton *Button2, *Button1;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TOptInsAll run_;
};

// The window made at start-up (nullptr before and after); the card holder control hands
// it the reader of an install-all.
TOptInsAllForm *OptInsAllForm();

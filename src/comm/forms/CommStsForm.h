#pragma once
// "Communication Status Viewer": a thin view over the extra bus ports' lamps and traces.

#include "core/forms/FormBase.h"
#include <QWidget>
#include <array>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TBusPorts;

class TCommStsForm : public TFormBase<QWidget> {
    Q_OBJECT
public:
    explicit TCommStsForm(TBusPorts *ports, QWidget *parent = nullptr);
    ~TCommStsForm() override;

    void FormCreate() override;
    void Refresh();
    void Button1Click(); // "Connect"
    void Button2Click(); // "Clear"
    // Puts the viewer in the top left corner and the main window beside it.
    void FormDblClick();

    std::array<QLabel *, 4> C{};      // port labels of buses 1 to 4
    std::array<QLabel *, 4> BSts{};   // bus lamps
    std::array<QLabel *, 64> U{};     // unit lamps
    std::array<QPlainTextEdit *, 4> Memo{};
    QPushButton *Button1, *Button2;
    QCheckBox *CheckBox1;
    // The station's main window, which a double click places beside the viewer.
    QWidget *MainWindow = nullptr;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    TBusPorts *ports_;
};

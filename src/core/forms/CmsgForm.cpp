/*
 * Asks the operator something in a small modal box and returns the code of the answer. CMessageDlg
 * plans the layout, describes it as a MsgBox request and gives it a callback that creates a
 * TCmsgForm. FormShow plans the same kind and text again to place the buttons, and a click stores
 * its answer through answerWith. The callback turns that answer into an index among the visible
 * buttons, and CMessageDlg turns the index back into a code. Cancel is the result when no valid
 * index comes back or an exception is caught.
 */
#include "core/forms/CmsgForm.h"

#include "core/LocalText.h"
#include "core/Logger.h"
#include "platform/forms/ModalDialog.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {
QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption, int left, bool visible)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(left, CmsgLayout::ButtonTop, CmsgLayout::ButtonWidth, CmsgLayout::ButtonHeight);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    b->setAutoDefault(false);
    b->setVisible(visible);
    return b;
}

// The plan gets the width of one capital A and no font, so FormShow still measures the real text
// itself.
int letterWidthOf(const QFont &font) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('A')); }
}

TCmsgForm::TCmsgForm(QWidget *parent) : TFormBase(parent)
{
    setObjectName(QStringLiteral("CmsgForm"));
    // A dialog frame without the system menu and its close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setFixedSize(377, 96);
    LB_msg = new QLabel(this);
    LB_msg->setObjectName(QStringLiteral("LB_msg"));
    LB_msg->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LB_msg->setGeometry(CmsgLayout::LabelLeft, CmsgLayout::LabelTop, 361, CmsgLayout::LabelHeight);
    Button1 = makeButton(this, QStringLiteral("Button1"), QStringLiteral("&OK"), 96, true);
    Button2 = makeButton(this, QStringLiteral("Button2"), QStringLiteral("&Cancel"), 192, true);
    // These three wait hidden at the left edge until FormShow gives them a place and shows those
    // the plan asks for.
    YesButton = makeButton(this, QStringLiteral("YesButton"), QStringLiteral("Yes"), 0, false);
    NoButton = makeButton(this, QStringLiteral("NoButton"), QStringLiteral("No"), 0, false);
    AllButton = makeButton(this, QStringLiteral("AllButton"), QStringLiteral("All"), 0, false);
    connect(Button1, &QPushButton::clicked, this, &TCmsgForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TCmsgForm::Button2Click);
    connect(YesButton, &QPushButton::clicked, this, &TCmsgForm::YesButtonClick);
    connect(NoButton, &QPushButton::clicked, this, &TCmsgForm::NoButtonClick);
    connect(AllButton, &QPushButton::clicked, this, &TCmsgForm::AllButtonClick);
}

void TCmsgForm::FormShow()
{
    try {
        // Planned here and not in the constructor, because the caller sets CmsgKind and MsgText
        // after constructing the form.
        const CmsgLayout l = PlanCmsg(CmsgKind, MsgText, IntlMode, letterWidthOf(font()));
        setWindowTitle(l.caption);
        const std::pair<QPushButton *, const CmsgButtonPlan *> buttons[] = {
            {Button1, &l.button1}, {Button2, &l.button2}, {YesButton, &l.yesButton}, {NoButton, &l.noButton}, {AllButton, &l.allButton}};
        LB_msg->setText(l.text);
        LB_msg->setGeometry(CmsgLayout::LabelLeft, CmsgLayout::LabelTop, l.labelWidth, CmsgLayout::LabelHeight);
        // A text wider than the label wraps onto more lines and the dialog grows downwards,
        // so no part of the message is hidden.
        int extra = 0;
        if (QFontMetrics(LB_msg->font()).horizontalAdvance(l.text) > l.labelWidth) {
            // Word wrap has to be on before heightForWidth is asked, as the label's height depends
            // on its width only then.
            LB_msg->setWordWrap(true);
            const int needed = LB_msg->heightForWidth(l.labelWidth);
            // If the wrapped text needs 30 pixels more than LabelHeight, extra is 30 and the
            // buttons and the lower edge move down by 30. A text that needs less never pulls them
            // up.
            extra = qMax(0, needed - CmsgLayout::LabelHeight);
            LB_msg->setFixedHeight(CmsgLayout::LabelHeight + extra);
        }
        for (const auto &[button, plan] : buttons) {
            button->setText(plan->caption);
            button->setGeometry(plan->left, CmsgLayout::ButtonTop + extra, CmsgLayout::ButtonWidth, CmsgLayout::ButtonHeight);
            button->setVisible(plan->visible);
        }
        setFixedSize(l.formWidth, l.formHeight + extra);
        // Centred on the screen, not over the main window.
        if (QScreen *scr = screen()) move(scr->availableGeometry().center() - rect().center());
    } catch (const std::exception &e) {
        // The exception ends here, so the dialog stays open with whatever was set before it.
        DText(999, QStringLiteral("<CmessageDlg>") + QString::fromUtf8(e.what()));
    }
}

void TCmsgForm::answerWith(int answer)
{
    // Both fields are set before accept ends the dialog, since the caller reads them as soon as
    // ExecDialog returns.
    Answer = answer;
    Answered = true;
    accept();
}

void TCmsgForm::Button1Click() { answerWith(CmsgAnswerOK); }
void TCmsgForm::Button2Click() { answerWith(CmsgAnswerCancel); }
void TCmsgForm::YesButtonClick() { answerWith(CmsgAnswerYes); }
void TCmsgForm::NoButtonClick() { answerWith(CmsgAnswerNo); }
void TCmsgForm::AllButtonClick() { answerWith(CmsgAnswerAll); }

int CMessageDlg(const QString &text, int kind)
{
    try {
        const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
        // Fonts can be measured only under a QGuiApplication; without one a letter counts as 7
        // pixels wide.
        const CmsgLayout plan = PlanCmsg(kind, text, IntlMode, gui ? letterWidthOf(QApplication::font()) : 7);
        const QList<CmsgButtonPlan> buttons = plan.visibleButtons();

        MsgBox::Request req;
        req.title = plan.caption;
        req.text = plan.text;
        req.icon = kind == CmsgOkOnly ? MsgBox::Information : MsgBox::Question;
        for (const CmsgButtonPlan &b : buttons) req.buttons << b.caption;
        // Unattended, a question is cancelled rather than agreed to.
        req.defaultIndex = 0;
        // With OK and Cancel visible in that order the default index becomes 1. Other kinds keep
        // 0, the first button.
        if (kind == CmsgOkCancel || kind == CmsgYesNoAllCancel)
            for (int i = 0; i < buttons.size(); ++i)
                if (buttons[i].answer == CmsgAnswerCancel) req.defaultIndex = i;
        // The values are captured by copy, so the callback does not lean on this call's variables.
        req.present = [kind, text, buttons](const MsgBox::Request &) {
            TCmsgForm form(CmsgOwner);
            form.CmsgKind = static_cast<quint8>(kind);
            form.MsgText = text;
            // Asked from inside work on a stack of its own (a command's outcome), the box
            // waits for its answer without running a loop of its own under the station's.
            ExecDialog(form);
            // Closed without a button: -1 matches no button, and the range check after Show turns
            // such an index into Cancel.
            if (!form.Answered) return -1;
            for (int i = 0; i < buttons.size(); ++i)
                if (buttons[i].answer == form.Answer) return i;
            return -1;
        };
        const int index = MsgBox::Show(req);
        // With two buttons, 0 and 1 give their own answers, while -1 or 2 gives Cancel.
        return (index >= 0 && index < buttons.size()) ? buttons[index].answer : CmsgAnswerCancel;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CmessageDlg>") + QString::fromUtf8(e.what()));
        return CmsgAnswerCancel;
    }
}

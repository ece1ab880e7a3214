/*
 * Works out the message dialog's texts, buttons and sizes as plain data. PlanCmsg gives each
 * button a default, adjusts the buttons to the chosen set, and last fits the width to the text for
 * CmsgOkOnly alone. visibleButtons then puts the shown buttons in the left-to-right order that an
 * answer given by index relies on.
 */
#include "core/CmsgLayout.h"

#include "core/LocalText.h"

#include <algorithm>

QList<CmsgButtonPlan> CmsgLayout::visibleButtons() const
{
    QList<CmsgButtonPlan> out;
    for (const CmsgButtonPlan *b : {&button1, &button2, &yesButton, &noButton, &allButton})
        if (b->visible) out.append(*b);
    // The list is gathered in a fixed order, not by position: for CmsgYesNoAllCancel it starts as
    // Cancel, Yes, No, All, and sorting by left (272, 32, 112, 192) makes it Yes, No, All, Cancel.
    std::stable_sort(out.begin(), out.end(), [](const CmsgButtonPlan &a, const CmsgButtonPlan &b) { return a.left < b.left; });
    return out;
}

CmsgLayout PlanCmsg(int kind, const QString &text, bool intl, int letterWidth)
{
    auto tr = [intl](int textNo, const QString &fixed) { return intl ? GetIText(textNo) : fixed; };

    CmsgLayout l;
    l.caption = tr(447, QStringLiteral("讯息"));
    l.text = text;
    l.button1 = {QStringLiteral("Button1"), QStringLiteral("&OK"), true, 96, CmsgAnswerOK};
    l.button2 = {QStringLiteral("Button2"), QStringLiteral("&Cancel"), true, 192, CmsgAnswerCancel};
    l.yesButton = {QStringLiteral("YesButton"), QStringLiteral("Yes"), false, 0, CmsgAnswerYes};
    l.noButton = {QStringLiteral("NoButton"), QStringLiteral("No"), false, 0, CmsgAnswerNo};
    l.allButton = {QStringLiteral("AllButton"), QStringLiteral("All"), false, 0, CmsgAnswerAll};

    if (kind == CmsgOkCancel) {
        l.button1.caption = tr(54, QStringLiteral("确认"));
        l.button2.caption = tr(14, QStringLiteral("取消"));
    } else if (kind == CmsgYesNoAllCancel) {
        l.button1.visible = false;
        l.button2.caption = tr(14, QStringLiteral("取消"));
        l.yesButton.caption = tr(456, QStringLiteral("是"));
        l.noButton.caption = tr(457, QStringLiteral("否"));
        l.allButton.caption = tr(198, QStringLiteral("全部"));
        l.yesButton.visible = l.noButton.visible = l.allButton.visible = true;
        l.yesButton.left = 32;
        l.noButton.left = 112;
        l.allButton.left = 192;
        l.button2.left = 272;
    } else {
        // A kind outside the three known ones also lands here and shows one button, but keeps the
        // default widths, as the fitting below tests for CmsgOkOnly itself.
        l.button2.visible = false;
        l.button1.caption = tr(41, QStringLiteral("关闭"));
        l.button1.left = 144;
    }

    if (kind == CmsgOkOnly) {
        if (intl) l.text = QStringLiteral("  ") + text + QStringLiteral("  ");
        // Measures the padded text, so the four blanks count too. With letterWidth 8, 20
        // characters make 160 and give the 200 form, while 30 make 240 and give a 240 form with a
        // 224 label.
        const qint64 width = static_cast<qint64>(letterWidth) * l.text.size();
        if (width < 200) {
            l.labelWidth = 180;
            l.button1.left = 60;
            l.formWidth = 200;
        } else if (width > 450) {
            l.labelWidth = 420;
            l.formWidth = 450;
        } else {
            l.formWidth = static_cast<int>(width);
            // The label keeps a margin on both sides, so the centred text is not cut off on
            // the right of a form narrower than the designed label.
            l.labelWidth = l.formWidth - 2 * CmsgLayout::LabelLeft;
        }
    }
    return l;
}

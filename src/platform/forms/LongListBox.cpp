#include "platform/forms/LongListBox.h"

#include <QComboBox>
#include <QFontMetrics>

void SizeForLongList(QComboBox *box, const QStringList &texts)
{
    const QFontMetrics metrics(box->font());
    int widest = 0;
    for (const QString &text : texts) widest = qMax(widest, metrics.horizontalAdvance(text));
    // The box's room is counted in widths of an 'x'.
    const int x = qMax(1, metrics.horizontalAdvance(QLatin1Char('x')));
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(qMax(box->minimumContentsLength(), (widest + x - 1) / x));
}

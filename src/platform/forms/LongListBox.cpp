#include "platform/forms/LongListBox.h"

#include <QComboBox>
#include <QFontMetrics>

#include <array>

namespace {

// The width of the widest text. Shaping every text whole took most of the time a list of
// tens of thousands of holders took to show. The names and numbers of such a list are mostly
// Latin-1 text, whose width is the sum of its characters' advances: each character is
// measured once. Any other text (other scripts,
// joined or combining characters) is measured whole. The widest by those sums is also
// measured whole, so that a pair drawn wider together than apart still fits.
int widestTextWidth(const QFontMetrics &metrics, const QStringList &texts)
{
    std::array<int, 256> advance;
    advance.fill(-1);
    int widest = 0;
    const QString *widestText = nullptr;
    for (const QString &text : texts) {
        int width = 0;
        bool plain = true;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x20 || u >= 0x100) {
                plain = false;
                break;
            }
            int &a = advance[u];
            if (a < 0) a = metrics.horizontalAdvance(c);
            width += a;
        }
        if (!plain) width = metrics.horizontalAdvance(text);
        if (width > widest || !widestText) {
            widest = width;
            widestText = &text;
        }
    }
    return widestText ? qMax(widest, metrics.horizontalAdvance(*widestText)) : 0;
}

} // namespace

void SizeForLongList(QComboBox *box, const QStringList &texts)
{
    const QFontMetrics metrics(box->font());
    const int widest = widestTextWidth(metrics, texts);
    // The box's room is counted in widths of an 'x'.
    const int x = qMax(1, metrics.horizontalAdvance(QLatin1Char('x')));
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(qMax(box->minimumContentsLength(), (widest + x - 1) / x));
}

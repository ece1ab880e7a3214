#include "platform/Mnemonics.h"

namespace {
// Where the caption's single '&' stands; -1 without one.
qsizetype markAt(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != QLatin1Char('&')) continue;
        if (caption.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}
} // namespace

QChar MnemonicOf(const QString &caption)
{
    const qsizetype at = markAt(caption);
    return at < 0 ? QChar() : caption.at(at + 1).toUpper();
}

QString MnemonicAvoiding(const QString &caption, const QSet<QChar> &taken)
{
    const qsizetype at = markAt(caption);
    if (at < 0 || !taken.contains(caption.at(at + 1).toUpper())) return caption;
    // "删除(&D)": the letter stands for words in another script; no other letter of the
    // caption can stand in for it, so the mark goes, brackets and all.
    if (at >= 1 && at + 2 < caption.size() && caption.at(at - 1) == QLatin1Char('(') && caption.at(at + 2) == QLatin1Char(')')) {
        QString out = caption;
        out.remove(at - 1, 4);
        return out.trimmed();
    }
    QString plain = caption;
    plain.remove(at, 1);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const QChar c = plain.at(i);
        if (c == QLatin1Char('&')) {
            ++i; // an ampersand shown ("&&") is no letter
            continue;
        }
        if (c.isLetterOrNumber() && !taken.contains(c.toUpper())) return plain.left(i) + QLatin1Char('&') + plain.mid(i);
    }
    return plain;
}

#pragma once
// The keyboard letters of captions ("&Delete" is Alt+D): which letter a caption takes, and
// the caption moved off letters another part of the window already answers (the menu bar's),
// whatever language the caption came in.

#include <QChar>
#include <QSet>
#include <QString>

// The letter a caption's single '&' marks, upper case; a null QChar without one ("&&" is an
// ampersand shown, not a mark).
QChar MnemonicOf(const QString &caption);

// The caption with its letter off the taken ones: moved to the first letter or digit of the
// caption that is free, else dropped (with the "(&X)" that a caption in a non-Latin script
// carries after its words, as a whole). A caption whose letter is free, or that has none,
// comes back as it is. Letters are compared upper case.
QString MnemonicAvoiding(const QString &caption, const QSet<QChar> &taken);

#pragma once
// A choice box that may list every card holder or card of a site.

#include <QStringList>

class QComboBox;

// Sizes the box for the widest of the texts it is about to be given, measured here once.
// Qt's own sizing asks the box's model for every item's text and icon and measures each,
// when the box is first shown (or, for boxes that follow their contents, whenever the
// items change); with tens of thousands of holders that held the station still for
// seconds. Every text still fits whole, and the list still offers every item.
void SizeForLongList(QComboBox *box, const QStringList &texts);

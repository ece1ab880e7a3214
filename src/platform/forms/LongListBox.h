#pragma once
// A choice box that may list every card holder or card of a site.

class QComboBox;

// Sizes the box for a number of characters instead of by measuring each item: Qt measures
// every item's text when such a box is first shown (or, for boxes that follow their
// contents, whenever the items change), and with tens of thousands of holders that held the
// station still for seconds. The list itself still offers every item.
void SizeForLongList(QComboBox *box, int characters = 12);

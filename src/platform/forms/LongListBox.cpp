#include "platform/forms/LongListBox.h"

#include <QComboBox>

void SizeForLongList(QComboBox *box, int characters)
{
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(characters);
}

#pragma once
// The station's own icon: a door with a card reader beside it, drawn at every size the
// window system asks for (no picture file).

#include <QIcon>

QIcon StationAppIcon();

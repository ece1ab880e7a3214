#pragma once
// The names of the two editions' settings files (the networked edition's, the single
// station's), for the few places that read the other program's file. The settings reader
// (core/IniSettings) is the only place that spells them.

#include <QString>

QString NetEditionIniName();
QString StdEditionIniName();

#pragma once
// The shared views the station writes its start and end notices into for companion
// attendance programs.

#include "core/IniSettings.h"
#include "platform/SharedMemoryView.h"

#include <QByteArray>
#include <cstring>

// Any link to an attendance program is on.
inline bool AttendanceLinkOn()
{
    const auto &o = IniCfg.Options;
    return o.ZWTMS || o.Vandrel_Link || o.ZarvTime_Link || o.Sulcrin_Link || o.PZPSQL_Link;
}

// Writes text, ended by a zero byte, at the start of a view; nothing without a view.
inline void WriteView(SharedMemoryView *view, const QByteArray &text)
{
    if (!view || !view->data() || view->size() == 0) return;
    const std::size_t n = qMin<std::size_t>(std::size_t(text.size()), view->size() - 1);
    std::memcpy(view->data(), text.constData(), n);
    view->data()[n] = '\0';
}

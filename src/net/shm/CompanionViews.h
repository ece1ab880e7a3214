#pragma once
// The shared views the station writes its start and end notices into for companion
// attendance programs.

#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/SharedMemoryView.h"

#include <QByteArray>
#include <QString>
#include <cstring>

// Any link to an attendance program is on.
inline bool AttendanceLinkOn()
{
    const auto &o = IniCfg.Options;
    return o.ZWTMS || o.Vandrel_Link || o.ZarvTime_Link || o.Sulcrin_Link || o.PZPSQL_Link;
}

// Writes text, ended by a zero byte, at the start of a view; nothing without a view. A text
// that does not fit with its zero is not written at all (a cut request would be read as a
// different one) and is logged; false then.
inline bool WriteView(SharedMemoryView *view, const QByteArray &text)
{
    if (!view || !view->data() || view->size() == 0) return false;
    if (std::size_t(text.size()) >= view->size()) {
        DText(999, QStringLiteral("<WriteView> a text of ") + QString::number(text.size()) + QStringLiteral(" bytes does not fit a view of ") +
                       QString::number(view->size()) + QStringLiteral(" bytes; not written"));
        return false;
    }
    std::memcpy(view->data(), text.constData(), std::size_t(text.size()));
    view->data()[text.size()] = '\0';
    return true;
}

// A text for a companion program, in UTF-8 like every other face of the station.
inline bool WriteViewText(SharedMemoryView *view, const QString &text) { return WriteView(view, text.toUtf8()); }

#pragma once
// The skin query that every skinned window, painter and popup answers, and the Tag a
// widget carries for the skin engine. The manager asks before it skins anything, so a
// widget that answers yes is never skinned twice.

class QObject;

namespace SkinQuery {
// The Tag that keeps a window unskinned whatever the skin component's DisableTag says.
constexpr int NeverSkinTag = 99;
} // namespace SkinQuery

// True when the object is a skinned window, control or popup.
bool isSkinned(const QObject *object);
void SetSkinnedMark(QObject *object, bool skinned);
// The widget's Tag (its "Tag" property), 0 when it has none.
int SkinWidgetTag(const QObject *object);

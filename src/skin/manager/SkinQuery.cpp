/*
 * Keeps the skinned mark and reads the Tag as properties on the object itself, with null objects
 * answering false or 0.
 */
#include "skin/manager/SkinQuery.h"

#include <QObject>
#include <QVariant>

namespace SkinQueryUnit {
constexpr const char *SkinnedProperty = "skinSkinned";
} // namespace SkinQueryUnit

bool isSkinned(const QObject *object)
{
    return object && object->property(SkinQueryUnit::SkinnedProperty).toBool();
}

void SetSkinnedMark(QObject *object, bool skinned)
{
    if (!object) return;
    // An invalid QVariant removes the dynamic property instead of storing false.
    object->setProperty(SkinQueryUnit::SkinnedProperty, skinned ? QVariant(true) : QVariant());
}

int SkinWidgetTag(const QObject *object) { return object ? object->property("Tag").toInt() : 0; }

/*
 * The query is taken const and stays on its row, so a caller can build the device inside its own
 * loop over readers.
 */
#include "comm/trans/ReaderDevice.h"

#include "platform/Compat.h"
#include "platform/QueryFields.h"

TAddressedDevice ReaderRowDevice(const TQuery &row, const QString &tag, int unitIfNone)
{
    using query_fields::trimmedField;
    return {.Name = tag,
            .Model = trimmedField(row, QStringLiteral("Controller_Type")),
            .Unit = StrToIntDef(trimmedField(row, QStringLiteral("Logical_Point")), unitIfNone),
            .Address = trimmedField(row, QStringLiteral("Spare3"))};
}

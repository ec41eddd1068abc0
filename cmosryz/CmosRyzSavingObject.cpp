/*
 * Replaces a chunk's tags with plain records, skipping null tag pointers.
 */
#include "cmosryz/CmosRyzSavingObject.h"

void CmosRyzSavingObject::setTags(const QList<QSharedPointer<CmosRyzTraceTag>>& value)
{
    tags.clear();
    for (const auto& tag : value)
        if (tag)
            tags.append(recordOf(*tag));
}

/*
 * Stores the name as ABSShortString cuts it; the id stays -1.
 */
#include "dbengine/storage/ABSStorageSession.h"

#include "dbengine/storage/ABSMetaObjectDefs.h"

namespace brimlow {

TABSSessionNamedObject::TABSSessionNamedObject(StringView name) : FName(ABSShortString(name)) {}

} // namespace brimlow

// The query layer's base unit: table definitions (fields, indexes, constraints) and their stored form,
// the engine session and the expression interface through which the storage engine evaluates defaults
// and filters, and the cursor's state.
#pragma once

#include "dbengine/storage/ABSConstraintDefs.h"
#include "dbengine/query/ABSCursor.h"
#include "dbengine/storage/ABSExpressionIntf.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSMetaObjectDefs.h"
#include "dbengine/storage/ABSMetadataStream.h"
#include "dbengine/query/ABSSession.h"

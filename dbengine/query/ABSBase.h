// The query layer's base unit: table definitions (fields, indexes, constraints) and their stored form,
// the engine session and the expression interface through which the storage engine evaluates defaults
// and filters, and the cursor's state.
#pragma once

#include "dbengine/query/ABSConstraintDefs.h"
#include "dbengine/query/ABSCursor.h"
#include "dbengine/query/ABSExpressionIntf.h"
#include "dbengine/query/ABSFieldDefs.h"
#include "dbengine/query/ABSIndexDefs.h"
#include "dbengine/query/ABSMetaObjectDefs.h"
#include "dbengine/query/ABSMetadataStream.h"
#include "dbengine/query/ABSSession.h"

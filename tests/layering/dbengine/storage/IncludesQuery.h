// A storage header that includes the query layer: the layering check must refuse this tree
// (Layering.StorageIncludingQueryFails). Never compiled.
#pragma once

#include "dbengine/query/ABSCursor.h"

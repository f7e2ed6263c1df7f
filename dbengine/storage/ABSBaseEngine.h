// The abstract middle of the storage engine: the database data, the table data with the record
// manager contract, and the managers a table data owns.
#pragma once

#include "dbengine/storage/ABSDatabaseData.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSRecordManager.h"
#include "dbengine/storage/ABSTableData.h"

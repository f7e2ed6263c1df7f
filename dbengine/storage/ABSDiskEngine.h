// Tables in a database file: the file's shared state (ABSDiskDatabaseData.h) and the records of its
// tables in record pages (ABSDiskRecordManager.h), their BLOB values in BLOB pages
// (ABSDiskBlobManager.h) and the table as its cursors use it (ABSDiskTableData.h).
#pragma once

#include "dbengine/storage/ABSDiskBlobManager.h"
#include "dbengine/storage/ABSDiskDatabaseData.h"
#include "dbengine/storage/ABSDiskRecordManager.h"
#include "dbengine/storage/ABSDiskTableData.h"

// What a table's SQL script holds (TABSTable::ExportToSQL): the structure (DROP TABLE, CREATE TABLE),
// the BLOB storage settings of its columns, and one INSERT per record.
#pragma once

namespace brimlow {

class TABSExportToSqlOptions {
public:
    void Assign(const TABSExportToSqlOptions& source) { *this = source; }

    bool Structure = true;           // DROP TABLE (see next) and CREATE TABLE
    bool AddDropTable = true;        // DROP TABLE before CREATE TABLE (only with Structure)
    bool BlobSettings = false;       // block size, compression algorithm and mode of BLOB columns
    bool Data = false;               // one INSERT per record
    bool FieldNamesInInserts = false; // each INSERT names its columns
};

} // namespace brimlow

// The table metadata stream: the field, index and constraint definitions of a table as every database
// file stores them (a disk table's metadata file holds the three collections, then the root page
// numbers of its record-page index and BLOB-page index, Int32 each).
//
// Integers little-endian; flags one byte (0 = false, written 0xFF for true, any non-zero read as
// true); texts single-byte in the ANSI code page without terminator; enumerations one byte holding
// the ordinal. Each element has its own native error code for writing / reading (in brackets).
//
// Definition header (every definition)      Field definition: header, then
//   NameLength L  UInt8  [10164 / 10166]       BaseFieldType      UInt8  [10170 / 10187]
//   Name          L      [10165 / 10167]       AdvancedFieldType  UInt8  [10171 / 10188]
//   ObjectID      Int32  [10168 / 10169]       FieldSize          Int32  [10172 / 10189]
//                                              only for bftBlob, bftClob, bftWideClob:
// Index definition: header, then                 BLOBCompressionAlgorithm UInt8 [10175 / 10192]
//   IndexType     UInt8  [10344 / 10349]         BLOBCompressionMode      UInt8 [10176 / 10193]
//   Unique        UInt8  [10345 / 10350]         BLOBBlockSize            Int32 [10177 / 10194]
//   Primary       UInt8  [10346 / 10351]       AutoincIncrement   Int64  [30412 / 30407]
//   ColumnCount C Int32  [10347 / 10352]       AutoincInitialValue Int64 [30413 / 30408]
//   RootPageNo    Int32  [10348 / 10353]       AutoincMinValue    Int64  [30414 / 30409]
//   C columns:                                 AutoincMaxValue    Int64  [30415 / 30410]
//     NameLength L UInt8 [10354 / 10358]       AutoincCycled      UInt8  [30416 / 30411]
//     FieldName    L     [10355 / 10359]       DefaultValue: DataType UInt8 [10179 / 10183], IsNull
//     Descending   UInt8 [10356 / 10360]         UInt8 [10180 / 10184]; when IsNull is 0 DataSize
//     CaseInsensitive UInt8 [10357 / 10361]      Int32 [10181 / 10185] and the bytes [10182 / 10186]
//     MaxIndexedSize Int32 [20169 / 20168]
//
// Not-null / check definition: header, then      Unique / primary definition: header, then
//   TableSchemaObjectID Int32 [10240/10249 | 10227/10230]   TableSchemaObjectID Int32 [30313 / 30303]
//   TableObjectID       Int32 [10241/10250 | 10228/10231]   TableObjectID       Int32 [30314 / 30304]
//   ColumnObjectID      Int32 [10242/10251 | 10229/10232]   IndexObjectID       Int32 [30318 / 30317]
//   TableSchemaName prefix P UInt8 [10243/10252 | 10221/10233]  TableSchemaName P Int32 [30315 / 30305]
//                   body P bytes   [10244/10253 | 10222/10234]                  body    [30316 / 30306]
//   TableName  prefix, body [10245/10254, 10246/10255 | 10223/10235, 10224/10236]
//                                                           TableName  P, body [30317/30307, 30318/30308]
//   ColumnName prefix, body [10247/10256, 10248/10257 | 10225/10237, 10226/10238]
//                                                           IndexName  P, body [30323/30321, 30324/30322]
//   check only: MinValue, MaxValue (typed values as above)  ColumnCount C Int32 [30319 / 30309]
//                                                           C x: ColumnObjectID Int32 [30320 / 30310],
//                                                           ColumnName P Int32, body [30321/30311, 30322/30312]
// A prefixed name stores P = L + 1, then P bytes: the length byte L again, then L characters.
//
// Collections:
//   fields       Count Int32 [10158 / 10159], then the definitions
//   indexes      N Int32 [10343 / 10159] = definitions that are not Temporary, then those
//   constraints  Count Int32 [10158 / 10159], then per definition ConstraintType UInt8 [10219 / 10220]
//                (0 ctPK, 2 ctUnique, 3 ctNotNull, 4 ctCheck) and the definition
//
// Limits checked on reading (each raises the element's read error): a count below 0 or above the
// bytes left in the stream; a one-byte prefix P of 0, a four-byte prefix outside 1 .. 256; a
// stored length byte L above P - 1; type ordinals outside their enumerations; a negative column count;
// a BLOB block size outside 0 .. kABSMaxBLOBBlockSize; a MaxIndexedSize outside 0 .. kABSMaxRecordSize;
// a sized field's FieldSize outside 0 .. kABSMaxFieldSize. Fields whose record would pass
// kABSMaxRecordSize raise 30501 "Record size %d exceeds the largest record size". A short stream
// raises the read error of the element it ends in. Names that do not fit their length field (more
// than 255 bytes, 254 behind a one-byte prefix), BLOB block sizes and MaxIndexedSize values outside
// their ranges are refused on writing with the element's write error, so that every stream written
// can be read back.
#pragma once

#include "dbengine/storage/ABSConstraintDefs.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSIndexDefs.h"

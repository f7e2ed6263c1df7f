// Reading and writing the table definitions in the table metadata stream (layout in ABSMetadataStream.h).
#include "dbengine/storage/ABSMetadataStream.h"

#include <string>

#include "dbengine/storage/ABSCompressedBLOBStream.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStream.h"
#include "platform/core/CodePage.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {

using B = TABSBaseFieldType;

// The value is turned into little-endian bytes before writing, so the stored form does not depend
// on the machine's byte order. Get reverses this, and T must have the same width on both sides or
// the elements after it are read from the wrong place.
template <typename T>
void Put(TStream& s, T value, int32_t code) {
    uint8_t b[sizeof(T)];
    StoreLE<T>(b, value);
    ABSSaveDataToStream(b, sizeof(T), s, code);
}

template <typename T>
T Get(TStream& s, int32_t code) {
    uint8_t b[sizeof(T)];
    ABSLoadDataFromStream(b, sizeof(T), s, code);
    return LoadLE<T>(b);
}

// True is stored as 0xFF, but GetFlag accepts any nonzero byte as true.
void PutFlag(TStream& s, bool value, int32_t code) { Put<uint8_t>(s, value ? 0xFF : 0, code); }
bool GetFlag(TStream& s, int32_t code) { return Get<uint8_t>(s, code) != 0; }

// The position is taken after the bad value was consumed, hence "before position" in the text: a
// four-byte count that starts at offset 100 is reported with position 104.
[[noreturn]] void RaiseBadValue(int32_t code, TStream& s, int64_t value) {
    RaiseABSError(code, "Cannot read from stream. Invalid value %d before position %d", value, s.Position());
}

[[noreturn]] void RaiseBadWrite(int32_t code, int64_t value) {
    RaiseABSError(code, "Cannot write to stream. Invalid value %d", value);
}

int64_t Remaining(TStream& s) { return s.Size() - s.Position(); }

// A count of stored items, each at least one byte long.
int32_t ReadCount(TStream& s, int32_t code) {
    const int32_t count = Get<int32_t>(s, code);
    // Remaining is measured after the count itself was read. With 200 bytes left, a count of 1000
    // is refused here, before a caller sizes a list by it; a count of 0 at the very end of the
    // stream passes.
    if (count < 0 || count > Remaining(s)) RaiseBadValue(code, s, count);
    return count;
}

// The name in the ANSI code page; longer than maxLength bytes raises the name's write error.
AnsiString StoredName(StringView name, size_t maxLength, int32_t code) {
    // The limit applies to the converted bytes, not to the characters: in a multi-byte code page a
    // name of 200 characters can take more than 255 bytes. The check comes before the length is
    // written, since a longer name would not fit the length byte.
    AnsiString bytes = StringToAnsi(name);
    if (bytes.size() > maxLength)
        RaiseABSError(code, "Cannot write to stream. Name '%s' takes %d bytes, at most %d can be stored", name,
                      static_cast<int64_t>(bytes.size()), static_cast<int64_t>(maxLength));
    return bytes;
}

// NameLength L (UInt8), then L bytes.
void WriteShortName(TStream& s, StringView name, int32_t lengthCode, int32_t bodyCode) {
    const AnsiString bytes = StoredName(name, 255, lengthCode);
    Put<uint8_t>(s, static_cast<uint8_t>(bytes.size()), lengthCode);
    ABSSaveDataToStream(bytes.data(), static_cast<int64_t>(bytes.size()), s, bodyCode);
}

String ReadShortName(TStream& s, int32_t lengthCode, int32_t bodyCode) {
    const uint8_t length = Get<uint8_t>(s, lengthCode);
    // 255 is the largest length a UInt8 can give, so the buffer holds any stored name without a
    // range check.
    char bytes[255];
    ABSLoadDataFromStream(bytes, length, s, bodyCode);
    return AnsiToString(std::string_view(bytes, length));
}

// Prefix P = L + 1 (of type P), then the length byte L and L bytes.
template <typename P>
void WritePrefixedName(TStream& s, StringView name, int32_t prefixCode, int32_t bodyCode) {
    // The prefix counts the length byte too. A one-byte prefix holds at most 255, which leaves 254
    // for the name; with a wider prefix the length byte itself sets the limit of 255.
    const AnsiString bytes = StoredName(name, sizeof(P) == 1 ? 254 : 255, prefixCode);
    Put<P>(s, static_cast<P>(bytes.size() + 1), prefixCode);
    // "Price" is stored as prefix 6, length 5 and five letters; an empty name as prefix 1 and
    // length 0.
    const std::string body = static_cast<char>(bytes.size()) + bytes;
    ABSSaveDataToStream(body.data(), static_cast<int64_t>(body.size()), s, bodyCode);
}

template <typename P>
String ReadPrefixedName(TStream& s, int32_t prefixCode, int32_t bodyCode) {
    const int64_t prefix = Get<P>(s, prefixCode);
    // The lower bound guarantees that the length byte exists, and the upper bound keeps the read
    // below within body. P may be signed, so a negative prefix is caught here as well.
    if (prefix < 1 || prefix > 256) RaiseBadValue(prefixCode, s, prefix);
    uint8_t body[256];
    ABSLoadDataFromStream(body, prefix, s, bodyCode);
    // The name must fit in the bytes after the length byte, but may be shorter. Prefix 10 with
    // length 5 is accepted: all ten bytes are consumed, the last four are ignored, and the stream
    // stands at the next element.
    if (body[0] > prefix - 1) RaiseBadValue(bodyCode, s, body[0]);
    return AnsiToString(std::string_view(reinterpret_cast<const char*>(body + 1), body[0]));
}

// Reads `count` definitions of type Def, appending each once it is read.
template <typename Def, typename Defs>
void LoadAppended(Defs& defs, int32_t count, TStream& stream) {
    for (int32_t i = 0; i < count; ++i) {
        auto def = std::make_unique<Def>();
        def->LoadFromStream(stream);
        // Added only after a complete read: if the third definition raises, the collection keeps
        // the first two and the unfinished one is freed by its unique_ptr.
        defs.Add(std::move(def));
    }
}

// Element codes of the not-null and check layouts, in layout order.
struct ColumnConstraintCodes {
    int32_t TableSchemaObjectID, TableObjectID, ColumnObjectID;
    int32_t TableSchemaNamePrefix, TableSchemaNameBody, TableNamePrefix, TableNameBody, ColumnNamePrefix,
        ColumnNameBody;
};
// The numbers are matched to the members by position: three object ids, then prefix and body for
// each of the three names. A member added to the struct must be added at the same place in all
// four rows.
constexpr ColumnConstraintCodes kNotNullWrite{10240, 10241, 10242, 10243, 10244, 10245, 10246, 10247, 10248};
constexpr ColumnConstraintCodes kNotNullRead{10249, 10250, 10251, 10252, 10253, 10254, 10255, 10256, 10257};
constexpr ColumnConstraintCodes kCheckWrite{10227, 10228, 10229, 10221, 10222, 10223, 10224, 10225, 10226};
constexpr ColumnConstraintCodes kCheckRead{10230, 10231, 10232, 10233, 10234, 10235, 10236, 10237, 10238};

} // namespace

// --- definitions ---

void TABSMetaObjectDef::SaveToStream(TStream& stream) const {
    // This header comes first in each definition below, so overrides call the base before handling
    // their own elements. SchemaName and SchemaID are left out, and loading does not touch them.
    WriteShortName(stream, Name, 10164, 10165);
    Put<int32_t>(stream, ObjectID, 10168);
}

void TABSMetaObjectDef::LoadFromStream(TStream& stream) {
    Name = ReadShortName(stream, 10166, 10167);
    ObjectID = Get<int32_t>(stream, 10169);
}

void TABSFieldDef::SaveToStream(TStream& stream) const {
    TABSMetaObjectDef::SaveToStream(stream);
    Put<uint8_t>(stream, static_cast<uint8_t>(BaseFieldType), 10170);
    Put<uint8_t>(stream, static_cast<uint8_t>(AdvancedFieldType), 10171);
    Put<int32_t>(stream, FieldSize, 10172);
    // The three BLOB elements are present only for BLOB types. The reader decides from
    // BaseFieldType whether to expect them, so the type has to be stored before them.
    if (ABSIsBlobBaseFieldType(BaseFieldType)) {
        Put<uint8_t>(stream, static_cast<uint8_t>(BLOBCompressionAlgorithm), 10175);
        Put<uint8_t>(stream, BLOBCompressionMode, 10176);
        // The same range that LoadFromStream accepts, so a block size that could not be read back
        // is refused when it is written.
        if (BLOBBlockSize < 0 || BLOBBlockSize > kABSMaxBLOBBlockSize) RaiseBadWrite(10177, BLOBBlockSize);
        Put<int32_t>(stream, BLOBBlockSize, 10177);
    }
    Put<int64_t>(stream, AutoincIncrement, 30412);
    Put<int64_t>(stream, AutoincInitialValue, 30413);
    Put<int64_t>(stream, AutoincMinValue, 30414);
    Put<int64_t>(stream, AutoincMaxValue, 30415);
    PutFlag(stream, AutoincCycled, 30416);
    DefaultValue.SaveToStream(stream);
}

void TABSFieldDef::LoadFromStream(TStream& stream) {
    TABSMetaObjectDef::LoadFromStream(stream);
    const uint8_t baseType = Get<uint8_t>(stream, 10187);
    // The raw byte is checked before it becomes an enum value. A field type numbered above
    // bftBFile would be refused until this bound is raised with it.
    if (baseType > static_cast<uint8_t>(B::bftBFile)) RaiseBadValue(10187, stream, baseType);
    const uint8_t advancedType = Get<uint8_t>(stream, 10188);
    if (advancedType > static_cast<uint8_t>(TABSAdvancedFieldType::aftGuid)) RaiseBadValue(10188, stream, advancedType);
    BaseFieldType = static_cast<B>(baseType);
    AdvancedFieldType = static_cast<TABSAdvancedFieldType>(advancedType);
    FieldSize = Get<int32_t>(stream, 10189);
    // Only sized types have their size checked; for other types the stored number is kept as read.
    if (ABSIsSizedBaseFieldType(BaseFieldType) && (FieldSize < 0 || FieldSize > kABSMaxFieldSize))
        RaiseBadValue(10189, stream, FieldSize);
    // The BLOB settings are reset first because a field of another type has none in the stream,
    // and a reused definition would otherwise keep those of its earlier type.
    DefaultValue.Clear();
    BLOBCompressionAlgorithm = TABSCompressionAlgorithm::acaNone;
    BLOBCompressionMode = 0;
    BLOBBlockSize = ABSDefaultBLOBBlockSize(0);
    if (ABSIsBlobBaseFieldType(BaseFieldType)) {
        const uint8_t algorithm = Get<uint8_t>(stream, 10192);
        if (algorithm > static_cast<uint8_t>(TABSCompressionAlgorithm::acaPPM)) RaiseBadValue(10192, stream, algorithm);
        BLOBCompressionAlgorithm = static_cast<TABSCompressionAlgorithm>(algorithm);
        BLOBCompressionMode = Get<uint8_t>(stream, 10193);
        BLOBBlockSize = Get<int32_t>(stream, 10194);
        if (BLOBBlockSize < 0 || BLOBBlockSize > kABSMaxBLOBBlockSize) RaiseBadValue(10194, stream, BLOBBlockSize);
    }
    AutoincIncrement = Get<int64_t>(stream, 30407);
    AutoincInitialValue = Get<int64_t>(stream, 30408);
    AutoincMinValue = Get<int64_t>(stream, 30409);
    AutoincMaxValue = Get<int64_t>(stream, 30410);
    AutoincCycled = GetFlag(stream, 30411);
    DefaultValue.LoadFromStream(stream);
    // Neither call reads the stream. They come last so that they work from the newly loaded type,
    // size and default value.
    UpdateDefaultValueExpr();
    UpdateDataSizes();
}

void TABSIndexDef::SaveToStream(TStream& stream) const {
    TABSMetaObjectDef::SaveToStream(stream);
    Put<uint8_t>(stream, static_cast<uint8_t>(IndexType), 10344);
    PutFlag(stream, Unique, 10345);
    PutFlag(stream, Primary, 10346);
    // The root page number stands between the column count and the columns, so the reader sizes
    // its column list before it reads the page number. Temporary is not written.
    Put<int32_t>(stream, ColumnCount(), 10347);
    Put<int32_t>(stream, RootPageNo, 10348);
    for (const TABSIndexColumn& column : FColumns) {
        WriteShortName(stream, column.FieldName, 10354, 10355);
        PutFlag(stream, column.Descending, 10356);
        PutFlag(stream, column.CaseInsensitive, 10357);
        if (column.MaxIndexedSize < 0 || column.MaxIndexedSize > kABSMaxRecordSize)
            RaiseBadWrite(20169, column.MaxIndexedSize);
        Put<int32_t>(stream, column.MaxIndexedSize, 20169);
    }
}

void TABSIndexDef::LoadFromStream(TStream& stream) {
    TABSMetaObjectDef::LoadFromStream(stream);
    const uint8_t indexType = Get<uint8_t>(stream, 10349);
    if (indexType > static_cast<uint8_t>(TABSIndexType::itAnotherOne)) RaiseBadValue(10349, stream, indexType);
    IndexType = static_cast<TABSIndexType>(indexType);
    Unique = GetFlag(stream, 10350);
    Primary = GetFlag(stream, 10351);
    // Not in the stream: TABSIndexDefs::SaveToStream leaves temporary indexes out, so a loaded
    // index is a permanent one.
    Temporary = false;
    SetColumnCount(ReadCount(stream, 10352));
    RootPageNo = Get<int32_t>(stream, 10353);
    for (TABSIndexColumn& column : FColumns) {
        column.FieldName = ReadShortName(stream, 10358, 10359);
        column.Descending = GetFlag(stream, 10360);
        column.CaseInsensitive = GetFlag(stream, 10361);
        column.MaxIndexedSize = Get<int32_t>(stream, 20168);
        if (column.MaxIndexedSize < 0 || column.MaxIndexedSize > kABSMaxRecordSize)
            RaiseBadValue(20168, stream, column.MaxIndexedSize);
    }
}

void TABSConstraintDefNotNull::SaveToStream(TStream& stream) const {
    // Not-null and check constraints share this layout and differ only in their codes.
    const ColumnConstraintCodes& c = ConstraintType == TABSConstraintType::ctCheck ? kCheckWrite : kNotNullWrite;
    TABSMetaObjectDef::SaveToStream(stream);
    Put<int32_t>(stream, TableSchemaObjectID, c.TableSchemaObjectID);
    Put<int32_t>(stream, TableObjectID, c.TableObjectID);
    Put<int32_t>(stream, ColumnObjectID, c.ColumnObjectID);
    WritePrefixedName<uint8_t>(stream, TableSchemaName, c.TableSchemaNamePrefix, c.TableSchemaNameBody);
    WritePrefixedName<uint8_t>(stream, TableName, c.TableNamePrefix, c.TableNameBody);
    WritePrefixedName<uint8_t>(stream, ColumnName, c.ColumnNamePrefix, c.ColumnNameBody);
}

void TABSConstraintDefNotNull::LoadFromStream(TStream& stream) {
    // ConstraintType is not read here, so it must be set before the call; the collection stores it
    // ahead of the definition and picks the matching Add method.
    const ColumnConstraintCodes& c = ConstraintType == TABSConstraintType::ctCheck ? kCheckRead : kNotNullRead;
    TABSMetaObjectDef::LoadFromStream(stream);
    TableSchemaObjectID = Get<int32_t>(stream, c.TableSchemaObjectID);
    TableObjectID = Get<int32_t>(stream, c.TableObjectID);
    ColumnObjectID = Get<int32_t>(stream, c.ColumnObjectID);
    TableSchemaName = ReadPrefixedName<uint8_t>(stream, c.TableSchemaNamePrefix, c.TableSchemaNameBody);
    TableName = ReadPrefixedName<uint8_t>(stream, c.TableNamePrefix, c.TableNameBody);
    ColumnName = ReadPrefixedName<uint8_t>(stream, c.ColumnNamePrefix, c.ColumnNameBody);
}

void TABSConstraintDefCheck::SaveToStream(TStream& stream) const {
    // The shared column part comes first and the two bounds follow, minimum before maximum;
    // loading keeps the same order.
    TABSConstraintDefNotNull::SaveToStream(stream);
    MinValue.SaveToStream(stream);
    MaxValue.SaveToStream(stream);
}

void TABSConstraintDefCheck::LoadFromStream(TStream& stream) {
    TABSConstraintDefNotNull::LoadFromStream(stream);
    MinValue.LoadFromStream(stream);
    MaxValue.LoadFromStream(stream);
}

void TABSConstraintDefUnique::SaveToStream(TStream& stream) const {
    TABSMetaObjectDef::SaveToStream(stream);
    Put<int32_t>(stream, TableSchemaObjectID, 30313);
    Put<int32_t>(stream, TableObjectID, 30314);
    Put<int32_t>(stream, IndexObjectID, 30318);
    // Names here have a four-byte prefix, unlike the one-byte prefix of the not-null layout: "IX"
    // takes 4 + 1 + 2 = 7 bytes instead of 4. The template argument must therefore agree between
    // saving and loading.
    WritePrefixedName<int32_t>(stream, TableSchemaName, 30315, 30316);
    WritePrefixedName<int32_t>(stream, TableName, 30317, 30318);
    WritePrefixedName<int32_t>(stream, IndexName, 30323, 30324);
    Put<int32_t>(stream, static_cast<int32_t>(Columns.size()), 30319);
    for (const TABSConstraintColumn& column : Columns) {
        Put<int32_t>(stream, column.ColumnObjectID, 30320);
        WritePrefixedName<int32_t>(stream, column.ColumnName, 30321, 30322);
    }
}

void TABSConstraintDefUnique::LoadFromStream(TStream& stream) {
    TABSMetaObjectDef::LoadFromStream(stream);
    TableSchemaObjectID = Get<int32_t>(stream, 30303);
    TableObjectID = Get<int32_t>(stream, 30304);
    IndexObjectID = Get<int32_t>(stream, 30317);
    TableSchemaName = ReadPrefixedName<int32_t>(stream, 30305, 30306);
    TableName = ReadPrefixedName<int32_t>(stream, 30307, 30308);
    IndexName = ReadPrefixedName<int32_t>(stream, 30321, 30322);
    // assign replaces the columns of an earlier load with blank entries, which the loop then fills
    // in place.
    Columns.assign(static_cast<size_t>(ReadCount(stream, 30309)), {});
    for (TABSConstraintColumn& column : Columns) {
        column.ColumnObjectID = Get<int32_t>(stream, 30310);
        column.ColumnName = ReadPrefixedName<int32_t>(stream, 30311, 30312);
    }
}

// --- collections ---

void TABSMetaObjectDefs::SaveToStream(TStream& stream) const {
    Put<int32_t>(stream, Count(), 10158);
    for (int32_t i = 0; i < Count(); ++i) Item(i)->SaveToStream(stream);
}

void TABSMetaObjectDefs::LoadFromStream(TStream& stream) {
    Clear();
    // Zeroed before the read, so that a count that raises does not leave the number from the
    // previous load.
    LoadedItemCount = 0;
    LoadedItemCount = ReadCount(stream, 10159);
}

void TABSFieldDefs::LoadFromStream(TStream& stream) {
    TABSMetaObjectDefs::LoadFromStream(stream);
    LoadAppended<TABSFieldDef>(*this, LoadedItemCount, stream);
    // Called for its check alone, with the result dropped. It has to follow the loop, because the
    // record size depends on all the fields.
    GetMemoryRecordBufferSize(); // raises 30501 for a record beyond the largest size
}

void TABSIndexDefs::SaveToStream(TStream& stream) const {
    int32_t stored = 0;
    // The count must match what the second loop writes: of five indexes with two temporary ones, 3
    // is stored. Loaded positions are dense again, so they can differ from those before saving.
    for (int32_t i = 0; i < Count(); ++i) stored += GetIndexDef(i)->Temporary ? 0 : 1;
    Put<int32_t>(stream, stored, 10343);
    for (int32_t i = 0; i < Count(); ++i)
        if (!GetIndexDef(i)->Temporary) GetIndexDef(i)->SaveToStream(stream);
}

void TABSIndexDefs::LoadFromStream(TStream& stream) {
    TABSMetaObjectDefs::LoadFromStream(stream);
    LoadAppended<TABSIndexDef>(*this, LoadedItemCount, stream);
}

void TABSConstraintDefs::SaveToStream(TStream& stream) const {
    // Replaces the base version because a type byte must precede each definition: the reader needs
    // it to choose the class before it can read the rest.
    Put<int32_t>(stream, Count(), 10158);
    for (int32_t i = 0; i < Count(); ++i) {
        const TABSConstraintDef* def = GetConstraintDef(i);
        Put<uint8_t>(stream, static_cast<uint8_t>(def->ConstraintType), 10219);
        def->SaveToStream(stream);
    }
}

void TABSConstraintDefs::LoadFromStream(TStream& stream) {
    TABSMetaObjectDefs::LoadFromStream(stream);
    for (int32_t i = 0; i < LoadedItemCount; ++i) {
        const uint8_t type = Get<uint8_t>(stream, 10220);
        TABSConstraintDef* def = nullptr;
        switch (static_cast<TABSConstraintType>(type)) {
        case TABSConstraintType::ctPK: def = AddPK(); break;
        case TABSConstraintType::ctUnique: def = AddUnique(); break;
        case TABSConstraintType::ctNotNull: def = AddNotNull(); break;
        case TABSConstraintType::ctCheck: def = AddCheck(); break;
        default: RaiseABSError(30316, "Unknown Constraint Type: '%d'", static_cast<int32_t>(type));
        }
        // The Add method has already placed the definition in the collection, unlike in
        // LoadAppended. If this read raises, the last constraint stays there partly filled.
        def->LoadFromStream(stream);
    }
}

} // namespace brimlow

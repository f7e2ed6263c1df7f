// A table written as an SQL script that re-creates it: DROP TABLE, CREATE TABLE with every column and
// index, one INSERT per record, each statement ending in ";" and CR LF, and a last CR LF.
//
// Forms chosen so that the script reads back the same values:
// - a name that is not a plain word (an ASCII letter or "_", then letters, digits and "_") or that is a
//   reserved word stands in single quotes, each quote inside doubled;
// - numbers are written without regard to the locale: integers in full, floating-point and currency
//   values as the shortest text that reads back the same value;
// - dates 'YYYY-MM-DD', times ToDate('HH:NN:SS','HH24:NN:SS'), date-times 'YYYY-MM-DD HH:NN:SS' (the
//   milliseconds are dropped: no literal reads them), in values, defaults and MINVALUE / MAXVALUE alike;
// - bytes and BLOB values as MimeToBin('<Base64>');
// - values are taken from the field objects by the column's name.
// Text goes to a string as UTF-16; to any other stream as 8-bit text in the system code page, 8-bit
// column values byte for byte, and a character the code page lacks raises 20351 naming the table, the
// field and the record (nothing is ever replaced by "?").
#include <charconv>
#include <cmath>
#include <cstring>

#include "dbengine/query/ABSLexer.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringFormats.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/FileReplace.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {

using A = TABSAdvancedFieldType;
using B = TABSBaseFieldType;

constexpr int32_t kUnmappableCharacter = 20351;
constexpr size_t kFlushSize = 64 * 1024;

// Where the script goes: a UTF-16 string, or a stream of 8-bit text in the system code page.
class TSQLScriptSink {
public:
    TSQLScriptSink(TStream* stream, const String& tableName) : FStream(stream), FTableName(tableName) {}

    // The field and record (from 1; 0 for none) the next pieces belong to, for the error of a
    // character the code page lacks.
    void SetPlace(StringView fieldName, int64_t recordNo) {
        FFieldName = String(fieldName);
        FRecordNo = recordNo;
    }

    void Put(StringView text) {
        if (!FStream) {
            FText += text;
            return;
        }
        bool ascii = true;
        for (char16_t c : text) ascii = ascii && c < 0x80;
        if (ascii) {
            for (char16_t c : text) FBytes.push_back(static_cast<char>(c));
        } else {
            bool lacking = false;
            const AnsiString bytes = StringToMultiByte(CP_ACP, text, '?', &lacking);
            if (lacking) RaiseUnmappable();
            FBytes += bytes;
        }
        FlushIfFull();
    }
    void Put(const char16_t* text) { Put(StringView(text)); }

    // 8-bit text in the system code page.
    void PutAnsi(std::string_view bytes) {
        if (!FStream) {
            FText += AnsiToString(bytes);
            return;
        }
        FBytes += bytes;
        FlushIfFull();
    }

    void PutQuoted(StringView text) {
        Put(u"'");
        size_t from = 0;
        for (size_t quote = text.find(u'\''); quote != StringView::npos; quote = text.find(u'\'', from)) {
            Put(text.substr(from, quote + 1 - from));
            Put(u"'");
            from = quote + 1;
        }
        Put(text.substr(from));
        Put(u"'");
    }

    void PutQuotedAnsi(std::string_view bytes) {
        Put(u"'");
        size_t from = 0;
        for (size_t quote = bytes.find('\''); quote != std::string_view::npos; quote = bytes.find('\'', from)) {
            PutAnsi(bytes.substr(from, quote + 1 - from));
            PutAnsi("'");
            from = quote + 1;
        }
        PutAnsi(bytes.substr(from));
        Put(u"'");
    }

    void Flush() {
        if (FStream && !FBytes.empty()) FStream->WriteBuffer(FBytes.data(), static_cast<int64_t>(FBytes.size()));
        FBytes.clear();
    }

    String TakeText() { return std::move(FText); }

private:
    void FlushIfFull() {
        if (FBytes.size() >= kFlushSize) Flush();
    }

    [[noreturn]] void RaiseUnmappable() const {
        const int32_t codePage = GetACP();
        if (FRecordNo > 0)
            RaiseABSError(kUnmappableCharacter,
                          "Cannot export table '%s' to SQL: record %d, field '%s' holds a character that code page %d "
                          "lacks",
                          FTableName, FRecordNo, FFieldName, codePage);
        if (!FFieldName.empty())
            RaiseABSError(kUnmappableCharacter,
                          "Cannot export table '%s' to SQL: the definition of field '%s' holds a character that code "
                          "page %d lacks",
                          FTableName, FFieldName, codePage);
        RaiseABSError(kUnmappableCharacter,
                      "Cannot export table '%s' to SQL: a name holds a character that code page %d lacks", FTableName,
                      codePage);
    }

    TStream* FStream;
    const String& FTableName;
    String FFieldName;
    int64_t FRecordNo = 0;
    String FText;
    std::string FBytes;
};

bool IsPlainWord(StringView name) {
    if (name.empty()) return false;
    auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
    if (!letter(name[0])) return false;
    for (char16_t c : name)
        if (!letter(c) && !(c >= u'0' && c <= u'9')) return false;
    return FindReservedWord(name) < 0;
}

void PutName(TSQLScriptSink& out, StringView name) {
    if (IsPlainWord(name)) out.Put(name);
    else out.PutQuoted(name);
}

template <typename T>
String ShortestText(T value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return String(buffer, result.ptr);
}

String IntegerText(int64_t value) {
    // The lexer reads the digits without their sign, and 9223372036854775808 does not fit.
    if (value == INT64_MIN) return u"(-9223372036854775807-1)";
    return ShortestText(value);
}

String DateText(int32_t dayNumber) {
    uint16_t y = 0, m = 0, d = 0;
    DecodeDate(static_cast<TDateTime>(dayNumber) - kDateDelta, y, m, d);
    return Format(u"%.4d-%.2d-%.2d", y, m, d);
}

String TimeText(int32_t msecOfDay) {
    const int32_t seconds = msecOfDay / 1000;
    return Format(u"%.2d:%.2d:%.2d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void PutDate(TSQLScriptSink& out, int32_t dayNumber) { out.Put(u"'" + DateText(dayNumber) + u"'"); }
void PutTime(TSQLScriptSink& out, int32_t msecOfDay) {
    out.Put(u"ToDate('" + TimeText(msecOfDay) + u"','HH24:NN:SS')");
}
// A time outside the day (a date-time before 1899-12-30 may carry one) is counted on from the day, as
// the field's own date-time form counts it.
void PutDateTime(TSQLScriptSink& out, int64_t dayNumber, int64_t msecs) {
    int64_t day = dayNumber + msecs / MSecsPerDay;
    int64_t rest = msecs % MSecsPerDay;
    if (rest < 0) {
        rest += MSecsPerDay;
        --day;
    }
    out.Put(u"'" + DateText(static_cast<int32_t>(day)) + u" " + TimeText(static_cast<int32_t>(rest)) + u"'");
}

void PutBytes(TSQLScriptSink& out, std::string_view bytes) {
    out.Put(u"MimeToBin('");
    out.PutAnsi(TStringFormat_MIME64().StrTo(bytes));
    out.Put(u"')");
}

bool IsBlobType(A t) { return ABSIsBlobAdvancedFieldType(t); }

// A default, minimum or maximum of a column, as its type reads it back.
void PutDefinitionValue(TSQLScriptSink& out, const TABSVariant& v, A columnType) {
    const bool textColumn = ABSIsStringAdvancedFieldType(columnType) || IsBlobType(columnType);
    if (textColumn || v.IsStringDataType() || v.IsBlobDataType()) {
        if (v.IsWideStringDataType() || v.DataType() == B::bftWideClob) {
            const String text = v.AsWideString();
            // A default kept as a double-quoted constant (as CREATE TABLE stores a quoted default) is
            // written as that constant, so the script reads back the same definition.
            if (textColumn && text.size() >= 2 && text.front() == u'"' && text.back() == u'"' &&
                text.find(u'"', 1) == text.size() - 1)
                out.Put(text);
            else if (textColumn) out.PutQuoted(text);
            else out.Put(text); // an expression (NOW, ...) stays as written
            return;
        }
        AnsiString text = v.AsAnsiString();
        if (v.IsBlobDataType()) text.resize(strnlen(text.data(), text.size())); // 8-bit text up to its zero
        if (textColumn) out.PutQuotedAnsi(text);
        else out.PutAnsi(text);
        return;
    }
    switch (v.DataType()) {
    case B::bftDate: PutDate(out, v.AsABSDate()); return;
    case B::bftTime: PutTime(out, v.AsABSTime()); return;
    case B::bftDateTime: {
        const TABSDateTime dt = v.AsABSDateTime();
        PutDateTime(out, dt.Date, dt.Time);
        return;
    }
    case B::bftSingle: out.Put(ShortestText(v.AsSingle())); return;
    case B::bftDouble: out.Put(ShortestText(v.AsDouble())); return;
    case B::bftCurrency: out.Put(ShortestText(v.AsCurrency())); return;
    case B::bftExtended: out.Put(ShortestText(v.AsExtended())); return;
    case B::bftLogical: out.Put(v.AsBoolean() ? u"True" : u"False"); return;
    case B::bftSignedInt8: case B::bftSignedInt16: case B::bftSignedInt32: case B::bftSignedInt64:
    case B::bftUnsignedInt8: case B::bftUnsignedInt16: case B::bftUnsignedInt32:
        out.Put(IntegerText(v.AsInt64()));
        return;
    default: out.Put(v.AsWideString()); return;
    }
}

void PutColumn(TSQLScriptSink& out, const TABSAdvFieldDef& def, bool blobSettings) {
    out.SetPlace(def.Name, 0);
    out.Put(u"  ");
    PutName(out, def.Name);
    out.Put(u" ");
    out.Put(def.DataType == A::aftString ? String(u"VARCHAR") : ABSAdvancedFieldTypeName(def.DataType));
    if (ABSIsSizedAdvancedFieldType(def.DataType)) out.Put(u"(" + IntToStr(def.Size) + u")");
    if (blobSettings && IsBlobType(def.DataType)) {
        static const char16_t* const kAlgorithms[] = {u"NONE", u"ZLIB", u"BZIP", u"PPM"};
        out.Put(u" BLOBBlockSize " + IntToStr(def.BLOBBlockSize) + u" BLOBCompressionAlgorithm " +
                kAlgorithms[static_cast<size_t>(def.BLOBCompressionAlgorithm)] + u" BLOBCompressionMode " +
                IntToStr(def.BLOBCompressionMode));
    }
    if (!def.DefaultValue.IsNull()) {
        out.Put(u" DEFAULT ");
        PutDefinitionValue(out, def.DefaultValue, def.DataType);
    }
    if (def.Required) out.Put(u" NOT NULL");
    if (!def.MinValue.IsNull()) {
        out.Put(u" MINVALUE ");
        PutDefinitionValue(out, def.MinValue, def.DataType);
    }
    if (!def.MaxValue.IsNull()) {
        out.Put(u" MAXVALUE ");
        PutDefinitionValue(out, def.MaxValue, def.DataType);
    }
}

bool ListContains(const std::vector<String>& list, StringView name) {
    for (const String& s : list)
        if (AsciiSameText(s, name)) return true;
    return false;
}

void PutIndex(TSQLScriptSink& out, const TABSAdvIndexDef& def) {
    out.SetPlace(String(), 0);
    if (def.Options.Contains(TIndexOption::ixPrimary)) out.Put(u"  PRIMARY KEY");
    else if (def.Options.Contains(TIndexOption::ixUnique)) out.Put(u"  UNIQUE INDEX");
    else out.Put(u"  INDEX");
    if (!def.Name.empty()) {
        out.Put(u" ");
        PutName(out, def.Name);
    }
    out.Put(u" (");
    std::vector<String> fields, desc, caseIns;
    ParseFieldNames(&fields, def.Fields);
    ParseFieldNames(&desc, def.DescFields);
    ParseFieldNames(&caseIns, def.CaseInsFields);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out.Put(u", ");
        PutName(out, fields[i]);
        if (ListContains(desc, fields[i])) out.Put(u" DESC");
        if (ListContains(caseIns, fields[i])) out.Put(u" NOCASE");
    }
    out.Put(u")");
}

void PutStructure(TSQLScriptSink& out, TABSTable& table, const TABSExportToSqlOptions& options) {
    if (options.AddDropTable) {
        out.Put(u"DROP TABLE ");
        PutName(out, table.TableName());
        out.Put(u";\r\n");
    }
    out.Put(u"CREATE TABLE ");
    PutName(out, table.TableName());
    out.Put(u" (\r\n");
    const TABSAdvFieldDefs& fields = table.AdvFieldDefs();
    for (int32_t i = 0; i < fields.Count(); ++i) {
        if (i > 0) out.Put(u",\r\n");
        PutColumn(out, *fields[i], options.BlobSettings);
    }
    const TABSAdvIndexDefs& indexes = table.AdvIndexDefs();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
        out.Put(u",\r\n");
        PutIndex(out, *indexes[i]);
    }
    out.Put(u"\r\n);\r\n");
}

// The field's value in its native form (Field.h); false when it is null.
bool ReadNative(const TField& field, std::vector<uint8_t>& buffer) {
    buffer.assign(static_cast<size_t>(field.ReadBufferSize()), 0);
    return field.GetData(buffer.data());
}

void PutFieldValue(TSQLScriptSink& out, TField* field, A type, std::vector<uint8_t>& buffer) {
    if (!field || field->IsNull()) {
        out.Put(u"NULL");
        return;
    }
    switch (type) {
    case A::aftChar: case A::aftString: case A::aftGuid:
        if (ReadNative(*field, buffer)) {
            const auto* text = reinterpret_cast<const char*>(buffer.data());
            out.PutQuotedAnsi(std::string_view(text, strnlen(text, buffer.size())));
        } else {
            out.Put(u"NULL");
        }
        return;
    case A::aftWideChar: case A::aftWideString: out.PutQuoted(field->AsString()); return;
    case A::aftMemo:
        if (auto* blob = dynamic_cast<TBlobField*>(field)) out.PutQuotedAnsi(blob->AsBytes());
        else out.PutQuoted(field->AsString());
        return;
    case A::aftSingle: out.Put(ShortestText(static_cast<float>(field->AsFloat()))); return;
    case A::aftDouble: case A::aftExtended: case A::aftCurrency: out.Put(ShortestText(field->AsFloat())); return;
    case A::aftBoolean: out.Put(field->AsBoolean() ? u"True" : u"False"); return;
    case A::aftDate: case A::aftTime: case A::aftDateTime: case A::aftTimeStamp: {
        if (!ReadNative(*field, buffer)) {
            out.Put(u"NULL");
            return;
        }
        const uint8_t* p = buffer.data();
        int32_t value = 0;
        std::memcpy(&value, p, sizeof value);
        if (field->DataType() == TFieldType::ftDate) {
            PutDate(out, value);
        } else if (field->DataType() == TFieldType::ftTime) {
            PutTime(out, value);
        } else if (field->DataType() == TFieldType::ftTimeStamp) {
            const TSQLTimeStamp s = LoadSQLTimeStamp(p);
            out.Put(Format(u"'%.4d-%.2d-%.2d %.2d:%.2d:%.2d'", s.Year, s.Month, s.Day, s.Hour, s.Minute, s.Second));
        } else {
            // Milliseconds since 0001-01-01 counted as day 1, a whole number.
            double msecs = 0;
            std::memcpy(&msecs, p, sizeof msecs);
            PutDateTime(out, 0, static_cast<int64_t>(std::floor(msecs)));
        }
        return;
    }
    case A::aftBytes: case A::aftVarBytes: PutBytes(out, VarArrayToBytes(field->AsVariant())); return;
    case A::aftBlob: case A::aftGraphic: case A::aftFormattedMemo: case A::aftWideMemo:
        if (auto* blob = dynamic_cast<TBlobField*>(field)) PutBytes(out, blob->AsBytes());
        else out.Put(u"NULL");
        return;
    default:
        // Integers and autoincrements of every width.
        out.Put(IntegerText(field->AsLargeInt()));
        return;
    }
}

void PutData(TSQLScriptSink& out, TABSTable& table, const TABSExportToSqlOptions& options) {
    const TABSAdvFieldDefs& defs = table.AdvFieldDefs();
    std::vector<TField*> fields;
    for (int32_t i = 0; i < defs.Count(); ++i) fields.push_back(table.FindField(defs[i]->Name));
    String head = u"INSERT INTO ";
    {
        TSQLScriptSink names(nullptr, table.TableName());
        PutName(names, table.TableName());
        head += names.TakeText() + u" ";
    }
    if (options.FieldNamesInInserts) {
        TSQLScriptSink names(nullptr, table.TableName());
        names.Put(u"(");
        for (int32_t i = 0; i < defs.Count(); ++i) {
            if (i > 0) names.Put(u", ");
            PutName(names, defs[i]->Name);
        }
        names.Put(u") values (");
        head += names.TakeText();
    } else {
        head += u"values (";
    }
    std::vector<uint8_t> buffer;
    int64_t recordNo = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        ++recordNo;
        out.SetPlace(String(), 0);
        out.Put(head);
        for (int32_t i = 0; i < defs.Count(); ++i) {
            if (i > 0) out.Put(u", ");
            out.SetPlace(defs[i]->Name, recordNo);
            PutFieldValue(out, fields[static_cast<size_t>(i)], defs[i]->DataType, buffer);
        }
        out.Put(u");\r\n");
    }
}

} // namespace

void TABSTable::WriteSQLScript(TStream* stream, String* text) {
    CheckInactive();
    Open();
    ScopeGuard close([this] { Close(); });
    TSQLScriptSink out(stream, FTableName);
    if (FExportToSqlOptions.Structure) PutStructure(out, *this, FExportToSqlOptions);
    if (FExportToSqlOptions.Data) PutData(out, *this, FExportToSqlOptions);
    out.SetPlace(String(), 0);
    out.Put(u"\r\n");
    out.Flush();
    if (text) *text = out.TakeText();
}

void TABSTable::ExportToSQL(TStream& stream) { WriteSQLScript(&stream, nullptr); }

void TABSTable::ExportToSQL(StringView fileName) {
    CheckInactive();
    TFileReplaceStream file(fileName);
    WriteSQLScript(&file, nullptr);
    file.Commit();
}

String TABSTable::ExportToSQL() {
    String text;
    WriteSQLScript(nullptr, &text);
    return text;
}

} // namespace brimlow

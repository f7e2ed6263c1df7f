// The definition statements (CREATE, DROP, TRUNCATE and ALTER TABLE, RENAME TABLE, CREATE and DROP
// INDEX) and the transaction statements (START TRANSACTION, COMMIT [WORK] [FLUSH], ROLLBACK).
//
// A column definition records which attributes the statement wrote; only those reach the table's
// advanced field definitions, so ALTER TABLE ... MODIFY changes what it names and keeps the rest. The
// statements work through a table component and its definition operations.
#include <algorithm>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSSQLProcessor.h"
#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
using TT = TTokenType;
using RW = TReservedWord;
using A = TABSAdvancedFieldType;

// Reserved words count as names here, so a column or index can carry a keyword as its name. The
// words PRIMARY, UNIQUE, INDEX and IF at the start of a definition are still tested first and open
// their own clauses.
const TTokenTypes kNameTypes{TT::tktString, TT::tktQuotedString, TT::tktBracketedString, TT::tktReservedWord};
// Shared text for a command that ends too early. The error code passed with it tells the places
// apart, while the two %d take the line and column of the current token.
const char* const kUnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";

// Changes only the letters a to z and leaves other characters as they are, so the result does not
// depend on a locale. SQLTypeOf and the test for moment words compare against upper-case text and
// need this form.
String UpperAscii(StringView text) {
    String out(text);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

// The lookup ignores the case of the word, since it is raised to upper case before it is compared
// with each row's SqlName. A word with no row gives aftUnknown, which ParseColumnType reports as
// an error and AutoincOfBase turns into aftUnknown again.
A SQLTypeOf(StringView word) {
    const String upper = UpperAscii(word);
    for (const TSQLFieldType& row : SQLFieldTypes())
        if (upper == row.SqlName) return row.AdvancedFieldType;
    return A::aftUnknown;
}

// For these types ParseColumnType demands a length in parentheses, so CHAR without (n) is an
// error. For the other types no length is read, and Length stays unmarked.
bool SizeRequired(A type) {
    switch (type) {
    case A::aftChar: case A::aftString: case A::aftWideChar: case A::aftWideString: case A::aftBytes:
    case A::aftVarBytes: return true;
    default: return false;
    }
}

// Decides how a quoted default is kept: for these types it stays a text with double quotes around
// it, for the rest it is converted to the column's type. aftUnknown counts as text, so no
// conversion is tried for it.
bool IsTextColumn(A type) {
    switch (type) {
    case A::aftChar: case A::aftString: case A::aftWideChar: case A::aftWideString: case A::aftMemo:
    case A::aftFormattedMemo: case A::aftWideMemo: case A::aftBlob: case A::aftGraphic: case A::aftUnknown: return true;
    default: return false;
    }
}

// A range test on the enumeration: it holds only while the counter types stand together, from
// aftAutoInc to aftAutoIncCardinal. A counter type placed outside that range would lose its
// parenthesized options in ParseColumnType.
bool IsAutoincType(A type) { return type >= A::aftAutoInc && type <= A::aftAutoIncCardinal; }

// The counter type of AUTOINC(base, ...): aftUnknown for a base that cannot count.
A AutoincOfBase(A base) {
    switch (base) {
    case A::aftShortint: return A::aftAutoIncShortint;
    case A::aftSmallint: return A::aftAutoIncSmallint;
    case A::aftInteger: return A::aftAutoInc;
    case A::aftLargeint: return A::aftAutoIncLargeint;
    case A::aftByte: return A::aftAutoIncByte;
    case A::aftWord: return A::aftAutoIncWord;
    case A::aftCardinal: return A::aftAutoIncCardinal;
    // A base that is already a counter type is returned unchanged, so naming the counter itself
    // inside the parentheses is accepted too.
    default: return IsAutoincType(base) ? base : A::aftUnknown;
    }
}

// Words a default names instead of a value: the moment the row is made.
bool IsMomentWord(StringView upper) {
    return upper == u"NOW" || upper == u"CURRENT_TIMESTAMP" || upper == u"CURRENT_TIME" || upper == u"CURRENT_DATE" ||
           upper == u"SYSDATE";
}

// Joins the names of the fields that take accepts, in index order. The separator goes in front of
// each name but the first one accepted, so skipped fields leave no gaps: for (a, b DESC, c DESC)
// and a test on desc the result is "b,c". If no field is accepted the result is empty.
String JoinNames(const std::vector<TABSIndexField>& fields, char16_t separator, bool (*take)(const TABSIndexField&)) {
    String out;
    for (const TABSIndexField& f : fields) {
        if (!take(f)) continue;
        if (!out.empty()) out += separator;
        out += f.FieldName;
    }
    return out;
}

// Transactions belong to the database of the query that runs the statement. A missing query and a
// query with no database raise the same message, and the caller's code tells which statement it
// was.
TABSDatabase& DatabaseOf(TABSDataSet* query, int32_t code) {
    TABSDatabase* db = query ? query->Database() : nullptr;
    if (!db) RaiseABSError(code, "Nil pointer occured");
    return *db;
}

// Runs work on a table made for a statement; the table (closed) and its database are freed after it.
template <typename Make, typename Work>
void WithTable(Make make, Work work) {
    std::unique_ptr<TABSTable> table;
    std::unique_ptr<TABSDatabase> database;
    // Declared after the two pointers, so it runs before their own destructors, also when make or
    // work throws. The order inside matters: the table is closed first, then freed, and its
    // database goes last because the table works on it.
    ScopeGuard free([&] {
        if (table) table->Close();
        table.reset();
        database.reset();
    });
    // Make may fill one pointer and then throw; the guard already exists at this point and frees
    // whatever was made.
    make(table, database);
    work(*table);
}
} // namespace

// --- shared steps -------------------------------------------------------------------------------------------

void TABSDDLTableManipulation::ParseTableNameStep() {
    ParseTableName(DatabaseName, TableName, TableAlias, Password, IntoMemory);
}

// Works because the parsing steps before it leave Token one past what they used. A token still
// present here belongs to no clause and is refused.
void TABSDDLTableManipulation::CheckEnd() {
    if (Token.TokenType != TT::tktNone) RaiseAtToken(30246, "Unexpected token '%s' found at line %d, column %d");
}

// Reads the token after the current one and leaves Token on the number itself, so the caller still
// has to move past it. A token of another kind raises the code given by the caller; a token of the
// right kind with unusable digits raises 30291.
int64_t TABSDDLTableManipulation::ReadInteger(int32_t code) {
    ReadNextTokenChecked({TT::tktInt}, code, "Integer expected, but '%s' found at line %d, column %d");
    const std::string digits = Utf16ToUtf8(Token.Text);
    // Digits only (a minus sign is a token of its own); more than 18 of them may not fit.
    if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        RaiseAtToken(30291, "Integer expected, but '%s' found at line %d, column %d");
    // Eighteen digits reach at most 999999999999999999, well below the 64-bit limit of about 9.22
    // * 10^18, so the conversion cannot overflow. A 19-digit number is refused even when it would
    // fit.
    return std::stoll(digits);
}

// Starts with Token on the opening parenthesis and reads one definition per turn: a PRIMARY KEY
// clause, an INDEX clause or a column. Each turn begins by reading the token after "(" or ",", so
// the helpers must stop on the separator and not behind it. For (a INTEGER, PRIMARY KEY (a)) the
// first turn adds a column and stops on the comma, the second adds an index and stops on the last
// parenthesis.
void TABSDDLTableManipulation::ParseColumnDefinitions() {
    if (Token.TokenType != TT::tktLeftParenthesis) RaiseTokenExpected(30226, u"(");
    while (Token.TokenType != TT::tktNone && Token.TokenType != TT::tktRightParenthesis) {
        // Because a name is required after each separator, an empty list "()" and a trailing
        // comma, as in (a INTEGER,), both end in error 30227.
        ReadNextTokenChecked(kNameTypes, 30227, "Field name expected, but '%s' found at line %d, column %d");
        if (IsReservedWord(Token, RW::rwPRIMARY)) {
            TABSDDLIndex index;
            index.Primary = true;
            ReadNextToken();
            // KEY may be left out, and so may the index name after it. Whatever stands before the
            // field list at this point is taken as the name; without one, BuildIndexDefs makes a
            // name from the fields.
            if (IsReservedWord(Token, RW::rwKEY)) ReadNextToken();
            if (Token.TokenType != TT::tktLeftParenthesis) {
                index.IndexName = Token.Text;
                ReadNextToken();
            }
            ParseIndexFieldList(index);
            Indexes.push_back(std::move(index));
        } else if (IsReservedWord(Token, RW::rwUNIQUE) || IsReservedWord(Token, RW::rwINDEX)) {
            TABSDDLIndex index;
            if (IsReservedWord(Token, RW::rwUNIQUE)) {
                index.Unique = true;
                // UNIQUE at the start of a definition must be followed by INDEX. The other form,
                // UNIQUE after a column's type, is handled by ParseColumnOptions.
                ReadNextTokenChecked({TT::tktReservedWord}, 30267, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
                if (!IsReservedWord(Token, RW::rwINDEX))
                    RaiseAtToken(30268, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
            }
            // Moves past INDEX; a parenthesis straight after it means an unnamed index.
            ReadNextToken();
            if (Token.TokenType != TT::tktLeftParenthesis) {
                if (!kNameTypes.Contains(Token.TokenType))
                    RaiseAtToken(30269, "index name expected, but '%s' found at line %d, column %d");
                index.IndexName = Token.Text;
                ReadNextToken();
            }
            ParseIndexFieldList(index);
            Indexes.push_back(std::move(index));
        } else {
            auto def = std::make_unique<TSQLFieldDef>();
            // IF NOT EXISTS in front of a single column lets ALTER TABLE ... ADD pass over a
            // column the table already has, where it would otherwise stop with an error.
            if (IsReservedWord(Token, RW::rwIF)) {
                ReadNextToken();
                if (!IsReservedWord(Token, RW::rwNOT)) RaiseTokenExpected(30488, u"NOT");
                ReadNextToken();
                if (!IsReservedWord(Token, RW::rwEXISTS)) RaiseTokenExpected(30489, u"EXISTS");
                ReadNextToken();
                def->CreateIfNotExists = true;
            }
            def->FieldName = Token.Text;
            ReadNextTokenChecked({TT::tktString, TT::tktBracketedString, TT::tktReservedWord}, 30228,
                                 "Field type expected, but '%s' found at line %d, column %d");
            // The type must be read before the options: a DEFAULT is converted according to
            // def.FieldType, and a PRIMARY or UNIQUE option makes an index from def.FieldName,
            // which was set above.
            ParseColumnType(*def);
            ParseColumnOptions(*def);
            SQLFieldDefs.push_back(std::move(def));
        }
    }
    // Moves past the closing parenthesis so that the caller's end check looks at the token behind
    // the list.
    if (Token.TokenType == TT::tktRightParenthesis) ReadNextToken();
}

// Begins on the opening parenthesis of an index clause and ends one past its closing one. For (a
// DESC, b NOCASE) it adds a with desc set and b with nocase set. An index field has no type here;
// the name is taken as written and not compared with the columns defined so far.
void TABSDDLTableManipulation::ParseIndexFieldList(TABSDDLIndex& index) {
    if (Token.TokenType != TT::tktLeftParenthesis) RaiseTokenExpected(30226, u"(");
    while (true) {
        ReadNextTokenChecked(kNameTypes, 30274, "Field name expected, but '%s' found at line %d, column %d");
        // The reference points into the vector and is valid only until the next emplace_back. That
        // is enough, since each turn of the outer loop takes a new one.
        TABSIndexField& field = index.IndexFields.emplace_back();
        field.FieldName = Token.Text;
        // Modifiers may come in either order and may repeat; the last one of a kind wins, so ASC
        // DESC gives a descending field. The first token that is no modifier ends the loop and is
        // then tested for the closing parenthesis.
        while (true) {
            if (!ReadNextToken()) RaiseABSError(30333, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
            if (IsReservedWord(Token, RW::rwASC)) field.desc = false;
            else if (IsReservedWord(Token, RW::rwDESC)) field.desc = true;
            else if (IsReservedWord(Token, RW::rwCASE)) field.nocase = false;
            else if (IsReservedWord(Token, RW::rwNOCASE)) field.nocase = true;
            else break;
        }
        if (Token.TokenType == TT::tktRightParenthesis) break;
    }
    ReadNextToken();
}

// Starts with Token on the type name and ends on the token behind the type with its length or
// counter options. Each value it stores is paired with a flag, because CopyFieldDef passes on only
// what is flagged.
void TABSDDLTableManipulation::ParseColumnType(TSQLFieldDef& def) {
    def.FieldType = SQLTypeOf(Token.Text);
    def.newFieldType = true;
    if (def.FieldType == A::aftUnknown)
        throw EABSException(30232, "Unknown field type '%s' at line %d, column %d", Token.Text, Token.LineNum,
                            Token.ColumnNum);
    if (SizeRequired(def.FieldType)) {
        ReadNextTokenChecked({TT::tktLeftParenthesis}, 30233, "'(' symbol expected, but '%s' found at line %d, column %d");
        ReadNextTokenChecked({TT::tktInt}, 30235, "Decimal constant expected, but '%s' found at line %d, column %d");
        const std::string digits = Utf16ToUtf8(Token.Text);
        // Nine digits reach at most 999999999, which fits an int; std::stoi would throw its own
        // exception for a number that does not fit.
        if (digits.size() > 9) RaiseAtToken(30235, "Decimal constant expected, but '%s' found at line %d, column %d");
        def.Length = std::stoi(digits);
        def.newLength = true;
        ReadNextTokenChecked({TT::tktRightParenthesis}, 30236, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    }
    // Read before the loop, since the loop may replace FieldType with a narrower or wider counter
    // type.
    const bool autoinc = IsAutoincType(def.FieldType);
    // ReadNextToken has to stand first in this condition: it moves past the type name or the
    // closing parenthesis for each type, counter or not. Later conditions only decide whether
    // counter options follow.
    if (!ReadNextToken() || !autoinc || Token.TokenType != TT::tktLeftParenthesis) return;
    while (true) {
        // Each turn reads one token first. ReadInteger leaves Token on the number it read, so this
        // read is also what moves past the value of the option before.
        if (!ReadNextToken()) RaiseABSError(30290, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
        if (Token.TokenType == TT::tktRightParenthesis) {
            ReadNextToken();
            return;
        }
        // Commas between the counter options are optional: INCREMENT 5, MINVALUE 1 and INCREMENT 5
        // MINVALUE 1 give the same result.
        if (Token.TokenType == TT::tktComma && !ReadNextToken())
            RaiseABSError(30290, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
        if (IsReservedWord(Token, RW::rwINCREMENT)) {
            def.AutoincIncrement = ReadInteger(30292);
            def.newAutoincIncrement = true;
        } else if (IsReservedWord(Token, RW::rwMAXVALUE)) {
            def.AutoincMaxValue = ReadInteger(30292);
            def.newAutoincMaxValue = true;
        } else if (IsReservedWord(Token, RW::rwMINVALUE)) {
            def.AutoincMinValue = ReadInteger(30292);
            def.newAutoincMinValue = true;
        } else if (IsReservedWord(Token, RW::rwCYCLED) || IsReservedWord(Token, RW::rwNOCYCLED)) {
            // Both words set the flag, so NOCYCLED is passed on as an explicit "off" and can
            // switch cycling off in ALTER TABLE ... MODIFY.
            def.AutoincCycled = IsReservedWord(Token, RW::rwCYCLED);
            def.newAutoincCycled = true;
        } else if (IsReservedWord(Token, RW::rwNOMAXVALUE)) {
            // No upper limit is stored as the largest 64-bit value. ReadInteger cannot produce it,
            // as it takes 18 digits at most.
            def.AutoincMaxValue = INT64_MAX;
            def.newAutoincMaxValue = true;
        } else if (IsReservedWord(Token, RW::rwNOMINVALUE)) {
            // No lower limit is stored as 0, not as the smallest 64-bit value.
            def.AutoincMinValue = 0;
            def.newAutoincMinValue = true;
        } else if (IsReservedWord(Token, RW::rwINITIALVALUE) || IsReservedWord(Token, RW::rwSTARTVALUE)) {
            // The start value is held in AutoincLastValue here, and CopyFieldDef hands it to the
            // table as AutoincInitialValue.
            def.AutoincLastValue = ReadInteger(30292);
            def.newAutoincLastValue = true;
        } else {
            // A word that is no option must name the base type, and that is accepted only while
            // the type is still the plain aftAutoInc. With a Largeint base the type becomes
            // aftAutoIncLargeint, so a second base after it raises 30294.
            if (def.FieldType != A::aftAutoInc) RaiseAtToken(30294, "Unexpected token '%s' found at line %d, column %d");
            const A counter = AutoincOfBase(SQLTypeOf(Token.Text));
            if (counter == A::aftUnknown)
                throw EABSException(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d", Token.Text,
                                    Token.LineNum, Token.ColumnNum);
            def.FieldType = counter;
        }
    }
}

// Reads options until a comma, the closing parenthesis or the end of the command, and leaves Token
// there for ParseColumnDefinitions. Options may come in any order, and the type must already be
// known.
void TABSDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& def) {
    while (Token.TokenType != TT::tktNone && Token.TokenType != TT::tktRightParenthesis && Token.TokenType != TT::tktComma) {
        // Says where the branch below left Token. True means it is still on the last token of the
        // option, and the check at the end of the loop moves on; false means the branch has
        // already read the token behind the option, and another read would lose it.
        bool advance = true;
        if (IsReservedWord(Token, RW::rwNOT)) {
            if (!ReadNextToken() || Token.TokenType != TT::tktReservedWord)
                RaiseABSError(30237, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
            if (!IsReservedWord(Token, RW::rwNULL))
                RaiseAtToken(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
            def.Required = true;
            def.newRequired = true;
        } else if (IsReservedWord(Token, RW::rwNULL)) {
            // A plain NULL is marked as written too, so ALTER TABLE ... MODIFY can make a required
            // column optional; leaving both forms out keeps the table's setting.
            def.Required = false;
            def.newRequired = true;
        } else if (IsReservedWord(Token, RW::rwBLOBBLOCKSIZE)) {
            // ReadInteger can return up to 18 digits, so the value is limited to the 32-bit range
            // before the cast: 3000000000 becomes 2147483647 and does not wrap to a negative size.
            def.BlobBlockSize = static_cast<int32_t>(std::min<int64_t>(ReadInteger(30292), INT32_MAX));
            def.newBlobBlockSize = true;
        } else if (IsReservedWord(Token, RW::rwBLOBCOMPRESSIONMODE)) {
            def.BlobCompressionMode = static_cast<uint8_t>(ReadInteger(30292));
            def.newBlobCompressionMode = true;
        } else if (IsReservedWord(Token, RW::rwBLOBCOMPRESSIONALGORITHM)) {
            ReadNextToken();
            def.BlobCompressionAlgorithm = ABSToCompressionAlgorithm(ABSStrToCompressionAlgorithm(Token.Text));
            def.newBlobCompressionAlgorithm = true;
        } else if (IsReservedWord(Token, RW::rwDEFAULT)) {
            if (!ReadNextToken()) RaiseABSError(30297, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
            // The default takes one of four forms: a moment word, a quoted value for a column that
            // is not text, a quoted text, or an expression. The moment words are tested first, so
            // DEFAULT now is stored as the word NOW and not evaluated while the statement is read.
            // In brackets the word is not taken as a moment and goes on to the expression.
            const String upper = UpperAscii(Token.Text);
            if (IsMomentWord(upper) &&
                Token.TokenType != TT::tktBracketedString) {
                def.DefaultValue.SetAsAnsiString(Utf16ToUtf8(upper));
                def.newDefaultValue = true;
            } else if (Token.TokenType == TT::tktQuotedString && !IsTextColumn(def.FieldType)) {
                // A quoted date, time or number is a value of the column's type (a text that does not
                // convert stays a text, which the table refuses or keeps as an expression).
                def.DefaultValue.SetAsWideString(Token.Text);
                // The value already holds the plain text at this point. The steps below replace it
                // only when a conversion succeeds.
                const TABSBaseFieldType base = ABSAdvancedToBaseFieldType(def.FieldType);
                try {
                    if (base == TABSBaseFieldType::bftDate || base == TABSBaseFieldType::bftTime ||
                        base == TABSBaseFieldType::bftDateTime) {
                        // Dates read as the SQL CAST reads them ('YYYY-MM-DD', 'HH:MM:SS').
                        const char16_t* sqlType = base == TABSBaseFieldType::bftDate   ? u"DATE"
                                                  : base == TABSBaseFieldType::bftTime ? u"TIME"
                                                                                       : u"TIMESTAMP";
                        TABSExpression cast;
                        String text = Token.Text;
                        // Doubles each single quote so that the text stays one literal inside the
                        // CAST. In "a'b" the quote is found at 1, a second is inserted there, and
                        // the search goes on at 3, behind both; going on at 2 would find the same
                        // quote again without end.
                        for (size_t at = text.find(u'\''); at != String::npos; at = text.find(u'\'', at + 2))
                            text.insert(at, 1, u'\'');
                        // If the CAST does not parse or gives null, nothing is assigned and the
                        // text set above stays the default.
                        if (cast.ParseForDefaultValueExpression(u"CAST('" + text + u"' AS " + sqlType + u")"))
                            if (TABSVariant* v = cast.GetValue(true); v && !v->IsNull()) def.DefaultValue.Assign(*v, true);
                    } else {
                        def.DefaultValue.Cast(base);
                    }
                } catch (const Exception&) {
                    // Sets the text again, because a conversion that throws may have left the
                    // value half changed.
                    def.DefaultValue.SetAsWideString(Token.Text);
                }
                def.newDefaultValue = true;
            } else if (Token.TokenType == TT::tktQuotedString) {
                // The double quotes are part of the stored value: the text abc is kept as five
                // characters, "abc". Moment words and the results of expressions are stored
                // without them.
                def.DefaultValue.SetAsWideString(u"\"" + Token.Text + u"\"");
                def.newDefaultValue = true;
            } else {
                // Kept for the error message below, since parsing the expression moves the lexer
                // away from where the default began.
                const TToken first = Token;
                TABSExpression value;
                value.ParseForValueExpression(*LLex);
                // The expression reads from the same lexer as this parser, so afterwards the lexer
                // stands on the first token behind it. This number minus one is the expression's
                // last token, and ReadCurrentToken brings Token back in step with the lexer.
                const int32_t after = LLex->GetCurrentTokenNo();
                ReadCurrentToken();
                if (value.IsEmpty())
                    throw EABSException(30297, "Error parsing parameter '%s' at line %d, column %d", first.Text,
                                        first.LineNum, first.ColumnNum);
                // A second expression default on the same column is an error and does not replace
                // the first.
                if (def.defaultIsExpression)
                    RaiseABSError(30299, "default value for column '%s' declared twice", def.FieldName);
                def.defaultIsExpression = true;
                def.newDefaultValue = true;
                // The expression's last token says what its value is kept as.
                const TToken last = LLex->Command(LLex->CurrentCommandNo()).Token(after - 1);
                // The word NULL is not evaluated; it gives a null default that is still flagged as
                // written, so MODIFY can remove an existing default.
                TABSVariant* v = IsReservedWord(last, RW::rwNULL) ? nullptr : value.GetValue(true);
                if (!v || v->IsNull()) {
                    def.DefaultValue.SetNull();
                } else {
                    // The value passes through text and is then cast by the kind of the last
                    // token: DEFAULT 5 becomes a 64-bit integer, DEFAULT 2.5 a double, and a
                    // result whose last token is neither stays a text.
                    def.DefaultValue.SetAsWideString(v->AsWideString());
                    if (last.TokenType == TT::tktInt) def.DefaultValue.Cast(TABSBaseFieldType::bftSignedInt64);
                    else if (last.TokenType == TT::tktFloat) def.DefaultValue.Cast(TABSBaseFieldType::bftDouble);
                }
                advance = false;
            }
        } else if (IsReservedWord(Token, RW::rwMINVALUE) || IsReservedWord(Token, RW::rwMAXVALUE)) {
            // These are limits on the values of the column and are stored as variants. The same
            // words inside the parentheses of a counter type set the counter's own range and are
            // read by ParseColumnType.
            TABSVariant& bound = IsReservedWord(Token, RW::rwMINVALUE) ? def.MinValue : def.MaxValue;
            (IsReservedWord(Token, RW::rwMINVALUE) ? def.newMinValue : def.newMaxValue) = true;
            if (!ReadNextToken()) RaiseABSError(30300, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
            // A minus sign is a token of its own: the bound the script of a table writes as "-3".
            String sign;
            // For MINVALUE -3 the lexer gives "-" and "3"; they are joined to "-3" before the
            // cast. ReadInteger does no such joining, so the counter options take no negative
            // numbers.
            if (Token.TokenType == TT::tktString && Token.Text == u"-") {
                sign = u"-";
                if (!ReadNextToken()) RaiseABSError(30300, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
            }
            // A number as a number; a quoted bound (a date, a text) as its text, which the table
            // converts to the column's type.
            bound.SetAsAnsiString(Utf16ToUtf8(sign + Token.Text));
            if (Token.TokenType == TT::tktInt) bound.Cast(TABSBaseFieldType::bftSignedInt64);
            else if (Token.TokenType == TT::tktFloat) bound.Cast(TABSBaseFieldType::bftDouble);
            else if (Token.TokenType == TT::tktQuotedString) bound.SetAsWideString(Token.Text);
            else bound.Cast(TABSBaseFieldType::bftSignedInt64);
            ReadNextToken();
            advance = false;
        } else if (IsReservedWord(Token, RW::rwNOMINVALUE) || IsReservedWord(Token, RW::rwNOMAXVALUE)) {
            // The limit is set to null and also flagged as written. Without the flag CopyFieldDef
            // would skip it, and MODIFY would leave the old limit in place.
            const bool min = IsReservedWord(Token, RW::rwNOMINVALUE);
            (min ? def.MinValue : def.MaxValue).SetNull();
            (min ? def.newMinValue : def.newMaxValue) = true;
            ReadNextToken();
            advance = false;
        } else if (IsReservedWord(Token, RW::rwPRIMARY) || IsReservedWord(Token, RW::rwUNIQUE)) {
            // A PRIMARY or UNIQUE option on a column becomes an ordinary one-field index,
            // ascending and case-sensitive, in the same list as the separate index clauses. It
            // carries no name, so for a column id BuildIndexDefs calls it C_PK$id or C_Unique$id.
            TABSDDLIndex index;
            index.Primary = IsReservedWord(Token, RW::rwPRIMARY);
            index.Unique = !index.Primary;
            index.IndexFields.push_back(TABSIndexField{def.FieldName, false, false});
            Indexes.push_back(std::move(index));
            ReadNextToken();
            if (IsReservedWord(Token, RW::rwKEY)) ReadNextToken();
            advance = false;
        }
        // The next token must be able to start another option, or be the comma or parenthesis that
        // ends the column.
        if (advance)
            ReadNextTokenChecked(kNameTypes | TTokenTypes{TT::tktRightParenthesis, TT::tktComma}, 30229,
                                 "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    }
}

// Makes the table component for the parsed name. CREATE TABLE passes true to load the parsed
// columns into it; DROP, TRUNCATE and ALTER pass false, since they work on a table whose
// definition already exists.
void TABSDDLTableManipulation::MakeTable(bool fillFieldDefs, std::unique_ptr<TABSTable>& table,
                                         std::unique_ptr<TABSDatabase>& database) const {
    CreateTableForReference(DatabaseName, TableName, Password, IntoMemory, table, database);
    if (!fillFieldDefs) return;
    table->AdvFieldDefs().Clear();
    for (const auto& def : SQLFieldDefs) CopyFieldDef(*def, *table->AdvFieldDefs().AddFieldDef());
}

// The name is copied without a flag, everything else only when the statement wrote it. A new
// definition keeps its own defaults for the rest; an existing one keeps its values. After MODIFY
// (a CHAR(20) NOT NULL) the type, size and required setting change, while default, limits and BLOB
// settings stay. An attribute added to TSQLFieldDef needs its flag and its line here, or it is
// parsed and then lost.
void TABSDDLTableManipulation::CopyFieldDef(const TSQLFieldDef& s, TABSAdvFieldDef& d) {
    d.Name = s.FieldName;
    if (s.newFieldType) d.DataType = s.FieldType;
    if (s.newLength) d.Size = s.Length;
    if (s.newRequired) d.Required = s.Required;
    if (s.newAutoincIncrement) d.AutoincIncrement = s.AutoincIncrement;
    if (s.newAutoincLastValue) d.AutoincInitialValue = s.AutoincLastValue;
    if (s.newAutoincMinValue) d.AutoincMinValue = s.AutoincMinValue;
    if (s.newAutoincMaxValue) d.AutoincMaxValue = s.AutoincMaxValue;
    if (s.newAutoincCycled) d.AutoincCycled = s.AutoincCycled;
    if (s.newBlobBlockSize) d.BLOBBlockSize = s.BlobBlockSize;
    if (s.newBlobCompressionAlgorithm) d.BLOBCompressionAlgorithm = s.BlobCompressionAlgorithm;
    if (s.newBlobCompressionMode) d.BLOBCompressionMode = s.BlobCompressionMode;
    if (s.newDefaultValue) d.DefaultValue.Assign(s.DefaultValue, true);
    if (s.newMinValue) d.MinValue.Assign(s.MinValue, true);
    if (s.newMaxValue) d.MaxValue.Assign(s.MaxValue, true);
}

// Turns the parsed indexes into definitions on the table. UNIQUE INDEX (a DESC, b) gives the name
// C_Unique$a$b, the fields "a,b", the descending list "a" and an empty list of case-insensitive
// fields.
void TABSDDLTableManipulation::BuildIndexDefs(TABSTable& table, bool intoRestructure) const {
    table.IndexDefs().Clear();
    for (const TABSDDLIndex& index : Indexes) {
        String name = index.Primary ? u"C_PK" : index.Unique ? u"C_Unique" : u"i";
        for (const TABSIndexField& f : index.IndexFields) name += u"$" + f.FieldName;
        // A name written in the statement replaces the one built from the fields.
        if (!index.IndexName.empty()) name = index.IndexName;
        const String fields = JoinNames(index.IndexFields, u',', [](const TABSIndexField&) { return true; });
        const String desc = JoinNames(index.IndexFields, u',', [](const TABSIndexField& f) { return f.desc; });
        const String caseIns = JoinNames(index.IndexFields, u',', [](const TABSIndexField& f) { return f.nocase; });
        TIndexOptions options;
        if (index.Unique) options.Include(TIndexOption::ixUnique);
        if (index.Primary) options.Include(TIndexOption::ixPrimary);
        table.AdvIndexDefs().Add(name, fields, options, false, desc, caseIns);
        // CREATE TABLE needs only the definitions above. ALTER TABLE also adds each index to the
        // restructure definitions, next to the field definitions that RestructureTable works from.
        if (intoRestructure) table.RestructureIndexDefs().Add(name, fields, options, false, desc, caseIns);
    }
}

// --- CREATE, DROP, TRUNCATE TABLE ---------------------------------------------------------------------------

void TABSDDLCreateTable::Parse() {
    if (!ReadNextToken()) RaiseABSError(30249, "Blank SQL command");
    // Reset on each parse, so a flag from an earlier statement cannot carry over.
    FCreateIfNotExists = false;
    if (IsReservedWord(Token, RW::rwIF)) {
        ReadNextToken();
        if (!IsReservedWord(Token, RW::rwNOT)) RaiseTokenExpected(30486, u"NOT");
        ReadNextToken();
        if (!IsReservedWord(Token, RW::rwEXISTS)) RaiseTokenExpected(30487, u"EXISTS");
        ReadNextToken();
        FCreateIfNotExists = true;
    }
    ParseTableNameStep();
    ParseColumnDefinitions();
    CheckEnd();
}

void TABSDDLCreateTable::ExecSQL(bool, bool, bool&) {
    WithTable([&](auto& t, auto& d) { MakeTable(true, t, d); },
              [&](TABSTable& table) {
                  // Tested before anything is defined or written. With IF NOT EXISTS an existing
                  // table is left as it is, and its columns are not compared with the statement.
                  // The return leaves only this function object; WithTable still frees the table.
                  if (table.Exists()) {
                      if (!FCreateIfNotExists)
                          RaiseABSError(30247, "Cannot create table. Table '%s' already exists", TableName);
                      return;
                  }
                  // The index definitions must be in place before CreateTable runs, since the
                  // table is created from its field and index definitions together.
                  BuildIndexDefs(table, false);
                  table.CreateTable();
              });
}

void TABSDDLDropTable::Parse() {
    if (!ReadNextToken()) RaiseABSError(30251, "Blank SQL command");
    if (IsReservedWord(Token, RW::rwIF)) {
        ReadNextToken();
        if (!IsReservedWord(Token, RW::rwEXISTS)) RaiseTokenExpected(30485, u"EXISTS");
        ReadNextToken();
    }
    ParseTableNameStep();
    CheckEnd();
}

void TABSDDLDropTable::ExecSQL(bool, bool, bool&) {
    WithTable([&](auto& t, auto& d) { MakeTable(false, t, d); },
              [](TABSTable& table) {
                  if (table.Exists()) table.DeleteTable();
              });
}

void TABSDDLTruncateTable::Parse() {
    if (!ReadNextToken()) RaiseABSError(30490, "Blank SQL command");
    // The word TABLE is optional. When it is there, a name must follow, so a command that ends
    // right after it raises the same error as an empty one.
    if (IsReservedWord(Token, RW::rwTABLE) && !ReadNextToken()) RaiseABSError(30490, "Blank SQL command");
    ParseTableNameStep();
    CheckEnd();
}

void TABSDDLTruncateTable::ExecSQL(bool, bool, bool&) {
    WithTable([&](auto& t, auto& d) { MakeTable(false, t, d); }, [](TABSTable& table) { table.EmptyTable(); });
}

// --- ALTER TABLE, RENAME TABLE -----------------------------------------------------------------------------

void TABSDDLAlterTable::Parse() {
    if (!ReadNextToken()) RaiseABSError(30261, "Blank SQL command");
    ParseTableNameStep();
    const char* const alterExpected = "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";
    if (Token.TokenType != TT::tktReservedWord) RaiseAtToken(30253, alterExpected);
    switch (Token.ReservedWord) {
    case RW::rwADD: AlterType = TAlterType::atAdd; break;
    case RW::rwDROP: AlterType = TAlterType::atDrop; break;
    case RW::rwMODIFY: AlterType = TAlterType::atModify; break;
    case RW::rwRENAME:
        ReadNextToken();
        // RENAME TO b renames the table; RENAME a TO b and RENAME COLUMN a TO b rename a column.
        if (IsReservedWord(Token, RW::rwTO)) {
            AlterType = TAlterType::atRenameTable;
        } else {
            AlterType = TAlterType::atRenameColumn;
            if (IsReservedWord(Token, RW::rwCOLUMN)) ReadNextToken();
        }
        break;
    default: RaiseAtToken(30252, alterExpected);
    }
    switch (AlterType) {
    case TAlterType::atAdd:
    case TAlterType::atModify:
        // Moves from the keyword to the opening parenthesis, where ParseColumnDefinitions has to
        // start.
        ReadNextToken();
        ParseColumnDefinitions();
        break;
    case TAlterType::atDrop: {
        // DROP a, b and DROP (a, b) name the same columns.
        TToken next;
        // Only looks ahead, so Token stays on DROP when there is no parenthesis. In both forms
        // ParseFieldNameList then starts with Token one place before the first name.
        if (LLex->LookNextToken(next) && next.TokenType == TT::tktLeftParenthesis) ReadNextToken();
        ParseFieldNameList(DropColumnNamesList);
        if (Token.TokenType == TT::tktRightParenthesis) ReadNextToken();
        break;
    }
    case TAlterType::atRenameColumn:
        // The old and the new name go to the same position in two lists, and ExecSQL pairs them by
        // index.
        RenameColumnOldNamesList.push_back(Token.Text);
        ReadNextToken();
        if (!IsReservedWord(Token, RW::rwTO)) RaiseTokenExpected(30352, u"TO");
        ReadNextToken();
        RenameColumnNewNamesList.push_back(Token.Text);
        ReadNextToken();
        break;
    case TAlterType::atRenameTable:
        ReadNextToken();
        NewTableName = TokenName();
        ReadNextToken();
        break;
    }
    // One alteration per statement: text after it would otherwise be dropped unseen.
    TToken rest;
    // Looks at the lexer and not at Token, so it also catches text that the steps above have not
    // read.
    if (LLex->GetCurrentToken(rest))
        throw EABSException(20260, "End of SQL command expected, but '%s' found at line %d, column %d", rest.Text,
                            rest.LineNum, rest.ColumnNum);
}

// Reads RENAME TABLE a TO b into the same fields that ALTER TABLE a RENAME TO b fills: the
// alteration kind and the new name. It starts from the current token, which must already be the
// table name.
void TABSDDLRenameTable::Parse() {
    if (!ReadCurrentToken()) RaiseABSError(30354, "Blank SQL command");
    AlterType = TAlterType::atRenameTable;
    ParseTableNameStep();
    if (!IsReservedWord(Token, RW::rwTO)) RaiseTokenExpected(30355, u"TO");
    ReadNextToken();
    NewTableName = TokenName();
    ReadNextToken();
}

// ADD, DROP and MODIFY edit the restructure definitions in memory, and a single RestructureTable
// call at the end applies them. A duplicate or unknown column therefore raises its error before
// that call. The two renames act on the table directly and return without it.
void TABSDDLAlterTable::ExecSQL(bool, bool, bool&) {
    WithTable([&](auto& t, auto& d) { MakeTable(false, t, d); },
              [&](TABSTable& table) {
                  // Opening loads the current definitions into the restructure definitions.
                  table.Open();
                  table.Close();
                  TABSAdvFieldDefs& fields = table.RestructureFieldDefs();
                  switch (AlterType) {
                  case TAlterType::atAdd:
                      for (const auto& def : SQLFieldDefs) {
                          if (fields.Find(def->FieldName)) {
                              // With IF NOT EXISTS an existing column is passed over, and the rest
                              // of the list is still added.
                              if (def->CreateIfNotExists) continue;
                              RaiseABSError(30351, "Field by name '%s' already exists", def->FieldName);
                          }
                          CopyFieldDef(*def, *fields.AddFieldDef());
                      }
                      BuildIndexDefs(table, true);
                      break;
                  case TAlterType::atDrop:
                      for (const String& name : DropColumnNamesList) fields.DeleteFieldDef(name);
                      break;
                  case TAlterType::atModify:
                      for (const auto& def : SQLFieldDefs) {
                          TABSAdvFieldDef* existing = fields.Find(def->FieldName);
                          if (!existing) RaiseABSError(30259, "Field '%s' not found", def->FieldName);
                          // CopyFieldDef writes the name as the statement spells it, so the
                          // table's own name is saved first and put back afterwards. MODIFY thus
                          // cannot rename a column.
                          const String name = existing->Name;
                          CopyFieldDef(*def, *existing);
                          existing->Name = name;
                      }
                      BuildIndexDefs(table, true);
                      break;
                  case TAlterType::atRenameColumn:
                      for (size_t i = 0; i < RenameColumnOldNamesList.size(); ++i)
                          table.RenameField(RenameColumnOldNamesList[i], RenameColumnNewNamesList[i]);
                      // The columns are already renamed, so the restructure below is skipped.
                      return;
                  case TAlterType::atRenameTable:
                      table.RenameTable(NewTableName);
                      return;
                  }
                  String log;
                  // A restructure that fails reports false and not an exception; its log becomes
                  // the text of the error.
                  if (!table.RestructureTable(log)) RaiseABSError(30347, "Restructure table error: '%s'", log);
              });
}

// --- CREATE INDEX, DROP INDEX -----------------------------------------------------------------------------

void TABSDDLCreateIndex::Parse() {
    if (!ReadCurrentToken()) RaiseABSError(30266, "Blank SQL command");
    const char* const indexExpected = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
    if (IsReservedWord(Token, RW::rwUNIQUE)) {
        Unique = true;
        ReadNextTokenChecked({TT::tktReservedWord}, 30267, indexExpected);
    }
    if (!IsReservedWord(Token, RW::rwINDEX)) RaiseAtToken(30268, indexExpected);
    ReadNextTokenChecked(kNameTypes, 30269, "index name expected, but '%s' found at line %d, column %d");
    IndexName = Token.Text;
    const char* const onExpected = "'ON' keyword expected, but '%s' found at line %d, column %d";
    ReadNextTokenChecked({TT::tktReservedWord}, 30270, onExpected);
    if (!IsReservedWord(Token, RW::rwON)) RaiseAtToken(30271, onExpected);
    ReadNextToken();
    ParseTableName(DatabaseFileName, TableName, TableAlias, Password, InMemory);
    if (Token.TokenType != TT::tktLeftParenthesis)
        RaiseAtToken(30273, "'(' symbol expected, but '%s' found at line %d, column %d");
    // Enters with Token on the opening parenthesis; each turn reads one entry and ends on the
    // comma or the closing parenthesis behind it.
    while (Token.TokenType != TT::tktRightParenthesis) {
        ReadNextTokenChecked(kNameTypes, 30274, "Field name expected, but '%s' found at line %d, column %d");
        // The table's password can stand in the list as an entry of its own, as in (a, PASSWORD
        // "..."). It adds no index field and replaces a password read with the table name.
        if (IsReservedWord(Token, RW::rwPASSWORD)) {
            ReadNextTokenChecked({TT::tktQuotedString, TT::tktParameter}, 30275,
                                 "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
            Password = TokenName();
            ReadNextTokenChecked({TT::tktRightParenthesis, TT::tktComma}, 30276,
                                 "')' or ',' symbol expected, but '%s' found at line %d, column %d");
            continue;
        }
        TABSIndexField& field = ABSIndexFields.emplace_back();
        field.FieldName = Token.Text;
        while (true) {
            if (!ReadNextToken()) RaiseABSError(30277, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
            if (Token.TokenType == TT::tktRightParenthesis || Token.TokenType == TT::tktComma) break;
            if (IsReservedWord(Token, RW::rwASC)) field.desc = false;
            else if (IsReservedWord(Token, RW::rwDESC)) field.desc = true;
            else if (IsReservedWord(Token, RW::rwCASE)) field.nocase = false;
            else if (IsReservedWord(Token, RW::rwNOCASE)) field.nocase = true;
        }
    }
    ReadNextToken();
}

void TABSDDLCreateIndex::ExecSQL(bool, bool, bool&) {
    WithTable([&](auto& t, auto& d) { CreateTableForReference(DatabaseFileName, TableName, Password, InMemory, t, d); },
              [&](TABSTable& table) {
                  TIndexOptions options;
                  if (Unique) options.Include(TIndexOption::ixUnique);
                  // The lists are joined with semicolons here, while BuildIndexDefs uses commas.
                  // For (a DESC, b NOCASE) the field list is "a;b", the descending list "a" and
                  // the case-insensitive list "b".
                  table.AddIndex(IndexName, JoinNames(ABSIndexFields, u';', [](const TABSIndexField&) { return true; }),
                                 options, JoinNames(ABSIndexFields, u';', [](const TABSIndexField& f) { return f.desc; }),
                                 JoinNames(ABSIndexFields, u';', [](const TABSIndexField& f) { return f.nocase; }));
              });
}

void TABSDDLDropIndex::Parse() {
    if (!ReadNextToken()) RaiseABSError(30278, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
    // Reads the index path as if it were a table name, which takes up to two parts. The code below
    // then decides which part is the index.
    ParseTableName(DatabaseFileName, TableName, TableAlias, Password, InMemory);
    // A dot still ahead means three parts: database, table and index, with the first two already
    // in the right fields.
    if (Token.TokenType == TT::tktDot) {
        if (!ReadNextToken()) RaiseABSError(30281, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
        IndexName = Token.Text;
        ReadNextToken();
    } else {
        // With two parts, as in orders.idx, the name step has put orders in the database and idx
        // in the table. Each part moves down one place; the order of the assignments matters, as
        // each one frees the field the next one fills.
        IndexName = TableName;
        TableName = DatabaseFileName;
        DatabaseFileName.clear();
    }
    // With a single part there was nothing to move into the table name. An index is found through
    // its table, so the statement is refused, and the message shows the lone name.
    if (TableName.empty())
        throw EABSException(30498, "Table name expected, but '%s' found at line %d, column %d", IndexName, Token.LineNum,
                            Token.ColumnNum);
    if (IsReservedWord(Token, RW::rwPASSWORD)) {
        ReadNextTokenChecked({TT::tktQuotedString, TT::tktParameter}, 30282,
                             "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
        Password = TokenName();
        ReadNextToken();
    }
}

void TABSDDLDropIndex::ExecSQL(bool, bool, bool&) {
    // The index name alone is not enough: the table is made from the parsed reference and the
    // password, and it deletes its own index.
    WithTable([&](auto& t, auto& d) { CreateTableForReference(DatabaseFileName, TableName, Password, InMemory, t, d); },
              [&](TABSTable& table) { table.DeleteIndex(IndexName); });
}

// --- transactions ---------------------------------------------------------------------------------------------

void TABSSQLStartTransaction::Parse() {
    if (!ReadCurrentToken()) RaiseABSError(30457, "Blank SQL command");
    if (!IsReservedWord(Token, RW::rwSTART)) RaiseTokenExpected(30458, u"START");
    if (!ReadNextToken()) RaiseABSError(30459, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
    if (!IsReservedWord(Token, RW::rwTRANSACTION)) RaiseTokenExpected(30460, u"TRANSACTION");
    ReadNextToken();
}

// Acts on the database of the query that runs the statement, so statements of other queries on
// that database fall in the same transaction.
void TABSSQLStartTransaction::ExecSQL(bool, bool, bool&) { DatabaseOf(LQuery, 20364).StartTransaction(); }

void TABSSQLCommit::Parse() {
    // Reset here, so that a COMMIT without FLUSH does not inherit the flag from an earlier parse.
    FFlush = false;
    if (!ReadCurrentToken()) RaiseABSError(30461, "Blank SQL command");
    if (!IsReservedWord(Token, RW::rwCOMMIT)) RaiseTokenExpected(30462, u"COMMIT");
    // Reads to the end of the command and looks only for FLUSH, which is how the optional word
    // WORK is passed over without a test of its own.
    while (ReadNextToken())
        if (IsReservedWord(Token, RW::rwFLUSH)) FFlush = true;
}

// The flag goes straight to the database's Commit; without FLUSH it is false.
void TABSSQLCommit::ExecSQL(bool, bool, bool&) { DatabaseOf(LQuery, 20365).Commit(FFlush); }

void TABSSQLRollback::Parse() {
    if (!ReadCurrentToken()) RaiseABSError(30463, "Blank SQL command");
    if (!IsReservedWord(Token, RW::rwROLLBACK)) RaiseTokenExpected(30464, u"ROLLBACK");
}

void TABSSQLRollback::ExecSQL(bool, bool, bool&) { DatabaseOf(LQuery, 20366).Rollback(); }

} // namespace brimlow

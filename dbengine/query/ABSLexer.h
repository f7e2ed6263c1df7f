// The SQL lexer and the statement parameter list.
//
// The lexer cuts the text of one or more statements (split at ";") into commands of tokens in its
// constructor, resolving ":name" and "?" parameters into copies of their values as it goes; afterwards
// it is a read-only list of commands with a movable position that every SQL parser reads through.
// Limits it checks: parentheses balance within each command and nest at most kMaxSQLNesting deep,
// quoted texts end, numbers hold only number characters.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/query/ABSReservedWords.h"
#include "dbengine/storage/ABSVariant.h"
#include "platform/core/EnumSet.h"
#include "platform/core/String.h"

namespace brimlow {

enum class TTokenType : uint8_t {
    tktNone,             // no token / past the end
    tktString,           // a word, an operator, any unquoted run; also a backquoted name
    tktQuotedString,     // text in single or double quotes
    tktBracketedString,  // text in square brackets
    tktInt,
    tktFloat,
    tktReservedWord,
    tktParameter,
    tktLeftParenthesis,
    tktRightParenthesis,
    tktComma,
    tktDot,
};
BRIMLOW_ENUM_LAST(TTokenType, TTokenType::tktDot)
using TTokenTypes = EnumSet<TTokenType>;

// "tktNone" .. "tktDot".
const char* TokenTypeName(TTokenType type);

// Parentheses may nest this deep in one command; deeper raises 20310.
inline constexpr int32_t kMaxSQLNesting = 256;

struct TToken {
    TTokenType TokenType = TTokenType::tktNone;
    TReservedWord ReservedWord = TReservedWord::rwNone;
    String Text;                       // without quotes or brackets; a parameter's name
    // A parameter's value: a copy made when the text was scanned, shared by every copy of the token, so
    // a token copied into another lexer keeps its value whichever lexer goes first.
    std::shared_ptr<TABSVariant> ParamValue;
    int32_t LineNum = 0;               // of the token's first character, from 1
    int32_t ColumnNum = 0;
};

class TABSLexer;

// One command's tokens. They are kept packed (a token's text is a stretch of the scanned text, or for
// the few that differ from it, such as quoted texts with doubled quotes and parameters, an entry of
// the lexer's own list) and read out as TToken values.
class TSQLCommand {
public:
    int32_t CurrentTokenNo = 0;
    // Where the command stands in the scanned text (UTF-16 units): from its first token to its ";"
    // or the end of the text. Both 0 for a command built from tokens.
    int32_t TextStart = 0;
    int32_t TextEnd = 0;
    int32_t NumTokens() const { return static_cast<int32_t>(FTokens.size()); }
    // Requires for each: 0 <= tokenNo < NumTokens().
    TToken Token(int32_t tokenNo) const;
    void GetToken(int32_t tokenNo, TToken& token) const;
    TTokenType TokenType(int32_t tokenNo) const { return FTokens[static_cast<size_t>(tokenNo)].Type; }
    TReservedWord ReservedWord(int32_t tokenNo) const { return FTokens[static_cast<size_t>(tokenNo)].Word; }
    // Every token in order.
    std::vector<TToken> AllTokens() const;

private:
    friend class TABSLexer;
    friend class TSQLScanner;
    struct TPackedToken {
        uint32_t Start = 0;  // in the scanned text, or (Own) the index in the lexer's own texts
        uint32_t Length = 0;
        int32_t LineNum = 0;
        int32_t ColumnNum = 0;
        TTokenType Type = TTokenType::tktNone;
        bool Own = false;
        TReservedWord Word = TReservedWord::rwNone;
    };
    static_assert(sizeof(TPackedToken) == 20);
    std::vector<TPackedToken> FTokens;
    const TABSLexer* LLexer = nullptr;
};

class TABSSQLParam : public TABSVariant {
public:
    String Name;
};

// The statement parameters; owns its items.
class TABSSQLParams {
public:
    int32_t Count() const { return static_cast<int32_t>(FParamList.size()); }
    TABSSQLParam& Items(int32_t index) { return *FParamList.at(static_cast<size_t>(index)); }
    // Appends a null parameter of type bftUnknown with an empty name and returns it.
    TABSSQLParam& AddCreated();
    void Clear() { FParamList.clear(); }
    // The first parameter whose name equals name ignoring ASCII case, or nullptr.
    TABSSQLParam* GetParamByName(StringView name);

private:
    std::vector<std::unique_ptr<TABSSQLParam>> FParamList;
};

class TABSLexer {
public:
    // Scans the whole text. sqlParams (not owned) may be nullptr; noParams makes ":" and "?" ordinary.
    // Raises 30059-30062, 30358 and 20310 (see the source for the texts).
    TABSLexer(StringView sqlScript, TABSSQLParams* sqlParams, bool noParams);
    // The same over a text the lexer shares with its owner instead of copying it.
    TABSLexer(std::shared_ptr<const String> sqlScript, TABSSQLParams* sqlParams, bool noParams);
    TABSLexer(const TABSLexer&) = delete;
    TABSLexer& operator=(const TABSLexer&) = delete;

    int32_t NumCommands() const { return static_cast<int32_t>(FCommands.size()); }
    const TSQLCommand& Command(int32_t commandNo) const { return FCommands.at(static_cast<size_t>(commandNo)); }
    int32_t CurrentCommandNo() const { return FCurrentCommandNo; }
    // Makes a command current again (at the token position it was left at).
    void SetCurrentCommandNo(int32_t commandNo) { FCurrentCommandNo = commandNo; }

    // Makes the scanned commands ready to be read again from the start, each parameter taking its
    // value from sqlParams as at the scan (by name, or "?" by position); raises 30358 for a missing one.
    // The texts of the commands are not scanned again.
    void Rewind(TABSSQLParams* sqlParams);

    // Moves to the next command; true while there is one.
    bool GetNextCommand() {
        if (FCurrentCommandNo < NumCommands()) ++FCurrentCommandNo;
        return FCurrentCommandNo < NumCommands();
    }
    // The token at the current position; false with tktNone at or past the end.
    bool GetCurrentToken(TToken& token) const;
    // The token after the current one without moving; false with tktNone and "" when there is none.
    bool LookNextToken(TToken& token) const;
    // The type of the token after the current one (tktNone when there is none), without copying it.
    TTokenType NextTokenType() const;
    // LookNextToken, then one position further in any case.
    bool GetNextToken(TToken& token);
    int32_t GetCurrentTokenNo() const;
    bool SetCurrentTokenNo(int32_t tokenNo, TToken& token);
    bool SetCurrentTokenNo(int32_t tokenNo);
    // Moves token by token until one of the types (or none is left); true when one was found.
    bool GetNextSpecifiedToken(TToken& token, TTokenTypes tokenTypes);
    // Build a lexer from tokens: an empty command becomes current; a token copy is appended as current.
    void AddCommand();
    void AddToken(const TToken& token);

    // A listing of the commands and tokens (with types, words and positions when showDetails).
    String Test(bool showDetails) const;

private:
    TSQLCommand& Current();
    const TSQLCommand* CurrentOrNull() const;
    TSQLCommand& NewCommand();
    // Keeps a token whose text is not a stretch of the scanned text; its index in FOwnTexts.
    // paramPosition: for a parameter of the scanned text, -1 when it is named, else the position of a "?".
    uint32_t AddOwnText(const TToken& token, bool scannedParam = false, int32_t paramPosition = -1);

    // The texts of the tokens that are not stretches of FText, with their parameter values.
    struct TOwnText {
        String Text;
        std::shared_ptr<TABSVariant> ParamValue;
        bool ScannedParam = false;  // a parameter of the scanned text (Rewind fetches its value again)
        int32_t ParamPosition = -1; // a "?": its position among the "?" of the text
    };
    std::shared_ptr<const String> FText; // the scanned text
    std::vector<TOwnText> FOwnTexts;
    std::vector<TSQLCommand> FCommands;
    int32_t FCurrentCommandNo = -1;
    friend class TSQLScanner;
    friend class TSQLCommand;
};

// True for a reserved-word token that is `word` (any reserved word when word is rwNone).
bool IsReservedWord(const TToken& token, TReservedWord word = TReservedWord::rwNone);
// The word's ordinal for text (ASCII letters compared without case), or -1.
int32_t FindReservedWord(StringView text);

} // namespace brimlow

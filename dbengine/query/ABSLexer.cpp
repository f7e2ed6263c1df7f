#include "dbengine/query/ABSLexer.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

namespace {

bool IsWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsWordChar(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
bool IsNumberChar(char16_t c) { return IsDigit(c) || c == u'.' || c == u'E' || c == u'e' || c == u'+' || c == u'-'; }
// The characters that end a word and start a token of their own: > < = ( ) , / * : ? |
bool IsDelimiter(char16_t c) {
    switch (c) {
    case u'>': case u'<': case u'=': case u'(': case u')': case u',':
    case u'/': case u'*': case u':': case u'?': case u'|': return true;
    default: return false;
    }
}

// The reserved words chained by first letter (A to Z, anything else in a 27th chain) and length, each
// chain in the table's order: built once with no allocation, and a lookup compares a few texts of the
// right length instead of building an upper-case copy and hashing it.
struct TReservedWordChains {
    static constexpr size_t kLengths = 32; // words of this many characters or more share the last chain
    std::array<std::array<int16_t, kLengths>, 27> Head; // by first letter and length
    std::array<int16_t, kReservedWordCount> Next;
    size_t Longest = 0;
};

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
size_t ChainOf(char16_t c) { return c >= u'A' && c <= u'Z' ? size_t(c - u'A') : 26; }

const TReservedWordChains& ReservedWordChains() {
    static const TReservedWordChains chains = [] {
        TReservedWordChains r;
        for (auto& byLength : r.Head) byLength.fill(-1);
        for (int32_t i = kReservedWordCount - 1; i >= 0; --i) {
            const std::string_view w = kReservedWordTexts[static_cast<size_t>(i)];
            int16_t& head = r.Head[ChainOf(static_cast<char16_t>(w.front()))][std::min(w.size(), r.kLengths - 1)];
            r.Next[static_cast<size_t>(i)] = head;
            head = static_cast<int16_t>(i);
            r.Longest = std::max(r.Longest, w.size());
        }
        return r;
    }();
    return chains;
}

} // namespace

const char* TokenTypeName(TTokenType type) {
    static const char* const names[] = {"tktNone",    "tktString",    "tktQuotedString",    "tktBracketedString",
                                        "tktInt",     "tktFloat",     "tktReservedWord",    "tktParameter",
                                        "tktLeftParenthesis", "tktRightParenthesis", "tktComma", "tktDot"};
    return names[static_cast<size_t>(type)];
}

int32_t FindReservedWord(StringView text) {
    const TReservedWordChains& chains = ReservedWordChains();
    if (text.empty() || text.size() > chains.Longest) return -1;
    const size_t length = std::min(text.size(), chains.kLengths - 1);
    for (int32_t i = chains.Head[ChainOf(UpperAscii(text.front()))][length]; i >= 0; i = chains.Next[static_cast<size_t>(i)]) {
        const std::string_view w = kReservedWordTexts[static_cast<size_t>(i)];
        if (w.size() != text.size()) continue;
        size_t k = 0;
        while (k < w.size() && UpperAscii(text[k]) == static_cast<unsigned char>(w[k])) ++k;
        if (k == w.size()) return i;
    }
    return -1;
}

bool IsReservedWord(const TToken& token, TReservedWord word) {
    return token.TokenType == TTokenType::tktReservedWord &&
           (word == TReservedWord::rwNone || token.ReservedWord == word);
}

TABSSQLParam& TABSSQLParams::AddCreated() {
    FParamList.push_back(std::make_unique<TABSSQLParam>());
    return *FParamList.back();
}

TABSSQLParam* TABSSQLParams::GetParamByName(StringView name) {
    for (auto& p : FParamList)
        if (SameCodeUnits(p->Name, name) || AsciiSameText(p->Name, name)) return p.get(); // the same spelling mostly
    return nullptr;
}

// One pass over the text: characters become tokens of commands. Positions count UTF-16 units; a line
// feed starts a new line, a carriage return moves nothing.
class TSQLScanner {
public:
    TSQLScanner(TABSLexer& lexer, StringView sql, TABSSQLParams* params, bool noParams)
        : L(lexer), FSQL(sql), FParams(params), FNoParams(noParams) {}

    void Run() {
        const size_t n = FSQL.size();
        while (i < n) {
            const char16_t c = FSQL[i];
            if (c == u';') {
                CloseCommand();
                ++i;
                ++col;
                continue;
            }
            if (c == u'-' && Next() == u'-') {
                // A comment ends an open word: the word never runs on past it.
                CloseToken();
                while (i < n && FSQL[i] != u'\n') ++i;
                if (i < n) ++i;
                ++line;
                col = 1;
                continue;
            }
            if (c == u'/' && Next() == u'*') {
                CloseToken();
                i += 2;
                col += 2;
                while (i < n && !(FSQL[i] == u'*' && Next() == u'/')) Advance(FSQL[i++]);
                if (i < n) {
                    i += 2;
                    col += 2;
                }
                continue;
            }
            if (open && IsWordChar(c) &&
                (cur.TokenType == TTokenType::tktString || (cur.TokenType == TTokenType::tktInt && IsDigit(c)))) {
                // A run of letters, digits and "_" goes on with an open word (digits with an open
                // number) as the character-by-character steps below would take it, at once.
                const bool word = cur.TokenType == TTokenType::tktString;
                size_t j = i + 1;
                while (j < n && (word ? IsWordChar(FSQL[j]) : IsDigit(FSQL[j]))) ++j;
                cur.Text.append(FSQL.data() + i, j - i);
                col += static_cast<int32_t>(j - i);
                prev = FSQL[j - 1];
                i = j;
                continue;
            }
            const bool starts = StartsToken(c);
            if (open && (IsWhite(c) || starts)) CloseToken();
            if (starts) {
                if (OpenToken(c)) {
                    // A quoted text counted its own positions and left i on its closing character.
                    prev = c;
                    ++i;
                    continue;
                }
            } else if (open && !IsWhite(c)) {
                TToken& t = Tok();
                if ((t.TokenType == TTokenType::tktInt || t.TokenType == TTokenType::tktFloat) && !IsNumberChar(c))
                    RaiseABSError(30062, "Invalid numeric symbol '%s' at line %d, column %d", String(1, c), line, col);
                if (t.TokenType == TTokenType::tktDot && IsDigit(c)) t.TokenType = TTokenType::tktInt;
                t.Text.push_back(c);
            }
            Advance(c);
            if (IsWhite(c) && open) CloseToken();
            prev = c;
            ++i;
        }
        CloseCommand();
    }

private:
    char16_t Next() const { return i + 1 < FSQL.size() ? FSQL[i + 1] : u' '; }
    void Advance(char16_t c) {
        if (c == u'\n') {
            ++line;
            col = 1;
        } else if (c != u'\r') {
            ++col;
        }
    }
    // The token being read (open) or the last one read.
    TToken& Tok() { return cur; }

    bool StartsToken(char16_t c) {
        if (!open) return !IsWhite(c);
        const TTokenType t = Tok().TokenType;
        if (IsDelimiter(c)) return true;
        if (c == u'.' && t != TTokenType::tktInt) return true;
        if (t == TTokenType::tktDot) return !(IsDigit(c) || IsWhite(c));
        if (t == TTokenType::tktString) return c == u'+' || c == u'-';
        if (t == TTokenType::tktInt) return (c == u'+' || c == u'-') && prev != u'E' && prev != u'e';
        return false;
    }

    // Opens a token at c; true when it read a whole quoted text (positions already counted).
    bool OpenToken(char16_t c) {
        if (!commandOpen) {
            TSQLCommand& command = L.NewCommand();
            command.TextStart = static_cast<int32_t>(i);
            // Room for the tokens of a short statement at once (growing one by one reallocates several
            // times for a dozen tokens); a long one grows as below.
            command.FTokens.reserve(std::min<size_t>((FSQL.size() - i) / 2 + 1, 64));
            commandOpen = true;
            depth = 0;
        }
        auto& tokens = L.Current().FTokens;
        if (tokens.size() == tokens.capacity() && tokens.size() >= 4096) {
            // A long command: room for as many tokens as the rest of the text may hold at a few
            // characters each, rather than doubling (every doubling moves all tokens to new memory).
            tokens.reserve(std::max(tokens.size() * 2, tokens.size() + (FSQL.size() - i) / 3));
        }
        cur.TokenType = TTokenType::tktNone;
        cur.ReservedWord = TReservedWord::rwNone;
        cur.ParamValue.reset();
        cur.Text.assign(1, c);
        cur.LineNum = line;
        cur.ColumnNum = col;
        curStart = i;
        keepWord = true;
        plain = true;
        open = true;
        TToken& t = Tok();
        const char16_t next = Next();
        const bool quoteAfterColon = c == u':' && (next == u'\'' || next == u'"' || next == u'[');
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[' || quoteAfterColon) {
            ScanQuoted(c, quoteAfterColon);
            return true;
        }
        switch (c) {
        case u'(':
            t.TokenType = TTokenType::tktLeftParenthesis;
            CloseToken();
            if (++depth > kMaxSQLNesting)
                RaiseABSError(20310, "Parentheses nested deeper than %d at line %d, column %d", kMaxSQLNesting, line, col);
            lastOpenLine = line;
            lastOpenCol = col;
            return false;
        case u')':
            lastCloseLine = line;
            lastCloseCol = col;
            t.TokenType = TTokenType::tktRightParenthesis;
            CloseToken();
            // A ")" without its "(" is refused at once, even when a later "(" would even the count.
            if (--depth < 0)
                RaiseABSError(30060, "Unexpected symbol ')' found at line %d, column %d", lastCloseLine, lastCloseCol);
            return false;
        case u'.': t.TokenType = TTokenType::tktDot; return false;
        case u',':
            t.TokenType = TTokenType::tktComma;
            CloseToken();
            return false;
        default: break;
        }
        t.TokenType = IsDigit(c) ? TTokenType::tktInt : TTokenType::tktString;
        if (c == u'-' || c == u'+' || c == u'*' || c == u'/' || c == u'=') {
            CloseToken();
        } else if (c == u'|' || c == u'<' || c == u'>') {
            const bool pair = (c == u'|' && next == u'|') || (c == u'<' && (next == u'=' || next == u'>')) ||
                              (c == u'>' && next == u'=');
            if (pair) {
                t.Text.push_back(next);
                ++i;
                ++col;
            }
            CloseToken();
        }
        return false;
    }

    // Reads a quoted text from the opening character at i; leaves i on the closing character (or at
    // the end of an unterminated text). A doubled closing character stands for one.
    void ScanQuoted(char16_t c, bool afterColon) {
        TToken& t = Tok();
        plain = false;
        char16_t opener = c;
        quoteLine = line;
        quoteCol = col;
        ++col;
        if (afterColon) {
            t.TokenType = TTokenType::tktString;
            ++i; // onto the opening character
            ++col;
            opener = FSQL[i];
        } else {
            t.Text.clear();
            t.TokenType = c == u'[' ? TTokenType::tktBracketedString
                          : c == u'`' ? TTokenType::tktString
                                      : TTokenType::tktQuotedString;
        }
        const char16_t closer = opener == u'[' ? u']' : opener;
        unterminated = true;
        ++i;
        const size_t n = FSQL.size();
        while (i < n) {
            char16_t ch = FSQL[i];
            if (opener == u'`' && ch == u'\\') {
                if (i + 1 >= n) {
                    i = n;
                    break;
                }
                ++i;
                ++col;
                ch = FSQL[i];
                t.Text.push_back(ch);
                Advance(ch);
                ++i;
                continue;
            }
            if (ch != closer) {
                t.Text.push_back(ch);
                Advance(ch);
                ++i;
            } else if (Next() == closer) {
                t.Text.push_back(ch);
                i += 2;
                col += 2;
            } else {
                unterminated = false;
                ++col;
                break;
            }
        }
        const bool bracketOrBackquote = opener == u'[' || opener == u'`';
        keepWord = !(bracketOrBackquote && !afterColon);
        CloseToken();
    }

    void CloseToken() {
        if (!open) return;
        open = false;
        Classify();
        if (!keepWord) cur.ReservedWord = TReservedWord::rwNone;
        Emit();
    }

    // Keeps the token read: its text as a stretch of the scanned text where it is one (the text of
    // a quoted token starts after its opening character).
    void Emit() {
        TSQLCommand::TPackedToken p;
        p.Type = cur.TokenType;
        p.Word = cur.ReservedWord;
        p.LineNum = cur.LineNum;
        p.ColumnNum = cur.ColumnNum;
        const size_t length = cur.Text.size();
        const auto stretchAt = [&](size_t at) {
            return at + length <= FSQL.size() && at <= UINT32_MAX && FSQL.substr(at, length) == cur.Text;
        };
        // A token that is not quoted nor a parameter took its characters one after another from
        // curStart: it is that stretch without a comparison.
        if (!cur.ParamValue && (plain || stretchAt(curStart))) {
            p.Start = static_cast<uint32_t>(curStart);
        } else if (!cur.ParamValue && stretchAt(curStart + 1)) {
            p.Start = static_cast<uint32_t>(curStart + 1);
        } else {
            p.Own = true;
            p.Start = L.AddOwnText(cur, cur.TokenType == TTokenType::tktParameter, curParamPosition);
        }
        p.Length = static_cast<uint32_t>(length);
        L.Current().FTokens.push_back(p);
    }

    // The token's type and reserved word once its last character is read; a parameter takes its value.
    void Classify() {
        TToken& t = Tok();
        if (t.TokenType == TTokenType::tktInt && t.Text.find_first_of(u".Ee") != String::npos)
            t.TokenType = TTokenType::tktFloat;
        if (t.TokenType != TTokenType::tktString) return;
        if (!FNoParams && !t.Text.empty() && (t.Text[0] == u':' || t.Text[0] == u'?')) {
            TABSSQLParam* param = nullptr;
            curParamPosition = -1;
            if (t.Text[0] == u':') {
                t.Text.erase(0, 1);
                if (FParams) param = FParams->GetParamByName(t.Text);
                if (!param) RaiseABSError(30358, "Value for parameter '%s' not found", t.Text);
            } else {
                // More "?" than parameters is the same error as a missing name.
                if (!FParams || questionMarks >= FParams->Count())
                    RaiseABSError(30358, "Value for parameter '%s' not found", u"?");
                param = &FParams->Items(questionMarks);
                curParamPosition = questionMarks;
                ++questionMarks;
                t.Text = u"Param" + S(std::to_string(questionMarks));
            }
            t.TokenType = TTokenType::tktParameter;
            t.ParamValue = std::make_shared<TABSVariant>();
            t.ParamValue->Assign(*param, true);
            return;
        }
        const int32_t word = FindReservedWord(t.Text);
        if (word > 0) {
            t.TokenType = TTokenType::tktReservedWord;
            t.ReservedWord = static_cast<TReservedWord>(word);
        }
    }

    void CloseCommand() {
        CloseToken();
        if (commandOpen) L.Current().TextEnd = static_cast<int32_t>(std::min(i, FSQL.size()));
        commandOpen = false;
        if (depth >= 1) RaiseABSError(30059, "Missing symbol ')' at line %d, column %d", lastOpenLine, lastOpenCol);
        if (depth < 0)
            RaiseABSError(30060, "Unexpected symbol ')' found at line %d, column %d", lastCloseLine, lastCloseCol);
        prev = u' ';
        if (unterminated) RaiseABSError(30061, "Unterminated string at line %d, column %d", quoteLine, quoteCol);
    }

    TABSLexer& L;
    StringView FSQL;
    TABSSQLParams* FParams;
    bool FNoParams;
    size_t i = 0;
    int32_t line = 1, col = 1;
    bool open = false, commandOpen = false, unterminated = false;
    int32_t depth = 0, questionMarks = 0;
    int32_t lastOpenLine = 0, lastOpenCol = 0, lastCloseLine = 0, lastCloseCol = 0, quoteLine = 0, quoteCol = 0;
    char16_t prev = u' ';
    TToken cur;
    size_t curStart = 0; // where cur's first character stands in FSQL
    int32_t curParamPosition = -1; // cur as a parameter: -1 named, else the position of its "?"
    bool keepWord = true; // false: cur is a name in brackets or backquotes, never a reserved word
    bool plain = true;    // cur is not quoted: its text is the stretch of FSQL from curStart
};

TABSLexer::TABSLexer(StringView sqlScript, TABSSQLParams* sqlParams, bool noParams)
    : TABSLexer(std::make_shared<const String>(sqlScript), sqlParams, noParams) {}

TABSLexer::TABSLexer(std::shared_ptr<const String> sqlScript, TABSSQLParams* sqlParams, bool noParams)
    : FText(sqlScript ? std::move(sqlScript) : std::make_shared<const String>()) {
    TSQLScanner(*this, *FText, sqlParams, noParams).Run();
    FCurrentCommandNo = -1;
    for (auto& command : FCommands) command.CurrentTokenNo = 0;
}

TSQLCommand& TABSLexer::NewCommand() {
    TSQLCommand& command = FCommands.emplace_back();
    command.LLexer = this;
    FCurrentCommandNo = NumCommands() - 1;
    return command;
}

uint32_t TABSLexer::AddOwnText(const TToken& token, bool scannedParam, int32_t paramPosition) {
    FOwnTexts.push_back({token.Text, token.ParamValue, scannedParam, paramPosition});
    return static_cast<uint32_t>(FOwnTexts.size() - 1);
}

void TABSLexer::Rewind(TABSSQLParams* sqlParams) {
    for (TOwnText& own : FOwnTexts) {
        if (!own.ScannedParam) continue;
        TABSSQLParam* param = nullptr;
        if (own.ParamPosition < 0) {
            if (sqlParams) param = sqlParams->GetParamByName(own.Text);
            if (!param) RaiseABSError(30358, "Value for parameter '%s' not found", own.Text);
        } else {
            if (!sqlParams || own.ParamPosition >= sqlParams->Count())
                RaiseABSError(30358, "Value for parameter '%s' not found", u"?");
            param = &sqlParams->Items(own.ParamPosition);
        }
        // In place: the tokens of the commands share this value.
        own.ParamValue->Assign(*param, true);
    }
    FCurrentCommandNo = -1;
    for (auto& command : FCommands) command.CurrentTokenNo = 0;
}

void TSQLCommand::GetToken(int32_t tokenNo, TToken& token) const {
    const TPackedToken& p = FTokens[static_cast<size_t>(tokenNo)];
    token.TokenType = p.Type;
    token.ReservedWord = p.Word;
    token.LineNum = p.LineNum;
    token.ColumnNum = p.ColumnNum;
    if (p.Own) {
        const TABSLexer::TOwnText& own = LLexer->FOwnTexts[p.Start];
        token.Text = own.Text;
        token.ParamValue = own.ParamValue;
    } else {
        token.Text.assign(*LLexer->FText, p.Start, p.Length);
        token.ParamValue.reset();
    }
}

TToken TSQLCommand::Token(int32_t tokenNo) const {
    TToken token;
    GetToken(tokenNo, token);
    return token;
}

std::vector<TToken> TSQLCommand::AllTokens() const {
    std::vector<TToken> tokens(FTokens.size());
    for (size_t k = 0; k < tokens.size(); ++k) GetToken(static_cast<int32_t>(k), tokens[k]);
    return tokens;
}

TSQLCommand& TABSLexer::Current() { return FCommands.at(static_cast<size_t>(FCurrentCommandNo)); }

const TSQLCommand* TABSLexer::CurrentOrNull() const {
    if (FCurrentCommandNo < 0 || FCurrentCommandNo >= NumCommands()) return nullptr;
    return &FCommands[static_cast<size_t>(FCurrentCommandNo)];
}

bool TABSLexer::GetCurrentToken(TToken& token) const {
    const TSQLCommand* c = CurrentOrNull();
    if (!c || c->CurrentTokenNo < 0 || c->CurrentTokenNo >= c->NumTokens()) {
        token.TokenType = TTokenType::tktNone;
        return false;
    }
    c->GetToken(c->CurrentTokenNo, token);
    return true;
}

bool TABSLexer::LookNextToken(TToken& token) const {
    const TSQLCommand* c = CurrentOrNull();
    if (!c || c->CurrentTokenNo + 1 < 0 || c->CurrentTokenNo + 1 >= c->NumTokens()) {
        token.TokenType = TTokenType::tktNone;
        token.Text.clear();
        return false;
    }
    c->GetToken(c->CurrentTokenNo + 1, token);
    return true;
}

TTokenType TABSLexer::NextTokenType() const {
    const TSQLCommand* c = CurrentOrNull();
    if (!c || c->CurrentTokenNo + 1 < 0 || c->CurrentTokenNo + 1 >= c->NumTokens()) return TTokenType::tktNone;
    return c->TokenType(c->CurrentTokenNo + 1);
}

bool TABSLexer::GetNextToken(TToken& token) {
    const bool found = LookNextToken(token);
    if (CurrentOrNull()) ++Current().CurrentTokenNo;
    return found;
}

int32_t TABSLexer::GetCurrentTokenNo() const {
    const TSQLCommand* c = CurrentOrNull();
    return c ? c->CurrentTokenNo : 0;
}

bool TABSLexer::SetCurrentTokenNo(int32_t tokenNo, TToken& token) {
    if (CurrentOrNull()) Current().CurrentTokenNo = tokenNo;
    return GetCurrentToken(token);
}

bool TABSLexer::SetCurrentTokenNo(int32_t tokenNo) {
    const TSQLCommand* c = CurrentOrNull();
    if (!c) return false;
    Current().CurrentTokenNo = tokenNo;
    return tokenNo < c->NumTokens();
}

bool TABSLexer::GetNextSpecifiedToken(TToken& token, TTokenTypes tokenTypes) {
    while (LookNextToken(token)) {
        ++Current().CurrentTokenNo;
        if (tokenTypes.Contains(token.TokenType)) return true;
    }
    return false;
}

void TABSLexer::AddCommand() { NewCommand(); }

void TABSLexer::AddToken(const TToken& token) {
    TSQLCommand& c = Current();
    TSQLCommand::TPackedToken p;
    p.Type = token.TokenType;
    p.Word = token.ReservedWord;
    p.LineNum = token.LineNum;
    p.ColumnNum = token.ColumnNum;
    p.Own = true;
    p.Start = AddOwnText(token);
    p.Length = static_cast<uint32_t>(token.Text.size());
    c.FTokens.push_back(p);
    c.CurrentTokenNo = c.NumTokens() - 1;
}

String TABSLexer::Test(bool showDetails) const {
    const String crlf = u"\r\n";
    String out = u"Number of commands: " + S(std::to_string(NumCommands()));
    for (int32_t c = 0; c < NumCommands(); ++c) {
        out += crlf + u"Command #" + S(std::to_string(c + 1)) + u":" + crlf;
        for (const TToken& t : FCommands[static_cast<size_t>(c)].AllTokens()) {
            out += t.Text + crlf;
            if (!showDetails) continue;
            out += u"Type = " + S(TokenTypeName(t.TokenType)) + crlf;
            out += t.ReservedWord == TReservedWord::rwNone
                       ? String(u"ReservedWord = None")
                       : u"ReservedWord = " + S(kReservedWordTexts[static_cast<size_t>(t.ReservedWord)]);
            out += crlf + u"Line = " + S(std::to_string(t.LineNum)) + crlf + u"Column = " +
                   S(std::to_string(t.ColumnNum)) + crlf + crlf;
        }
    }
    return out;
}

} // namespace brimlow

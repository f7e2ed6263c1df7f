// brimlow-sql [--live] DBFILE: opens (or creates) the database file and runs every non-blank line of
// stdin as SQL, all in one session. The statements of a line (split at ";" as the engine splits them)
// run one after another, each printing a block: for a statement with a result, a TAB-separated header
// and the rows (SqlResultText.h); for any other, the line "RowsAffected" and the count; on failure,
// whether while running or while its rows are read, one line "ERROR<TAB>code<TAB>message" (the message
// also on stderr) instead, and the rest of the line does not run; then an empty line. It goes on with
// the next line after a failure. Exit status: 0, 1 when a statement failed, 2 for a usage error.
// --live asks for live results. --multi-user opens the file in multi-user mode (beside other multi-user
// openers), --read-only only reads it, --password env:NAME|file:PATH gives the password of an encrypted
// file (PasswordSource.h; never the password itself).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PasswordSource.h"
#include "SqlResultText.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSLexer.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Files.h"

using namespace brimlow;

namespace {

bool Blank(std::string_view line) {
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

// The lines of stdin, read in large blocks (the whole file at once when stdin is one) rather than a
// character at a time; a line is handed out as soon as its line feed has come, so a pipe can feed
// the tool one line after another.
class StdinLines {
public:
    StdinLines() {
        struct stat st {};
        if (fstat(0, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            FBuffer.reserve(static_cast<size_t>(st.st_size) + 1);
    }
    // The next line without its line feed, valid until the next call; false at the end of input.
    bool Next(std::string_view& line) {
        for (;;) {
            const size_t end = FBuffer.find('\n', FScanned);
            if (end != std::string::npos) {
                line = std::string_view(FBuffer).substr(FStart, end - FStart);
                FStart = FScanned = end + 1;
                return true;
            }
            FScanned = FBuffer.size();
            if (FEnd) {
                line = std::string_view(FBuffer).substr(FStart);
                FStart = FBuffer.size();
                return !line.empty();
            }
            if (FStart > 0) {
                FBuffer.erase(0, FStart);
                FScanned -= FStart;
                FStart = 0;
            }
            const size_t used = FBuffer.size();
            // The room reserved for a whole file, else a block: the buffer grows zero-filled, and
            // a large block would clear (and fault in) memory a short input never reaches.
            const size_t room = FBuffer.capacity() > used ? FBuffer.capacity() - used : kBlock;
            FBuffer.resize(used + room);
            ssize_t n;
            do n = read(0, FBuffer.data() + used, room);
            while (n < 0 && errno == EINTR);
            FEnd = n <= 0;
            FBuffer.resize(used + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        }
    }

private:
    static constexpr size_t kBlock = 1 << 16; // what a pipe hands over at most in one read
    std::string FBuffer;
    size_t FStart = 0;   // where the next line begins
    size_t FScanned = 0; // FBuffer before this holds no line feed after FStart
    bool FEnd = false;
};

// The block of a statement with a result: the header and every row.
std::string RowsBlock(TABSQuery& q) {
    q.Open();
    std::vector<std::string> names;
    for (int32_t i = 0; i < q.FieldCount(); ++i) names.push_back(Utf16ToUtf8(q.Fields()[i]->FieldName()));
    std::string block;
    const std::vector<std::string> header = HeaderNames(names);
    for (size_t i = 0; i < header.size(); ++i) block += (i ? "\t" : "") + EscapeText(header[i]);
    block += '\n';
    std::vector<TField*> fields;
    for (int32_t i = 0; i < q.FieldCount(); ++i) fields.push_back(q.Fields()[i]);
    for (q.First(); !q.Eof(); q.Next()) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i) block += '\t';
            block += FieldText(*fields[i]);
        }
        block += '\n';
    }
    q.Close();
    return block;
}

// Runs one SQL text; its block, or the error block of its failure (false).
// The text is taken over: a long statement is not copied again.
bool RunStatement(String sql, bool hasResult, bool live, std::string& block) {
    TABSQuery q;
    q.SetDatabaseName(u"SQL");
    q.SetRequestLive(live);
    q.SetParamCheck(false);
    try {
        q.TakeSQLText(std::move(sql));
        if (hasResult) {
            block = RowsBlock(q);
        } else {
            q.ExecSQL();
            block = "RowsAffected\n" + std::to_string(q.RowsAffected()) + "\n";
        }
        return true;
    } catch (const std::exception& e) {
        int32_t code = 0;
        if (const auto* engine = dynamic_cast<const EABSException*>(&e)) code = engine->NativeError();
        else if (const auto* dataset = dynamic_cast<const EABSEngineError*>(&e)) code = dataset->ErrorCode();
        const std::string message = Utf16ToUtf8(ExceptionMessage(e));
        block = "ERROR\t" + std::to_string(code) + "\t" + EscapeText(message) + "\n";
        std::cerr << message << '\n';
        return false;
    }
}

bool IsWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool IsTokenEnd(char16_t c) {
    switch (c) {
    case u' ': case u'\t': case u'\r': case u'\n': case u'>': case u'<': case u'=': case u'(': case u')':
    case u',': case u'/': case u'*': case u':': case u'?': case u'|': case u'.': case u'+': case u'-': case u';':
        return true;
    default: return false;
    }
}

// The statement of a line with no "into" anywhere and no ";" but at its end, which needs no full scan: it yields rows
// when its first token, once blanks and comments are left out, is "(" or the word SELECT. False when
// the line needs the lexer to be cut into statements or to find an INTO.
bool ClassifyPlainLine(const String& line, bool& hasResult) {
    static constexpr char16_t kInto[] = u"into";
    for (size_t i = 0; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c == u';') {
            // A last ";" with only blanks after it ends the one statement.
            for (size_t k = i + 1; k < line.size(); ++k)
                if (!IsWhite(line[k])) return false;
            break;
        }
        if ((c | 0x20) == u'i' && i + 4 <= line.size()) {
            size_t k = 1;
            while (k < 4 && (line[i + k] | 0x20) == kInto[k]) ++k;
            if (k == 4) return false;
        }
    }
    size_t i = 0;
    for (;;) {
        while (i < line.size() && IsWhite(line[i])) ++i;
        if (line.compare(i, 2, u"--") == 0) {
            i = line.size(); // a line comment runs to the end of the line
        } else if (line.compare(i, 2, u"/*") == 0) {
            const size_t end = line.find(u"*/", i + 2);
            i = end == String::npos ? line.size() : end + 2;
        } else {
            break;
        }
    }
    static constexpr char16_t kSelect[] = u"select";
    bool select = i + 6 <= line.size() && (i + 6 == line.size() || IsTokenEnd(line[i + 6]));
    for (size_t k = 0; select && k < 6; ++k) select = (line[i + k] | 0x20) == kSelect[k];
    hasResult = select || (i < line.size() && line[i] == u'(');
    return true;
}

// Runs the statements of a line the lexer cut apart, in turn until one fails; false when one did.
bool RunCutLine(const std::shared_ptr<const String>& text, bool live) {
    const String& line = *text;
    // The engine's lexer cuts the line into its statements and tells which yield rows: those that
    // begin with SELECT or "(" once comments are left out, and write no INTO table.
    std::unique_ptr<TABSLexer> lexer;
    try {
        lexer = std::make_unique<TABSLexer>(text, nullptr, true);
    } catch (const std::exception&) {
        lexer.reset(); // the whole line runs, and the engine reports what is wrong with it
    }
    if (!lexer || lexer->NumCommands() == 0) {
        std::string block;
        const bool ok = RunStatement(line, false, live, block);
        std::cout << block << '\n';
        return ok;
    }
    struct Statement {
        int32_t start, end;
        bool hasResult;
    };
    std::vector<Statement> statements;
    for (int32_t k = 0; k < lexer->NumCommands(); ++k) {
        const TSQLCommand& command = lexer->Command(k);
        const auto isWord = [&command](int32_t k, TReservedWord word) {
            return command.TokenType(k) == TTokenType::tktReservedWord && command.ReservedWord(k) == word;
        };
        bool hasResult = command.TokenType(0) == TTokenType::tktLeftParenthesis || isWord(0, TReservedWord::rwSELECT);
        int32_t depth = 0;
        for (int32_t k = 0; k < command.NumTokens(); ++k) {
            const TTokenType type = command.TokenType(k);
            depth += type == TTokenType::tktLeftParenthesis ? 1 : type == TTokenType::tktRightParenthesis ? -1 : 0;
            if (depth == 0 && isWord(k, TReservedWord::rwINTO)) hasResult = false;
        }
        statements.push_back({command.TextStart, command.TextEnd, hasResult});
    }
    lexer.reset(); // its tokens are not needed while the statements run
    if (statements.size() == 1) {
        // The line is the statement, with no more around it than blanks, comments and a ";".
        std::string block;
        const bool ok = RunStatement(line, statements.front().hasResult, live, block);
        std::cout << block << '\n';
        return ok;
    }
    for (const Statement& s : statements) {
        // Blanks in place of what comes before keep the columns that messages name.
        String sql(static_cast<size_t>(s.start), u' ');
        sql.append(line, static_cast<size_t>(s.start), static_cast<size_t>(s.end - s.start));
        std::string block;
        const bool ok = RunStatement(std::move(sql), s.hasResult, live, block);
        std::cout << block << '\n';
        if (!ok) return false;
    }
    return true;
}

// Runs the statements of a line in turn until one fails; false when one did.
bool RunLine(String&& lineText, bool live) {
    const String& line = lineText;
    if (bool hasResult = false; ClassifyPlainLine(line, hasResult)) {
        // At most one statement, told apart without cutting the whole line into tokens.
        std::string block;
        const bool ok = RunStatement(std::move(lineText), hasResult, live, block);
        std::cout << block << '\n';
        return ok;
    }
    return RunCutLine(std::make_shared<const String>(std::move(lineText)), live);
}

} // namespace

int main(int argc, char** argv) {
    bool live = false, multiUser = false, readOnly = false;
    String password;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--live") live = true;
        else if (arg == "--multi-user") multiUser = true;
        else if (arg == "--read-only") readOnly = true;
        else if (arg == "--password" || arg.starts_with("--password=")) {
            const std::string source = arg == "--password" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(11);
            std::string error;
            if (!tools::ReadPasswordSource(source, password, error)) {
                std::cerr << "brimlow-sql: " << error << '\n';
                return 2;
            }
        } else if (file.empty() && !arg.empty() && arg[0] != '-') file = arg;
        else file.clear(), argc = -1;
    }
    if (file.empty() || argc < 0) {
        std::fputs("usage: brimlow-sql [--live] [--multi-user] [--read-only] [--password env:NAME|file:PATH] DBFILE\n",
                   stderr);
        return 2;
    }
    ABSEngineStartup();
    int status = 0;
    try {
        TABSDatabase db;
        db.SetDatabaseName(u"SQL");
        db.SetDatabaseFileName(Utf8ToUtf16(file));
        db.SetMultiUser(multiUser);
        db.SetReadOnly(readOnly);
        if (!password.empty()) db.SetPassword(password);
        tools::WipePassword(password);
        if (!FileExists(Utf8ToUtf16(file))) db.CreateDatabase();
        db.Open();
        StdinLines input;
        std::string_view line;
        while (input.Next(line)) {
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (Blank(line)) continue;
            if (!RunLine(Utf8ToUtf16(line), live)) status = 1;
        }
        db.Close();
    } catch (const std::exception& e) {
        std::cerr << Utf16ToUtf8(ExceptionMessage(e)) << '\n';
        ABSEngineShutdown();
        return 1;
    }
    ABSEngineShutdown();
    return status;
}

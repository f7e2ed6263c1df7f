// brimlow-sql [--live] DBFILE: opens (or creates) the database file and runs every non-blank line of
// stdin as one SQL text, all in one session. Per line it prints a block: for a text starting with
// SELECT or "(", a TAB-separated header and the rows (SqlResultText.h); for any other text the line
// "RowsAffected" and the count; on failure one line "ERROR<TAB>code<TAB>message" (the message also on
// stderr); then an empty line. It goes on after a failure. Exit status: 0, 1 when a text failed, 2 for
// a usage error. --live asks for live results. --multi-user opens the file in multi-user mode (beside
// other multi-user openers), --read-only only reads it, --password env:NAME|file:PATH gives the
// password of an encrypted file (PasswordSource.h; never the password itself).
#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "PasswordSource.h"
#include "SqlResultText.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Files.h"

using namespace brimlow;

namespace {

bool StartsWithSelect(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i < line.size() && line[i] == '(') return true;
    std::string word;
    while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
    return word == "SELECT";
}

bool Blank(const std::string& line) {
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

void RunSelect(TABSQuery& q) {
    q.Open();
    std::string header;
    for (int32_t i = 0; i < q.FieldCount(); ++i)
        header += (i ? "\t" : "") + EscapeText(Utf16ToUtf8(q.Fields()[i]->FieldName()));
    std::cout << header << '\n';
    for (q.First(); !q.Eof(); q.Next()) {
        std::string row;
        for (int32_t i = 0; i < q.FieldCount(); ++i) row += (i ? "\t" : "") + FieldText(*q.Fields()[i]);
        std::cout << row << '\n';
    }
    q.Close();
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
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (Blank(line)) continue;
            TABSQuery q;
            q.SetDatabaseName(u"SQL");
            q.SetRequestLive(live);
            q.SetParamCheck(false);
            try {
                q.SetSQLText(Utf8ToUtf16(line));
                if (StartsWithSelect(line)) {
                    RunSelect(q);
                } else {
                    q.ExecSQL();
                    std::cout << "RowsAffected\n" << q.RowsAffected() << '\n';
                }
            } catch (const std::exception& e) {
                const auto* engine = dynamic_cast<const EABSException*>(&e);
                const std::string message = Utf16ToUtf8(ExceptionMessage(e));
                std::cout << "ERROR\t" << (engine ? engine->NativeError() : 0) << '\t' << EscapeText(message) << '\n';
                std::cerr << message << '\n';
                status = 1;
            }
            std::cout << '\n';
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

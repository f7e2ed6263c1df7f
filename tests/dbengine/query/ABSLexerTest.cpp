// The SQL lexer: commands, token types, reserved words, positions, parameters and its errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/query/ABSLexer.h"
#include "dbengine/storage/ABSExcept.h"
#include "testing/EngineErrors.h"

namespace brimlow {
namespace lexer_test {

using TT = TTokenType;

// "type:text" per token of one command, the shape the cases below are written in.
std::vector<std::string> Shape(const TABSLexer& lexer, int32_t commandNo) {
    std::vector<std::string> out;
    // Type names begin with "tkt", so substr(3) drops those three letters: tktReservedWord with
    // the text select becomes "ReservedWord:select". A type name without that prefix would lose
    // real letters here.
    for (const TToken& t : lexer.Command(commandNo).AllTokens())
        out.push_back(std::string(TokenTypeName(t.TokenType)).substr(3) + ":" + Utf16ToUtf8(t.Text));
    return out;
}

// Scans with no parameter list, so it suits only text without ":name" or "?" while parameters are
// enabled. Text that does not give exactly one command is recorded as a failure, and the tokens of
// command 0 are still returned if there is one.
std::vector<std::string> Shape(const char* sql) {
    TABSLexer lexer(S(sql), nullptr, false);
    EXPECT_EQ(lexer.NumCommands(), 1) << sql;
    // EXPECT_EQ does not stop the test, so the count is checked again before command 0 is asked
    // for; with no commands the result is an empty list.
    return lexer.NumCommands() ? Shape(lexer, 0) : std::vector<std::string>{};
}

TEST(ABSLexer, TheBookWindowQueryIsSeventeenTokens) {
    TABSLexer lexer(u"select ID, ParentID, ItemType, Mark, Name from Recipes order by Level,SortCode", nullptr, false);
    ASSERT_EQ(lexer.NumCommands(), 1);
    EXPECT_EQ(Shape(lexer, 0),
              (std::vector<std::string>{"ReservedWord:select", "String:ID", "Comma:,", "String:ParentID", "Comma:,",
                                        "String:ItemType", "Comma:,", "String:Mark", "Comma:,", "String:Name",
                                        "ReservedWord:from", "String:Recipes", "ReservedWord:order",
                                        "ReservedWord:by", "ReservedWord:Level", "Comma:,", "String:SortCode"}));
    // Commas count as tokens, so index 14 is Level and 16 is SortCode. Level is a reserved word
    // even where the query uses it as a column name, and SortCode starts at column 71 counting
    // from 1, directly after the comma at 70.
    const auto tokens = lexer.Command(0).AllTokens();
    EXPECT_EQ(tokens[0].ReservedWord, TReservedWord::rwSELECT);
    EXPECT_EQ(tokens[14].ReservedWord, TReservedWord::rwLEVEL);
    EXPECT_EQ(tokens[16].ColumnNum, 71);
    EXPECT_EQ(tokens[16].LineNum, 1);
}

TEST(ABSLexer, TokenShapes) {
    struct Case {
        const char* rule;
        const char* sql;
        std::vector<std::string> tokens;
    };
    // The operators here come out as type String, the same as plain words, so only their text
    // tells them apart. A sign belongs to a number only after an exponent letter: 1e+5 is one
    // Float, while 1+5 is three tokens and -1 is two. Because "!" continues a word, a!=1 splits
    // into "a!" and "=".
    const Case cases[] = {
        {"doubled quote is one", "'it''s'", {"QuotedString:it's"}},
        {"double quotes", "\"a b\"", {"QuotedString:a b"}},
        {"brackets", "[my table]", {"BracketedString:my table"}},
        {"exponent with sign", "1e+5", {"Float:1e+5"}},
        {"sum of numbers", "1+5", {"Int:1", "String:+", "Int:5"}},
        {"decimal", "3.14", {"Float:3.14"}},
        {"leading point", ".5", {"Float:.5"}},
        {"qualified name", "t.col", {"String:t", "Dot:.", "String:col"}},
        {"not equal", "a<>b", {"String:a", "String:<>", "String:b"}},
        {"less or equal", "a<=b", {"String:a", "String:<=", "String:b"}},
        {"greater or equal", "a>=b", {"String:a", "String:>=", "String:b"}},
        {"concatenation", "a||b", {"String:a", "String:||", "String:b"}},
        {"minus is its own token", "-1", {"String:-", "Int:1"}},
        {"word then minus", "a-b", {"String:a", "String:-", "String:b"}},
        {"bang is a word character", "a!=1", {"String:a!", "String:=", "Int:1"}},
        {"semicolon inside quotes is text", "'a;b'", {"QuotedString:a;b"}},
        {"parentheses and commas", "f(a,b)", {"String:f", "LeftParenthesis:(", "String:a", "Comma:,", "String:b",
                                              "RightParenthesis:)"}},
        {"a comment ends a word", "ab--x\ncd", {"String:ab", "String:cd"}},
        {"a block comment ends a word", "ab/*x*/cd", {"String:ab", "String:cd"}},
        {"unterminated block comment runs to the end", "a /* b", {"String:a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Shape(c.sql), c.tokens) << c.rule;
}

TEST(ABSLexer, CommandsSplitAtSemicolonsAndEmptyStatementsAddNone) {
    // The text splits into a, nothing, b and nothing, and only the two parts that hold a token are
    // counted. Whitespace alone does not make a command either.
    TABSLexer two(u"a;;b;", nullptr, false);
    EXPECT_EQ(two.NumCommands(), 2);
    EXPECT_EQ(TABSLexer(u"", nullptr, false).NumCommands(), 0);
    EXPECT_EQ(TABSLexer(u" \r\n\t ; ", nullptr, false).NumCommands(), 0);
}

// Backquotes set the token's type to reserved word but leave its ReservedWord at rwNone. The
// one-argument IsReservedWord therefore accepts the token, while asking for rwSELECT fails
// although the text is select.
TEST(ABSLexer, BackquotedReservedWordIsNoParticularWord) {
    TABSLexer lexer(u"`select` `a\\`b`", nullptr, false);
    const TToken t = lexer.Command(0).Token(0);
    EXPECT_EQ(t.TokenType, TT::tktReservedWord);
    EXPECT_EQ(t.ReservedWord, TReservedWord::rwNone);
    EXPECT_TRUE(IsReservedWord(t));
    EXPECT_FALSE(IsReservedWord(t, TReservedWord::rwSELECT));
    // The C++ literal's double backslash is a single one in the SQL, and a backslash before a
    // backquote puts that backquote into the text instead of ending it.
    EXPECT_EQ(lexer.Command(0).Token(1).Text, u"a`b");
    // ABSOLUTE is word 0 and is never taken as a reserved word.
    EXPECT_EQ(Shape("absolute"), std::vector<std::string>{"String:absolute"});
    // The index found must equal the enum's value, so the table of texts and TReservedWord have to
    // stay in the same order. The spelling can differ from the enum's name: lastAutoInc has no
    // underscore and END-EXEC has a hyphen.
    EXPECT_EQ(FindReservedWord(u"lastAutoInc"), static_cast<int32_t>(TReservedWord::rwLAST_AUTOINC));
    EXPECT_EQ(FindReservedWord(u"END-EXEC"), static_cast<int32_t>(TReservedWord::rwEND_EXEC));
    EXPECT_EQ(FindReservedWord(u"Выбор"), -1);
}

TEST(ABSLexer, EveryReservedWordIsFoundInAnyCaseAndNothingNearIt) {
    for (int32_t i = 0; i < kReservedWordCount; ++i) {
        const std::string_view w = kReservedWordTexts[static_cast<size_t>(i)];
        SCOPED_TRACE(std::string(w));
        String lower, mixed;
        for (size_t k = 0; k < w.size(); ++k) {
            // Going through unsigned char keeps a byte above 127 from being sign-extended into a
            // different char16_t.
            const char16_t c = static_cast<unsigned char>(w[k]);
            const char16_t l = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
            lower += l;
            // Odd positions keep the table's letter and even ones are lowered, so SELECT is looked
            // up as sElEcT.
            mixed += k % 2 ? c : l;
        }
        EXPECT_EQ(FindReservedWord(lower), i);
        EXPECT_EQ(FindReservedWord(mixed), i);
        // One letter more is another word only where the table has it (CONSTRAINT, CONSTRAINTS).
        int32_t plural = -1;
        // The expected answer is searched for in the table itself, so a word added later together
        // with its form in S needs no change here. It stays -1 for a word that has no such form.
        for (int32_t k = 0; k < kReservedWordCount; ++k)
            if (kReservedWordTexts[static_cast<size_t>(k)] == std::string(w) + "S") plural = k;
        EXPECT_EQ(FindReservedWord(lower + u"s"), plural);
        // The last letter is replaced rather than added, so the length still fits the word and
        // only comparing the letters can reject it.
        EXPECT_EQ(FindReservedWord(lower.substr(0, lower.size() - 1) + u"\u0430"), -1); // a Cyrillic a at the end
        // A letter 0x100 above an ASCII one keeps its low byte and is still no match.
        EXPECT_EQ(FindReservedWord(String(1, static_cast<char16_t>(lower[0] + 0x100)) + lower.substr(1)), -1);
    }
    EXPECT_EQ(FindReservedWord(u""), -1);
    EXPECT_EQ(FindReservedWord(u"BLOBCOMPRESSIONALGORITHMS"), -1);
}

TEST(ABSLexer, LinesAndColumns) {
    // A line feed inside a quoted text or comment moves the line; a carriage return moves nothing.
    TABSLexer lexer(u"a 'x\ny' b\r\n/* c\nd */ e;f", nullptr, false);
    // The comment yields no token, which leaves a, the quoted text, b and e in the first command.
    ASSERT_EQ(lexer.NumCommands(), 2);
    const auto t = lexer.Command(0).AllTokens();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(std::pair(t[0].LineNum, t[0].ColumnNum), std::pair(1, 1));
    // A quoted text has the position of its opening quote, even though it ends on the next line.
    EXPECT_EQ(std::pair(t[1].LineNum, t[1].ColumnNum), std::pair(1, 3));
    EXPECT_EQ(std::pair(t[2].LineNum, t[2].ColumnNum), std::pair(2, 4)); // after "y' "
    EXPECT_EQ(std::pair(t[3].LineNum, t[3].ColumnNum), std::pair(4, 6));
    const TToken f = lexer.Command(1).Token(0);
    EXPECT_EQ(std::pair(f.LineNum, f.ColumnNum), std::pair(4, 8));
}

TEST(ABSLexer, ErrorsCarryCodeLineAndColumn) {
    struct Case {
        const char* sql;
        int32_t code;
        const char* message;
    };
    // An unclosed parenthesis or string is reported where it opens, not where the text ends. In
    // "a) (b" the numbers of opening and closing parentheses agree, yet the first closing one is
    // already an error, so order counts as well. The last two cases fail because the lexer is
    // given no parameter list.
    const Case cases[] = {
        {"x (a", 30059, "Missing symbol ')' at line 1, column 3"},
        {"a\n  b)", 30060, "Unexpected symbol ')' found at line 2, column 4"},
        {"a) (b", 30060, "Unexpected symbol ')' found at line 1, column 2"},
        {"x 'abc", 30061, "Unterminated string at line 1, column 3"},
        {"12abc", 30062, "Invalid numeric symbol 'a' at line 1, column 3"},
        {"a = :p1", 30358, "Value for parameter 'p1' not found"},
        {"a = ?", 30358, "Value for parameter '?' not found"},
    };
    for (const Case& c : cases) {
        try {
            TABSLexer lexer(S(c.sql), nullptr, false);
            // Scanning happens in the constructor, so this line is reached only if no error was
            // raised.
            ADD_FAILURE() << c.sql << " raised nothing";
        } catch (const EABSException& e) {
            EXPECT_EQ(e.NativeError(), c.code) << c.sql;
            // The message is searched for the expected text, so it may hold more around it.
            EXPECT_NE(Utf16ToUtf8(e.Message()).find(c.message), std::string::npos) << c.sql << ": " << Utf16ToUtf8(e.Message());
        }
    }
}

TEST(ABSLexer, NestingDeeperThanTheLimitIsRefused) {
    const auto nested = [](int depth) { return String(static_cast<size_t>(depth), u'(') + u"1" + String(static_cast<size_t>(depth), u')'); };
    // Each level adds two parentheses around the single number, so a depth of 3 gives 7 tokens.
    // The limit itself is still accepted.
    EXPECT_EQ(TABSLexer(nested(kMaxSQLNesting), nullptr, false).Command(0).NumTokens(), 2 * kMaxSQLNesting + 1);
    try {
        TABSLexer lexer(nested(kMaxSQLNesting + 1), nullptr, false);
        ADD_FAILURE() << "no error";
    } catch (const EABSException& e) {
        EXPECT_EQ(e.NativeError(), 20310);
        // The column is written as a plain number, so a change of kMaxSQLNesting needs a change
        // here too.
        EXPECT_NE(Utf16ToUtf8(e.Message()).find("column 257"), std::string::npos);
    }
}

TEST(ABSLexer, ParametersResolveToCopiesOfTheirValues) {
    TABSSQLParams params;
    // This reference is used again after a second AddCreated, so the list must leave its existing
    // items in place as it grows.
    TABSSQLParam& p1 = params.AddCreated();
    p1.Name = u"P1";
    p1.SetAsInteger(42);
    TABSSQLParam& p2 = params.AddCreated();
    p2.Name = u"my p";
    p2.SetAsAnsiString("text");
    TABSLexer lexer(u"a = :p1 or b = :[my p] or c = ? or d = ?", &params, false);
    const auto t = lexer.Command(0).AllTokens();
    ASSERT_EQ(t.size(), 15u);
    EXPECT_EQ(t[2].TokenType, TT::tktParameter);
    // The name is matched without regard to case, P1 against p1, and the token keeps the spelling
    // of the SQL.
    EXPECT_EQ(t[2].Text, u"p1");
    ASSERT_NE(t[2].ParamValue, nullptr);
    EXPECT_NE(t[2].ParamValue.get(), static_cast<TABSVariant*>(&p1));
    EXPECT_EQ(t[2].ParamValue->AsInteger(), 42);
    EXPECT_EQ(t[6].Text, u"my p");
    EXPECT_EQ(t[6].ParamValue->AsAnsiString(), "text");
    // Question marks are counted on their own: the first takes the first parameter although :p1
    // has already used it, and the tokens are named Param1 and Param2.
    EXPECT_EQ(t[10].Text, u"Param1");
    EXPECT_EQ(t[10].ParamValue->AsInteger(), 42);
    EXPECT_EQ(t[14].Text, u"Param2");
    EXPECT_EQ(t[14].ParamValue->AsAnsiString(), "text");
    // The token keeps 42 because its value was copied during the scan. The new 7 is what the scan
    // below picks up.
    p1.SetAsInteger(7);
    EXPECT_EQ(t[2].ParamValue->AsInteger(), 42);

    // A token copied into a lexer built from tokens shares the value, which outlives the lexer that
    // scanned it (the sanitizer build reports a read of a freed value).
    TABSLexer copy(u"", nullptr, true);
    {
        // The inner block destroys this lexer before the value is read through copy, which is what
        // tests the shared ownership.
        TABSLexer scanned(u"x = :p1", &params, false);
        copy.AddCommand();
        for (const TToken& token : scanned.Command(0).AllTokens()) copy.AddToken(token);
        EXPECT_EQ(copy.Command(0).Token(2).ParamValue, scanned.Command(0).Token(2).ParamValue);
    }
    EXPECT_EQ(copy.Command(0).Token(2).ParamValue->AsInteger(), 7);

    // A third "?" has no parameter.
    EXPECT_THROW(TABSLexer(u"? ? ?", &params, false), EABSException);
    // Parameters disabled: ":p1" is a word.
    EXPECT_EQ(Shape(TABSLexer(u":p1", &params, true), 0), std::vector<std::string>{"String::p1"});
}

// A scanned text read again: its parameters take the values they have now (by name, "?" by position,
// whatever the list's order and types), its positions start over, and a parameter that is gone is
// the scan's error.
TEST(ABSLexer, RewindFetchesTheParametersAgain) {
    TABSSQLParams params;
    params.AddCreated().Name = u"a";
    params.Items(0).SetAsInteger(1);
    params.AddCreated().Name = u"b";
    params.Items(1).SetAsAnsiString("x");
    TABSLexer lexer(u"select :a, ?, ? from T; select :b", &params, false);
    ASSERT_TRUE(lexer.GetNextCommand());
    TToken t;
    // Moves the cursor off the first token, so that the check after Rewind shows it was really put
    // back.
    lexer.SetCurrentTokenNo(3, t);
    ASSERT_TRUE(lexer.GetNextCommand());

    params.Clear(); // filled again in another order, with other types
    params.AddCreated().Name = u"B";
    params.Items(0).SetAsDouble(2.5);
    params.AddCreated().Name = u"A";
    params.Items(1).SetAsAnsiString("y");
    lexer.Rewind(&params);
    // No command is current after Rewind, so GetNextCommand has to come before any token is read,
    // as with a new lexer.
    EXPECT_EQ(lexer.CurrentCommandNo(), -1);
    ASSERT_TRUE(lexer.GetNextCommand());
    ASSERT_TRUE(lexer.GetCurrentToken(t));
    EXPECT_EQ(t.Text, u"select") << "the first token again";
    const auto first = lexer.Command(0).AllTokens();
    EXPECT_EQ(first[1].ParamValue->AsAnsiString(), "y") << ":a by its name";
    EXPECT_EQ(first[3].ParamValue->AsDouble(), 2.5) << "the first ? is the first parameter";
    EXPECT_EQ(first[5].ParamValue->AsAnsiString(), "y") << "the second ? is the second one";
    EXPECT_EQ(lexer.Command(1).Token(1).ParamValue->AsDouble(), 2.5) << ":b";
    // The type follows the new value as well: b held a text at the first scan and holds a double
    // now.
    EXPECT_EQ(lexer.Command(1).Token(1).ParamValue->DataType(), TABSBaseFieldType::bftDouble);

    params.Clear();
    params.AddCreated().Name = u"a";
    // Both missing parameters raise the same code, so this check does not tell which of them was
    // met first.
    EXPECT_EQ(brimlow::testing::NativeErrorOf([&] { lexer.Rewind(&params); }), 30358) << "no :b, nor a second ?";
}

TEST(ABSLexer, TokenCursorMovesAndBacktracks) {
    TABSLexer lexer(u"a b c; d", nullptr, false);
    TToken t;
    // The cursor stands before the first command until GetNextCommand is called.
    EXPECT_FALSE(lexer.GetCurrentToken(t));
    ASSERT_TRUE(lexer.GetNextCommand());
    ASSERT_TRUE(lexer.GetCurrentToken(t));
    EXPECT_EQ(t.Text, u"a");
    ASSERT_TRUE(lexer.LookNextToken(t));
    EXPECT_EQ(t.Text, u"b");
    // Looking ahead returned b but left the cursor on a, so the next GetNextToken gives b again.
    EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
    ASSERT_TRUE(lexer.GetNextToken(t));
    ASSERT_TRUE(lexer.GetNextToken(t));
    EXPECT_EQ(t.Text, u"c");
    EXPECT_FALSE(lexer.GetNextToken(t));
    // Running off the end also resets the caller's token and leaves no current one;
    // SetCurrentTokenNo can still go back into the command.
    EXPECT_EQ(t.TokenType, TT::tktNone);
    EXPECT_FALSE(lexer.GetCurrentToken(t));
    ASSERT_TRUE(lexer.SetCurrentTokenNo(1, t));
    EXPECT_EQ(t.Text, u"b");
    EXPECT_TRUE(lexer.GetNextCommand());
    EXPECT_FALSE(lexer.GetNextCommand());
    // Asking again after the last command keeps returning false and does not start over.
    EXPECT_FALSE(lexer.GetNextCommand());
}

TEST(ABSLexer, DiagnosticListing) {
    TABSLexer lexer(u"select a", nullptr, false);
    // The listing is compared exactly, CRLF line ends included. With true, each token's text is
    // followed by its type, reserved word, line and column, then an empty line.
    EXPECT_EQ(lexer.Test(false), u"Number of commands: 1\r\nCommand #1:\r\nselect\r\na\r\n");
    EXPECT_EQ(lexer.Test(true), u"Number of commands: 1\r\nCommand #1:\r\nselect\r\nType = tktReservedWord\r\n"
                                u"ReservedWord = SELECT\r\nLine = 1\r\nColumn = 1\r\n\r\na\r\nType = tktString\r\n"
                                u"ReservedWord = None\r\nLine = 1\r\nColumn = 8\r\n\r\n");
}

} // namespace lexer_test
} // namespace brimlow

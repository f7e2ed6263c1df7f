// The RTF reader's tokenizer, groups, destinations and text pieces, through a recording event sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RTFTestSupport.h"
#include "richtext/formats/RVRTFCharsetRemap.h"

namespace brimlow {
namespace rvrtf_reader_test {

using test::RecordingReader;
using EC = TRVRTFErrorCode;
using Lines = std::vector<std::string>;

// One input with the result code and the events it must give. T stands for 8-bit text and U for
// UTF-16 text; then P starts a paragraph, L follows a line break and C continues the current line.
// Events are checked for failing reads as well, because text read before an error is kept.
struct TokenCase {
    const char* Rule;
    std::string Rtf;
    EC Result;
    Lines Events;
};

TEST(RVRTFReader, TokenizerCases) {
    const TokenCase cases[] = {
        {"bytes after the outermost group are never read", "{\\rtf1 a}b", EC::rtf_ec_OK, {"TP:a"}},
        // A read that stops early reports the text of the paragraph it was reading.
        {"open groups at the end: the pending text is a paragraph", "{\\rtf1 x", EC::rtf_ec_UnmatchedBrace, {"TP:x"}},
        {"a lone closing brace", "}", EC::rtf_ec_StackUnderflow, {}},
        {"a backslash as the last byte", "{\\rtf1 a\\", EC::rtf_ec_EndOfFile, {"TP:a"}},
        {"a non-hex digit after \\' (the text before it is kept)", "{\\rtf1 a\\par b\\'4g}", EC::rtf_ec_InvalidHex,
         {"TP:a", "TP:b"}},
        {"pending UTF-16 text is kept at an error too", "{\\rtf1 a\\u1084?\\'zz}", EC::rtf_ec_InvalidHex, {"TP:a", "UC:\u043C"}},
        {"two paragraph ends report an empty paragraph", "{\\rtf1 a\\par\\par b}", EC::rtf_ec_OK, {"TP:a", "TP:", "TP:b"}},
        {"a line break inside the paragraph", "{\\rtf1 a\\line b}", EC::rtf_ec_OK, {"TP:a", "TL:b"}},
        {"\\u with \\uc1 drops one fallback", "{\\rtf1 \\uc1\\u1084\\'e4x}", EC::rtf_ec_OK, {"UP:\u043C", "TC:x"}},
        {"\\uc2 drops the next two fallback items", "{\\rtf1 \\uc2\\u1084\\'e4\\'e5x}", EC::rtf_ec_OK, {"UP:\u043C", "TC:x"}},
        {"a brace resets the fallback count", "{\\rtf1 \\uc2\\u1084{x}}", EC::rtf_ec_OK, {"UP:\u043C", "TC:x"}},
        {"\\u takes the low 16 bits of a negative parameter", "{\\rtf1 \\u-3913?}", EC::rtf_ec_OK, {"UP:\uF0B7"}},
        {"\\* before an unknown word skips its group", "{\\rtf1 {\\*\\unknownword abc}def}", EC::rtf_ec_OK, {"TP:def"}},
        {"\\* before a known word has no effect", "{\\rtf1 {\\*\\bkmkstart mark}def}", EC::rtf_ec_OK, {"bkmk:mark", "TP:def"}},
        {"an unknown word without \\* is ignored", "{\\rtf1 a\\foo b}", EC::rtf_ec_OK, {"TP:ab"}},
        {"\\- before a digit is a control symbol", "{\\rtf1 \\-5}", EC::rtf_ec_OK, {"UP:\u00AD", "TC:5"}},
        {"a space ends a control word and is consumed", "{\\rtf1 \\b  x}", EC::rtf_ec_OK, {"TP: x"}},
        {"special characters of the table", "{\\rtf1 \\{\\}\\\\\\~\\bullet}", EC::rtf_ec_OK, {"TP:{}\\\xA0\x95"}},
        {"line feed and carriage return bytes are ignored", "{\\rtf1 a\r\nb}", EC::rtf_ec_OK, {"TP:ab"}},
        {"a backslash with a line feed ends a paragraph", "{\\rtf1 a\\\nb}", EC::rtf_ec_OK, {"TP:a", "TP:b"}},
        {"byte 0 of body text is dropped", std::string("{\\rtf1 a\0b\\'00c}", 17), EC::rtf_ec_OK, {"TP:abc"}},
        {"U+0000 of body text is dropped", "{\\rtf1 \\u0?a}", EC::rtf_ec_OK, {"TP:a"}},
        {"\\bin bytes are text, braces included", "{\\rtf1 \\bin3 {}\\x}", EC::rtf_ec_OK, {"TP:{}\\x"}},
        {"\\bin0 reads nothing", "{\\rtf1 \\bin0 x}", EC::rtf_ec_OK, {"TP:x"}},
        {"\\upr reads only its \\ud part", "{\\rtf1 {\\upr{a}{\\*\\ud{\\u1084 b}}}}", EC::rtf_ec_OK, {"UP:\u043C"}},
        {"an overlong control word is unknown", "{\\rtf1 {\\*\\" + std::string(40, 'b') + " x}y}", EC::rtf_ec_OK, {"TP:y"}},
        {"a parameter beyond 32 bits is 0", "{\\rtf1 \\uc99999999999\\u1084 x}", EC::rtf_ec_OK, {"UP:\u043C", "TC:x"}},
    };
    for (const TokenCase& c : cases) {
        RecordingReader r;
        EXPECT_EQ(r.Read(c.Rtf), c.Result) << c.Rule;
        EXPECT_EQ(r.Body(), c.Events) << c.Rule;
    }
}

TEST(RVRTFReader, UnicodeKeywordsWithoutUnicodeHandlerGiveTheirFallback) {
    // The argument false leaves out the UTF-16 handler, so everything has to arrive as 8-bit text
    // in one piece. The quotes and the dash have 1252 bytes of their own: 0x93, 0x94 and 0x97.
    RecordingReader r(false);
    EXPECT_EQ(r.Read("{\\rtf1\\ansicpg1252 \\ldblquote a\\rdblquote\\emdash\\u1084?}"), EC::rtf_ec_OK);
    // \u1084 has no 1252 form: "?" in its place (the fallback itself is skipped).
    EXPECT_EQ(r.Body(), Lines{"TP:\x93" "a\x94\x97?"});
}

TEST(RVRTFReader, GroupsNestAtMost1024Deep) {
    // Exactly the permitted depth, and without \rtf1: the x inside still comes out as text.
    const std::string deep = std::string(1024, '{') + "x" + std::string(1024, '}');
    RecordingReader ok;
    EXPECT_EQ(ok.Read(deep), EC::rtf_ec_OK);
    EXPECT_EQ(ok.Body(), Lines{"TP:x"});
    RecordingReader tooDeep;
    // The 100000 braces go far beyond the limit, so the read must stop at the limit with a result
    // code and not depend on how much stack the program has.
    EXPECT_EQ(tooDeep.Read("{\\rtf1 a" + std::string(100000, '{')), EC::rtf_ec_StackOverflow);
    EXPECT_EQ(tooDeep.Body(), Lines{"TP:a"}) << "the text read before the limit is kept";
}

TEST(RVRTFReader, HexTextAndCodePages) {
    // 8-bit text is handed out as the stream's bytes; the code page is the builder's business.
    RecordingReader r;
    // CodePage is the one the document declares, GetCurrentCodePage the one in force for the
    // current font. They agree here, since charset 204 is also 1251.
    EXPECT_EQ(r.Read("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 \\'cf\\'f0\\'e8}"), EC::rtf_ec_OK);
    EXPECT_EQ(r.Body(), Lines{"TP:\xCF\xF0\xE8"});
    EXPECT_EQ(r.R.CodePage(), 1251u);
    EXPECT_EQ(r.R.GetCurrentCodePage(), 1251u);
    // Text in a font of charset 254 (code page 437) reaches the event in 1252 bytes.
    RecordingReader oem;
    // The bytes are box drawing lines and a corner, which become -, | and +, then a middle dot and
    // a sharp s, which 1252 has at 0xB7 and 0xDF.
    EXPECT_EQ(oem.Read("{\\rtf1{\\fonttbl{\\f0\\fcharset254 Terminal;}}\\f0 \\'c4\\'b3\\'c9\\'f9\\'e1}"), EC::rtf_ec_OK);
    EXPECT_EQ(oem.Body(), Lines{"TP:-|+\xB7\xDF"});
}

// Text in a font of charset 89 (or of \cpg10007) is Mac Cyrillic as iconv's MACCYRILLIC decodes it (0xA2
// is U+0490, where the older table has the cent sign): as characters with a UTF-16 handler, in 1251
// bytes ("?" for what 1251 lacks) without one.
TEST(RVRTFReader, MacCyrillicFontsAsIconvDecodesThem) {
    // Writes every byte from 0x80 to 0xFF as an RTF hex escape. The first digit is wrapped in a
    // string because adding two chars would add their numbers.
    std::string high, hex;
    for (int b = 0x80; b <= 0xFF; ++b) {
        high.push_back(static_cast<char>(b));
        hex += "\\'" + std::string(1, "0123456789abcdef"[b >> 4]) + "0123456789abcdef"[b & 15];
    }
    // iconv supplies the expected characters and Python encodes them to 1251 with ? as the
    // replacement. The two halves are joined by |, a byte that occurs in neither: all decoded
    // characters lie above ASCII, and the only ASCII byte of the 1251 half is ?.
    const test::PythonOutput py = test::RunPython3(
        "-c \"import subprocess,sys; u = subprocess.run(['iconv', '-f', 'MACCYRILLIC', '-t', 'UTF-8'], "
        "input=bytes(range(128, 256)), capture_output=True, check=True).stdout; "
        "sys.stdout.buffer.write(u + b'|' + u.decode().encode('cp1251', 'replace'))\"");
    ASSERT_EQ(py.ExitCode, 0);
    const std::string utf8 = py.Text.substr(0, py.Text.rfind('|')), cp1251 = py.Text.substr(py.Text.rfind('|') + 1);
    // Checks the reference itself first. If the installed iconv decoded 0xA2 in another way, the
    // comparison below would blame the reader.
    ASSERT_NE(utf8.find("\u00B0\u0490\u00A3"), std::string::npos) << "iconv's MACCYRILLIC: 0xA1 to 0xA3";
    // The second font names charset 0, so its \cpg10007 has to win over the charset.
    for (const char* font : {"\\fcharset89", "\\fcharset0\\cpg10007"}) {
        const std::string rtf = std::string("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1") + font + " Times;}}\\f1 " + hex + "}";
        RecordingReader unicode;
        EXPECT_EQ(unicode.Read(rtf), EC::rtf_ec_OK);
        EXPECT_EQ(unicode.Body(), Lines{"UP:" + utf8}) << font;
        RecordingReader bytes(false);
        EXPECT_EQ(bytes.Read(rtf), EC::rtf_ec_OK);
        EXPECT_EQ(bytes.Body(), Lines{"TP:" + cp1251}) << font;
    }
}

// For each byte from 128 up, a listed substitution comes first, then the 1252 form of the
// character. Box drawing characters without one become + in the table of charset 254 only, and
// anything else becomes ?. For example, 0xE1 of cp437 is a sharp s and maps to 0xDF.
TEST(RVRTFReader, CharsetRemapTablesAgreeWithPythonCodecs) {
    // Python computes each table from its codecs and the stated substitutions.
    const std::string script = R"PY(
import sys
def table(cp, special, boxes):
    out = []
    for b in range(128, 256):
        if b in special:
            out.append(special[b]); continue
        ch = bytes([b]).decode(cp)
        try:
            out.append(ch.encode('cp1252')[0])
        except UnicodeEncodeError:
            out.append(ord('+') if boxes and 0x2500 <= ord(ch) <= 0x257F else ord('?'))
    return out
t = table('cp437', {0xB3: 0x7C, 0xBA: 0x7C, 0xC4: 0x2D, 0xCD: 0x2D, 0xF9: 0xB7, 0xFC: 0x6E}, True)
m = table('mac_roman', {0xDA: 0x2F, 0xF5: 0x49, 0xFA: 0xB7}, False)
print(' '.join(map(str, t)))
print(' '.join(map(str, m)))
)PY";
    // The quoted 'EOF' keeps the shell from expanding anything in the script, and the double
    // quotes around the substitution pass it to Python as one argument with its line breaks.
    const test::PythonOutput py = test::RunPython3("-c \"$(cat <<'EOF'\n" + script + "\nEOF\n)\"");
    ASSERT_EQ(py.ExitCode, 0) << py.Text;
    // Prints a table as Python does, in decimal with single spaces. std::to_string takes the byte
    // as a number and not as a character.
    auto line = [](std::span<const uint8_t> t) {
        std::string s;
        for (uint8_t b : t) s += (s.empty() ? "" : " ") + std::to_string(b);
        return s;
    };
    EXPECT_EQ(py.Text, line(RVRTFCharsetRemapTable(254)) + "\n" + line(RVRTFCharsetRemapTable(77)) + "\n");
    // An empty table means that text in this charset is not remapped.
    EXPECT_TRUE(RVRTFCharsetRemapTable(204).empty());
}

TEST(RVRTFReader, FormattingKeywordsReportPendingTextFirst) {
    RecordingReader r;
    r.Detail = [&] {
        const TRVRTFCharProperties& c = r.R.RTFState().CharProps();
        return std::string(c.Style.Contains(TFontStyle::fsBold) ? "b" : "") + (c.Style.Contains(TFontStyle::fsUnderline) ? "u" : "") +
               std::to_string(c.Size);
    };
    EXPECT_EQ(r.Read("{\\rtf1 a\\b b\\b0 c\\ul d\\ulnone5 e\\fs23 f\\fs25 g\\fs27 h\\fs-10 i\\u1084 j\\uc0 k}"), EC::rtf_ec_OK);
    EXPECT_EQ(r.Body(), (Lines{"TP:a|12", "TC:b|b12", "TC:c|12", "TC:d|u12", "TC:e|12", "TC:f|12", "TC:g|12",
                               "TC:h|14", "TC:i|1", "UC:\u043C|1", "TC:k|1"}));
}

TEST(RVRTFReader, HiddenTextStartsItsOwnPiece) {
    RecordingReader r;
    r.Detail = [&] { return std::string(r.R.RTFState().CharProps().Hidden ? "hidden" : "shown"); };
    // b follows the hidden text as a continuation, since the empty piece has already opened the
    // paragraph. The last \par adds no event, as no text comes after it.
    EXPECT_EQ(r.Read("{\\rtf1 a\\par{\\v h}b\\par}"), EC::rtf_ec_OK);
    // The pending paragraph start is reported as an empty hidden piece.
    EXPECT_EQ(r.Body(), (Lines{"TP:a|shown", "TP:|hidden", "TC:h|hidden", "TC:b|shown"}));
}

TEST(RVRTFReader, TabsAsSeparatePieces) {
    RecordingReader r;
    r.R.TabAsSeparateChar = true;
    // The \tab keyword and a raw tab byte must act alike, each cutting the text around it into
    // separate pieces.
    EXPECT_EQ(r.Read("{\\rtf1 a\\tab b\tc}"), EC::rtf_ec_OK);
    EXPECT_EQ(r.Body(), (Lines{"TP:a", "TC:\t", "TC:b", "TC:\t", "TC:c"}));
}

// Three outcomes of a throwing handler: the text handler's error means aborted, the table
// handler's is a general exception code, and std::bad_alloc leaves Read as an exception, so
// callers must be ready for it.
TEST(RVRTFReader, EventHandlerErrorsAbortTheRead) {
    RecordingReader r;
    r.R.OnNewText = [](std::string_view, TRVRTFPosition) { throw EConvertError("no"); };
    EXPECT_EQ(r.Read("{\\rtf1 a\\par b}"), EC::rtf_ec_Aborted);
    // Other handlers' errors are errors of the read.
    RecordingReader t;
    t.R.OnTable = [](TRVRTFTableEventKind, bool&) { throw EConvertError("no"); };
    EXPECT_EQ(t.Read("{\\rtf1 \\intbl a\\cell}"), EC::rtf_ec_Exception);
    // Running out of memory is not a result code.
    RecordingReader m;
    m.R.OnNewText = [](std::string_view, TRVRTFPosition) { throw std::bad_alloc(); };
    EXPECT_THROW(m.Read("{\\rtf1 a}"), std::bad_alloc);
}

TEST(RVRTFReader, ProgressIsReportedForLargeStreams) {
    std::vector<int> stages;
    RecordingReader r;
    r.R.OnProgress = [&](TRVRTFProgressStage stage, uint8_t percent) {
        // Packs both values into one number: 1000 is stage 1 at 0 % and 2000 is stage 2 at 0 %. A
        // percent value fits below 1000, so the two cannot mix.
        stages.push_back(static_cast<int>(stage) * 1000 + percent);
    };
    EXPECT_EQ(r.Read("{\\rtf1 " + std::string(30000, 'a') + "}"), EC::rtf_ec_OK);
    // The start, the end and at least two reports in between. The number of blocks is left open so
    // that the test does not depend on the block size.
    ASSERT_GE(stages.size(), 4u);
    EXPECT_EQ(stages.front(), 0);
    EXPECT_EQ(stages.back(), 2000);
    EXPECT_EQ(stages[1], 1000); // the first block starts at 0 %
    stages.clear();
    // The same reader is used again. A small stream reports only the start and the end, with no
    // stage 1 in between.
    EXPECT_EQ(r.Read("{\\rtf1 small}"), EC::rtf_ec_OK);
    EXPECT_EQ(stages, (std::vector<int>{0, 2000}));
}

} // namespace rvrtf_reader_test
} // namespace brimlow

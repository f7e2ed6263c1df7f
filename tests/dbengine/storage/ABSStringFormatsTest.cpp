// Text forms of byte strings: the examples of the format rules, python3's base64/binascii on random
// data, the registry and the errors, and hostile input to the decoders.
#include <gtest/gtest.h>

#include <random>

#include "CipherTestSupport.h"
#include "dbengine/storage/ABSDecUtil.h"

namespace brimlow {
namespace string_formats_test {

using namespace brimlow::testing;

// Format ids as the registry knows them. They are written out as numbers here so that a changed id
// fails in NamesNumbersAndTables, where each is tied to its name.
constexpr int32_t kCopy = 1, kHex = 16, kHexL = 1016, kMime64 = 4196, kUU = 21845, kXX = 22616;

// Calls the decoder directly, without the validity check FormatToStr makes first, so the lenient
// rules for stray characters and short groups can be seen. The id must be registered, since an
// unknown one gives a null pointer.
std::string Decoded(std::string_view text, int32_t format) { return FindStringFormat(format)->ToStr(text); }

TEST(ABSStringFormatsTest, RuleExamples) {
    struct Case {
        int32_t Format;
        std::string Text;
        std::string Bytes;
        const char* Rule;
    };
    // Two traces: in "12x34x56" the first x discards 12, the second is merely skipped, and 34 56
    // remain. In "YQ==YWJj" the first group gives one byte, "a", and decoding goes on with the
    // next group, "abc", instead of stopping at the padding.
    const Case decodes[] = {
        {kHex, "0x1F", "\x1F", "x restarts, the digits before it are dropped"},
        {kHex, "$ff", "\xFF", "$ restarts; digits of either case"},
        {kHex, "12 34", "\x12\x34", "other characters are skipped"},
        {kHex, "1", "", "an odd last nibble is dropped"},
        {kHex, "12x34x56", "\x34\x56", "only the first x restarts"},
        {kHexL, "AbCd", "\xAB\xCD", "lower-case form reads both cases too"},
        {kMime64, "YW Jj", "abc", "characters outside the alphabet are skipped"},
        {kMime64, "YWI=", "ab", "one = shortens the group by one byte"},
        {kMime64, "YQ", "a", "missing characters count as ="},
        {kMime64, "YQ==YWJj", "aabc", "a padded group in the middle"},
        {kMime64, "AA==", std::string(1, '\0'), "two = leave one byte"},
        {kMime64, "A===", std::string(1, '\0'), "at most two = count"},
        {kMime64, "====", std::string(1, '\0'), "four = never shorten a group below nothing"},
        {kCopy, "any\x01", "any\x01", "the copy form copies"},
    };
    // Both sides are turned into hex so that a failure prints readable text even for zero and
    // control bytes.
    for (const Case& c : decodes) EXPECT_EQ(HexOf(Decoded(c.Text, c.Format)), HexOf(c.Bytes)) << c.Rule;

    // The three bytes 61 62 63 hex split into the 6-bit values 24, 22, 9 and 35, which are the
    // digits Y, W, J and j.
    EXPECT_EQ(StrToFormat("abc", kMime64), "YWJj");
    EXPECT_EQ(StrToFormat("ab", kMime64), "YWI=");
    EXPECT_EQ(StrToFormat("ab"), "YWI=") << "-1 is the Base64 default";
    EXPECT_EQ(StrToFormat("\x1F\xA0", kHex), "1FA0");
    EXPECT_EQ(StrToFormat("\x1F\xA0", kHexL), "1fa0");

    // 46 bytes: a full line of 45 ("M" then 60 digits) and a line of one byte ("!" then 4 digits).
    const std::string uu = StrToFormat(std::string(46, 'x'), kUU);
    // No line break is emitted between lines, so the second length digit stands right after the
    // first line, at index 61. A length digit is the character 32 above the count: 32 + 45 is "M"
    // and 32 + 1 is "!".
    ASSERT_EQ(uu.size(), 1 + 60 + 1 + 4u);
    EXPECT_EQ(uu[0], 'M');
    EXPECT_EQ(uu[61], '!');
    EXPECT_EQ(FormatToStr(uu, kUU), std::string(46, 'x'));
}

TEST(ABSStringFormatsTest, NamesNumbersAndTables) {
    const struct {
        int32_t Format;
        const char* Name;
    } forms[] = {{kCopy, "copy Input to Output"}, {kHex, "Hexadecimal"}, {kHexL, "Hexadecimal lowercase"},
                 {kMime64, "MIME Base 64"},       {kUU, "UU Coding"},     {kXX, "XX Coding"}};
    for (const auto& f : forms) {
        const TStringFormat* format = FindStringFormat(f.Format);
        ASSERT_NE(format, nullptr) << f.Name;
        EXPECT_EQ(format->Name(), f.Name);
        EXPECT_EQ(format->Format(), f.Format);
    }
    // The first sixteen characters are the digits used for encoding; the rest of the table holds
    // the restart marks, the other letter case and separators.
    EXPECT_EQ(FindStringFormat(kHex)->CharTable(), "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r");
    // Zero is written as a backquote rather than a blank, so encoded text holds no spaces that
    // could be lost.
    EXPECT_EQ(FindStringFormat(kUU)->CharTable().substr(0, 3), "`!\"");
    EXPECT_EQ(FindStringFormat(kUU)->CharTable()[63], '_');
    EXPECT_EQ(FindStringFormat(kXX)->CharTable().substr(0, 4), "+-01");
}

// Encodings against python3's base64 and binascii, decodings of python's texts, and CRC-16 of the same
// data against crcmod, in one run of the reference script.
TEST(ABSStringFormatsTest, MatchPythonOnRandomData) {
    // A fixed seed keeps the inputs the same from run to run, so a reported length can be
    // reproduced.
    std::mt19937 rng(1401);
    std::vector<std::vector<uint8_t>> inputs;
    // Lengths 0 to 100 cover each remainder by three and the UU line ends at 45 and 90.
    for (size_t n = 0; n <= 100; ++n) inputs.push_back(RandomVector(n, rng));
    // 135 is exactly three full UU lines of 45 bytes and 136 starts a fourth; the larger sizes add
    // long texts.
    for (size_t n : {135u, 136u, 1000u, 4099u}) inputs.push_back(RandomVector(n, rng));
    std::string request;
    // One line of hex per input, in order, so that line i of the answer belongs to inputs[i]. The
    // whole set goes to a single script run.
    for (const auto& b : inputs) request += HexOf(b) + "\n";
    const std::vector<std::string> lines =
        RunChecker("/usr/bin/python3 " + TestScript("text_forms_reference.py"), request, inputs.size(), true);
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string upper, lower, mime, uu, xx;
        uint32_t crc = 0, crc1234 = 0;
        fields >> upper >> lower >> mime >> uu >> xx >> crc >> crc1234;
        const std::string bytes(inputs[i].begin(), inputs[i].end());
        // The script prints "-" for an empty field. Without that mark the stream extraction above
        // would skip the gap and shift the later columns.
        auto undash = [](const std::string& s) { return s == "-" ? std::string() : s; };
        SCOPED_TRACE(::testing::Message() << "length " << bytes.size());
        EXPECT_EQ(StrToFormat(bytes, kHex), undash(upper));
        EXPECT_EQ(StrToFormat(bytes, kHexL), undash(lower));
        EXPECT_EQ(StrToFormat(bytes, kMime64), undash(mime));
        EXPECT_EQ(StrToFormat(bytes, kUU), undash(uu));
        EXPECT_EQ(StrToFormat(bytes, kXX), undash(xx));
        // The lower-case text is decoded with the upper-case format on purpose, which checks that
        // digits of either case are read.
        EXPECT_EQ(FormatToStr(undash(lower), kHex), bytes);
        EXPECT_EQ(FormatToStr(undash(mime), kMime64), bytes);
        EXPECT_EQ(FormatToStr(undash(uu), kUU), bytes);
        EXPECT_EQ(FormatToStr(undash(xx), kXX), bytes);
        EXPECT_EQ(CRC16(0, bytes.data(), static_cast<int32_t>(bytes.size())), crc);
        // A second start value shows that the first argument really enters the checksum; a routine
        // that ignored it would still pass with 0.
        EXPECT_EQ(CRC16(0x1234, bytes.data(), static_cast<int32_t>(bytes.size())), crc1234);
    }
}

TEST(ABSStringFormatsTest, Errors) {
    // Only EStringFormat is caught, so an exception of another type escapes and fails the test.
    // The fixed text stands for a call that raised nothing.
    auto message = [](auto f) -> std::string {
        try {
            f();
        } catch (const EStringFormat& e) {
            return e.what();
        }
        return "(nothing raised)";
    };
    EXPECT_EQ(message([] { (void)StrToFormat("x", 7); }), "String Format \"7\" not exists.");
    // FormatToStr refuses characters outside the format's table, which ToStr alone would skip.
    EXPECT_EQ(message([] { (void)FormatToStr("zz", kHex); }), "Input is not an valid Hexadecimal Format.");
    EXPECT_EQ(message([] { (void)FormatToStr("YW#j", kMime64); }), "Input is not an valid MIME Base 64 Format.");
    EXPECT_EQ(FormatToStr("", kHex), "");
    // "N" is 78, so it stands for a length of 46. This is refused by the decoder itself, even
    // without the validity check.
    EXPECT_EQ(message([] { (void)FindStringFormat(kUU)->ToStr("N"); }), "Input is not an valid UU Coding Format.")
        << "a length digit above 45";

    const TStringFormat& uu = *FindStringFormat(kUU);
    // In "!80``" the digits 8 and 0 are the values 24 and 16, whose first eight bits make 97, the
    // byte "a". One byte needs two digits of six bits and two bytes need three, so "\"8" is too
    // short. The trailing backquotes are length digits of zero.
    const struct {
        std::string Text;
        bool Valid;
        const char* Rule;
    } validity[] = {
        {"!80``", true, "one byte: length, two data digits, padding reads as empty lines"},
        {"!80", true, "the padding may be left out"},
        {"\"8", false, "two bytes need three data digits"},
        {"M", false, "a line of 45 bytes without its digits"},
        {"N", false, "a length above 45"},
        {"!8 \r\n0", true, "blanks and line breaks do not count"},
        {"!8~", false, "a character outside the table"},
    };
    for (const auto& v : validity) EXPECT_EQ(uu.IsValid(v.Text, true), v.Valid) << v.Rule;
    // The flag selects the direction: true asks whether the text can be decoded, false whether the
    // bytes can be encoded.
    EXPECT_TRUE(uu.IsValid("anything", false)) << "every byte string can be encoded";
}

TEST(ABSStringFormatsTest, RegistryReplacesAndRemoves) {
    // A small format with an id chosen by the test and an effect that is easy to see. It overrides
    // encoding only; the decoder stays that of the base class.
    class UpperCopy : public TStringFormat {
    public:
        explicit UpperCopy(int32_t id) : FId(id) {}
        int32_t Format() const override { return FId; }
        std::string Name() const override { return "upper"; }
        std::string StrTo(std::string_view v) const override {
            std::string s(v);
            // The cast to unsigned char is needed because toupper is undefined for the negative
            // values a plain char may hold.
            for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return s;
        }

    private:
        int32_t FId;
    };
    // The id -1 is the request for the default format in StrToFormat, so a format carrying it is
    // passed over when registered.
    const UpperCopy added(77), replacing(kHex), skipped(-1);
    // Kept so that the built-in format can be put back; the registry is shared with the other
    // tests in the process.
    const TStringFormat* hex = FindStringFormat(kHex);
    const size_t before = RegisteredStringFormats().size();

    RegisterStringFormat(added);
    RegisterStringFormat(skipped);
    EXPECT_EQ(RegisteredStringFormats().size(), before + 1);
    EXPECT_EQ(StrToFormat("ab", 77), "AB");
    RegisterStringFormat(replacing);
    EXPECT_EQ(FindStringFormat(kHex), &replacing);
    EXPECT_EQ(RegisteredStringFormats().size(), before + 1);

    // The registry keeps the address of the object, as the check against &replacing shows. Both
    // local formats must therefore be out of it before this function returns: the first by
    // registering the old one over it, the other by removal.
    RegisterStringFormat(*hex);
    UnregisterStringFormat(added);
    EXPECT_EQ(FindStringFormat(kHex), hex);
    EXPECT_EQ(FindStringFormat(77), nullptr);
    EXPECT_EQ(RegisteredStringFormats().size(), before);
}

// Decoders take outside input: random text over each table and random bytes decode without reading or
// writing past their buffers (the sanitizers watch) and never grow beyond 3 bytes per 4 characters.
TEST(ABSStringFormatsTest, HostileInputDecodesWithinBounds) {
    std::mt19937 rng(7);
    for (int32_t id : {kHex, kHexL, kMime64, kUU, kXX}) {
        const TStringFormat& f = *FindStringFormat(id);
        const std::string_view table = f.CharTable();
        for (int i = 0; i < 300; ++i) {
            std::string text(rng() % 200, ' ');
            // One round in three uses arbitrary bytes; the others draw from the format's own
            // table, so the text gets past the skipping of foreign characters and reaches the
            // group and line logic.
            for (char& c : text) c = i % 3 == 0 ? static_cast<char>(rng()) : table[rng() % table.size()];
            try {
                // The extra 3 covers a started last group. A single Base64 character gives 0 from
                // the division yet decodes to one byte.
                EXPECT_LE(f.ToStr(text).size(), text.size() * 3 / 4 + 3);
            } catch (const EStringFormat&) {
                // a UU length digit above 45
            }
        }
    }
}

} // namespace string_formats_test
} // namespace brimlow

/*
 * Checks that an EABSException joins its message and native error code into one text, whether
 * built from plain text or from a format with arguments, and that the code stays readable as a
 * number.
 */
#include "dbengine/storage/ABSExcept.h"

#include <gtest/gtest.h>

using namespace brimlow;

TEST(EABSException, MessageFormsOfBothConstructors) {
    struct Case { const char* rule; EABSException e; const char16_t* text; int32_t code; };
    // Arguments that don't fit leave the format unfilled and add a notice, and the code still
    // follows. Both forms pad the code to five characters: 42 gives 00042, 4242 gives a blank and
    // 4242.
    const Case cases[] = {
        {"plain text, five-digit code", EABSException(30137, "Memory overrun detected"),
         u"Memory overrun detected - Native error: 30137", 30137},
        {"format filled", EABSException(30004, "Memory limit exceeded (Limit = %d bytes)", 1000),
         u"Memory limit exceeded (Limit = 1000 bytes) - Native error: 30004", 30004},
        {"too few arguments", EABSException(30051, "Cannot cast from '%s' to '%s'", "Integer"),
         u"Cannot cast from '%s' to '%s' Arguments are invalid! - Native error: 30051", 30051},
        {"type mismatch", EABSException(30051, "Size %d", "text"),
         u"Size %d Arguments are invalid! - Native error: 30051", 30051},
        {"short code, first form zero-pads", EABSException(42, "x"), u"x - Native error: 00042", 42},
        {"short code, second form blank-pads", EABSException(4242, "y%d", 1), u"y1 - Native error:  4242", 4242},
    };
    for (const auto& c : cases) {
        // The streamed rule names the failing row, and EXPECT lets the later rows still run.
        EXPECT_EQ(c.e.Message(), c.text) << c.rule;
        EXPECT_EQ(c.e.NativeError(), c.code) << c.rule;
    }
}

// EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
TEST(EABSException, WhatIsTheUtf8Message) {
    EABSException e(30286, "Cannot allocate 0 bytes");
    EXPECT_STREQ(e.what(), "Cannot allocate 0 bytes - Native error: 30286");
}

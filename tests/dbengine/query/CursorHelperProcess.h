// A spawned process of the cursor helper program on one book, asked one command a line: it answers
// "open" once the book is open, then one line per command (a number for most of them).
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/core/Files.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"

namespace brimlow::testing {

struct CursorHelperProcess {
    ChildProcess child;

    explicit CursorHelperProcess(const String& file) : child({HelperProgram("CURSOR"), FileSystemName(file)}) {
        EXPECT_EQ(child.ReadLine(), "open");
    }
    std::string Ask(const std::string& command) {
        EXPECT_TRUE(child.WriteLine(command)) << command;
        return child.ReadLine();
    }
    // The answer as a number; an answer that is none fails the test and gives INT32_MIN.
    int32_t Code(const std::string& command) {
        const std::string answer = Ask(command);
        try {
            return std::stoi(answer);
        } catch (const std::exception&) {
            ADD_FAILURE() << command << " answered \"" << answer << "\"";
            return INT32_MIN;
        }
    }
};

} // namespace brimlow::testing

// The engine's exception: a message and a native error code. Every failure the engine detects itself is
// raised as EABSException; its message ends with " - Native error: " and the code, so a user who only
// sees the text can quote the code. Each raise site has a code of its own (10000-10515, 20001-20303,
// 30001-30506).
#pragma once

#include <cstdint>

#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"

namespace brimlow {

class EABSException : public Exception {
public:
    // Message: msg, " - Native error: ", the code with at least five digits, zero-padded ("%.5d").
    EABSException(int32_t nativeErrorCode, StringView msg);
    EABSException(int32_t nativeErrorCode, const char* msg);

    // Message: fmt formatted with args, " - Native error: ", the code padded with blanks to five
    // characters ("%5d"). If formatting fails (too few arguments, a type mismatch) the text is fmt
    // followed by " Arguments are invalid!"; the constructor itself never fails because of the format.
    template <typename... Args>
    EABSException(int32_t nativeErrorCode, StringView fmt, const Args&... args)
        : EABSException(nativeErrorCode, fmt, std::initializer_list<FormatArg>{FormatArg(args)...}) {}
    template <typename... Args>
    EABSException(int32_t nativeErrorCode, const char* fmt, const Args&... args)
        : EABSException(nativeErrorCode, StringView(Utf8ToUtf16(fmt)), std::initializer_list<FormatArg>{FormatArg(args)...}) {}

    int32_t NativeError() const noexcept { return FNativeError; }

private:
    EABSException(int32_t nativeErrorCode, StringView fmt, std::initializer_list<FormatArg> args);
    int32_t FNativeError;
};

// Raises EABSException: shorthand for the raise sites.
template <typename... Args>
[[noreturn]] void RaiseABSError(int32_t code, const char* fmt, const Args&... args) {
    if constexpr (sizeof...(Args) == 0)
        throw EABSException(code, fmt);
    else
        throw EABSException(code, fmt, args...);
}

// The damaged-file error: the file's own structures contradict each other where a read or a write
// would rely on them (a free-space map that offers a live page, an index entry that names another
// record, a file shorter than its pages). Nothing is written; the file needs repair.
inline constexpr int32_t kDamagedFileError = 20331;

// The message of any exception, for wrapping foreign failures ("GetMem error: %s").
String ExceptionMessage(const std::exception& e);

} // namespace brimlow

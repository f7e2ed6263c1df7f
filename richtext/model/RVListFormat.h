// The formatter of list-level format strings. A format string comes from stored documents, so it is
// never handed to a general formatter: this one understands only
//   %s     the next argument (the one after the argument used last; the first at the start)
//   %n:s   argument n (decimal), after which %s continues with n + 1
//   %%     a percent sign
// (s in either case). Anything else - another type, a width, a flag, an argument that is not supplied,
// a "%" at the end - makes the whole result empty, as does a result longer than kRVMaxMarkerText.
#pragma once

#include <functional>

#include "platform/core/String.h"

namespace brimlow {

inline constexpr size_t kRVMaxMarkerText = 65536;

// arg(i) gives argument i for 0 <= i < argCount.
String RVFormatListString(StringView format, int64_t argCount, const std::function<String(int64_t)>& arg);

} // namespace brimlow

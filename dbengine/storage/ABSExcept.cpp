/*
 * Builds the message text of engine exceptions, error code included, and gets the text of any
 * exception back as UTF-16.
 */
#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

namespace {
const char16_t kNativeErrorSuffix[] = u" - Native error: ";
}

EABSException::EABSException(int32_t code, StringView msg)
    : Exception(String(msg) + kNativeErrorSuffix + Format(u"%.5d", code)), FNativeError(code) {}

EABSException::EABSException(int32_t code, const char* msg) : EABSException(code, StringView(Utf8ToUtf16(msg))) {}

EABSException::EABSException(int32_t code, StringView fmt, std::initializer_list<FormatArg> args)
    : Exception(String()), FNativeError(code) {
    // Formatting happens here, not in the initializer list, so that a bad format can be caught;
    // SetMessage then replaces the empty base message.
    String text;
    try {
        text = FormatV(fmt, std::span<const FormatArg>(args.begin(), args.size()));
    } catch (const std::exception&) {
        text = String(fmt) + u" Arguments are invalid!";
    }
    SetMessage(text + kNativeErrorSuffix + Format(u"%5d", code));
}

String ExceptionMessage(const std::exception& e) {
    // Exception holds its text as UTF-16 already; only foreign exceptions need what() converted.
    if (const auto* ex = dynamic_cast<const Exception*>(&e)) return ex->Message();
    return Utf8ToUtf16(e.what());
}

} // namespace brimlow

#include "app/FailureText.h"

#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/Component.h"
#include "platform/gui/Dialogs.h"

namespace brimlow {

bool IsProgramText(StringView text) {
    for (char16_t c : text) {
        if (c >= u'\u0400' && c <= u'\u04FF') return true;
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return false;
    }
    return false;
}

namespace {

// What kind of failure a system message stands for, by its exception's class.
String KindOfFailure(const std::exception& e) {
    if (dynamic_cast<const EFCreateError*>(&e)) return u"Файл не удаётся создать.";
    if (dynamic_cast<const EFOpenError*>(&e)) return u"Файл не удаётся открыть.";
    if (dynamic_cast<const EReadError*>(&e)) return u"Файл не удаётся прочитать.";
    if (dynamic_cast<const EWriteError*>(&e)) return u"Файл не удаётся записать.";
    if (dynamic_cast<const EOutOfMemory*>(&e) || dynamic_cast<const std::bad_alloc*>(&e))
        return u"Не хватает памяти.";
    if (dynamic_cast<const EABSException*>(&e) || dynamic_cast<const EDatabaseError*>(&e))
        return u"Ошибка при работе с файлом книги: файл повреждён, занят другой программой или недоступен.";
    return u"Непредвиденная ошибка.";
}

} // namespace

TFailureText DescribeFailure(const std::exception& e) {
    const auto* own = dynamic_cast<const Exception*>(&e);
    const String message = own ? own->Message() : Utf8ToUtf16(e.what());
    if (IsProgramText(message)) return {message, String()};
    return {KindOfFailure(e), message};
}

void ShowFailure(const String& what, const std::exception& e) {
    const TFailureText failure = DescribeFailure(e);
    ShowErrorDetails(what.empty() ? failure.Reason : what + u"\r" + failure.Reason, failure.Details);
}

} // namespace brimlow

/*
 * Turns an exception into a Russian reason, the original message as details, and a kind, and shows
 * the result. A message already in the program's language is used as it stands; others are sorted
 * by exception class, engine error number and the system error code found in the message. The
 * tests run from the specific to the general, because one exception can satisfy several of them,
 * and the first match wins.
 */
#include "app/FailureText.h"

#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/dataset/Component.h"
#include "platform/gui/Dialogs.h"

namespace brimlow {

// The first basic Latin or Cyrillic letter decides: "12: Файл a.txt" is the program's, "File
// книга" is not. Digits and signs are skipped, and a text without such letters, the empty one
// included, gives false.
bool IsProgramText(StringView text) {
    for (char16_t c : text) {
        if (c >= u'\u0400' && c <= u'\u04FF') return true;
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return false;
    }
    return false;
}

namespace {

// Engine errors that say another open of the book keeps this one out: a writer refused by another
// program's open, the file header's lock held past every retry (an open, a commit, a write-back).
bool IsHeldByAnotherProgram(int32_t nativeError) {
    return nativeError == TABSDiskPageManager::kHeldByAnotherProgramError || nativeError == 20230 ||
           nativeError == 20213;
}

// Engine errors that refuse a change because the book is open only to read: a write through the
// file, a transaction.
bool IsReadOnlyRefusal(int32_t nativeError) { return nativeError == kABSReadOnlyWriteError || nativeError == 20332; }

// Engine errors of the file layer, by what was being done.
enum class TFileStep : uint8_t { fsCreate, fsOpen, fsRead, fsWrite, fsOther };

// The platform's exception classes name the step directly; an engine exception is sorted by its
// number, and an unlisted number gives fsOther.
TFileStep StepOf(const std::exception& e) {
    if (dynamic_cast<const EFCreateError*>(&e)) return TFileStep::fsCreate;
    if (dynamic_cast<const EFOpenError*>(&e)) return TFileStep::fsOpen;
    if (dynamic_cast<const EReadError*>(&e)) return TFileStep::fsRead;
    if (dynamic_cast<const EWriteError*>(&e)) return TFileStep::fsWrite;
    if (const auto* engine = dynamic_cast<const EABSException*>(&e)) {
        switch (engine->NativeError()) {
        case 30361: case 30374: case 20344: return TFileStep::fsCreate; // a file, a new file beside the book
        case 30364: return TFileStep::fsOpen;
        case 30370: case 30379: case 20343: return TFileStep::fsWrite; // truncation, flush, the backup copy
        default: break;
        }
    }
    return TFileStep::fsOther;
}

TFailureText Classify(const std::exception& e, const String& message) {
    const auto* engine = dynamic_cast<const EABSException*>(&e);
    const int systemError = SystemErrorCodeIn(message);
    // Comes before the general system error branch, which would otherwise report a sharing
    // violation as an ordinary file error.
    if ((engine && IsHeldByAnotherProgram(engine->NativeError())) || systemError == kErrSharingViolation)
        return {u"Книга открыта другой программой.", message, TFailureKind::fkHeldByAnotherProgram};
    // Must stay ahead of the database test near the end, which would call a refused write such as
    // 20332 damaged data.
    if ((engine && IsReadOnlyRefusal(engine->NativeError())) || dynamic_cast<const EDataSetReadOnly*>(&e))
        return {u"Книга открыта только для чтения: изменения в неё не записываются.", message, TFailureKind::fkReadOnly};
    // With a system code known, the text joins the step and the system's reason: an EFOpenError
    // gives "Файл не удаётся открыть: ", the reason and a full stop.
    if (systemError > 0) {
        const String reason = RussianSystemErrorMessage(systemError);
        String text;
        switch (StepOf(e)) {
        case TFileStep::fsCreate: text = u"Файл не удаётся создать: "; break;
        case TFileStep::fsOpen: text = u"Файл не удаётся открыть: "; break;
        case TFileStep::fsRead: text = u"Файл не удаётся прочитать: "; break;
        case TFileStep::fsWrite: text = u"Файл не удаётся записать: "; break;
        case TFileStep::fsOther: text = u"Ошибка при работе с файлом: "; break;
        }
        return {text + reason + u".", message, TFailureKind::fkSystem};
    }
    // Covers both the platform's own exception and the one thrown by the standard operator new.
    if (dynamic_cast<const EOutOfMemory*>(&e) || dynamic_cast<const std::bad_alloc*>(&e))
        return {u"Не хватает памяти.", message, TFailureKind::fkOther};
    // No system code was found, so the step alone is named. Engine error 30364 ends here as a
    // failed open; after the next test it would count as damage.
    switch (StepOf(e)) {
    case TFileStep::fsCreate: return {u"Файл не удаётся создать.", message, TFailureKind::fkSystem};
    case TFileStep::fsOpen: return {u"Файл не удаётся открыть.", message, TFailureKind::fkSystem};
    case TFileStep::fsRead: return {u"Файл не удаётся прочитать.", message, TFailureKind::fkSystem};
    case TFileStep::fsWrite: return {u"Файл не удаётся записать.", message, TFailureKind::fkSystem};
    case TFileStep::fsOther: break;
    }
    // Takes the engine and database errors that no earlier test claimed.
    if (engine || dynamic_cast<const EDatabaseError*>(&e))
        return {u"Данные книги повреждены: программа не смогла их прочитать или записать.", message,
                TFailureKind::fkDamaged};
    return {u"Непредвиденная ошибка.", message, TFailureKind::fkOther};
}

} // namespace

TFailureText DescribeFailure(const std::exception& e) {
    const auto* own = dynamic_cast<const Exception*>(&e);
    // Exceptions from outside the platform carry bytes, which are read as UTF-8.
    const String message = own ? own->Message() : Utf8ToUtf16(e.what());
    // Details stay empty because the reason already is the whole message.
    if (IsProgramText(message)) return {message, String(), TFailureKind::fkProgram};
    return Classify(e, message);
}

void ShowFailure(const String& what, const std::exception& e) {
    // A cancelled operation is not reported as a failure.
    if (dynamic_cast<const EOperationCancelled*>(&e)) return;
    const TFailureText failure = DescribeFailure(e);
    // An empty what leaves the reason to stand alone, without a leading line break.
    ShowErrorDetails(what.empty() ? failure.Reason : what + u"\r" + failure.Reason, failure.Details);
}

} // namespace brimlow

// What a statement raised, for the engine's tests: the native code of an engine error, or the message
// of any of the system's exceptions.
#pragma once

#include "dbengine/storage/ABSExcept.h"

namespace brimlow::testing {

// Runs the statement and answers the native error code it raised (0 when it did not raise).
template <typename F>
int32_t NativeErrorOf(F&& f) {
    try {
        f();
    } catch (const EABSException& e) {
        return e.NativeError();
    }
    return 0;
}

// Runs the statement and answers the message of the exception it raised ("(no error)" when none).
template <typename F>
String ErrorTextOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no error)";
}

} // namespace brimlow::testing

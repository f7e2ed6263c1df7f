// The exception family of the whole system. Every exception the subsystems raise (engine errors,
// document-interface errors, the platform's conversion, stream and list errors) derives from Exception.
#pragma once

#include <exception>
#include <string>

namespace brimlow {

using String = std::u16string;

// Base of every exception of the system. Carries a UTF-16 message; what() returns it as UTF-8.
class Exception : public std::exception {
public:
    explicit Exception(String message);
    explicit Exception(const char* utf8Message);
    ~Exception() override = default;

    const String& Message() const noexcept { return FMessage; }
    void SetMessage(String message);
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    String FMessage;
    std::string FUtf8;
};

// A value could not be converted (text to number, mismatched format argument, ...).
class EConvertError : public Exception { public: using Exception::Exception; };

// A stream operation failed; EReadError/EWriteError for short transfers, EFCreateError/EFOpenError for files.
class EStreamError : public Exception { public: using Exception::Exception; };
class EReadError : public EStreamError { public: using EStreamError::EStreamError; };
class EWriteError : public EStreamError { public: using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { public: using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { public: using EStreamError::EStreamError; };

// An index outside a list's bounds.
class EListError : public Exception { public: using Exception::Exception; };

// An allocation the system refused to make (too large, or the allocator failed).
class EOutOfMemory : public Exception { public: using Exception::Exception; };

// An operation that is not valid in the object's current state.
class EInvalidOperation : public Exception { public: using Exception::Exception; };

// Integer arithmetic that has no result: EDivByZero "Division by zero", EIntOverflow "Integer overflow".
class EIntError : public Exception { public: using Exception::Exception; };
class EDivByZero : public EIntError { public: EDivByZero() : EIntError("Division by zero") {} };
class EIntOverflow : public EIntError { public: EIntOverflow() : EIntError("Integer overflow") {} };
// Floating-point arithmetic that has no result: EZeroDivide "Floating point division by zero",
// EInvalidOp "Invalid floating point operation", EOverflow "Floating point overflow".
class EMathError : public Exception { public: using Exception::Exception; };
class EZeroDivide : public EMathError { public: EZeroDivide() : EMathError("Floating point division by zero") {} };
class EInvalidOp : public EMathError { public: EInvalidOp() : EMathError("Invalid floating point operation") {} };
class EOverflow : public EMathError { public: EOverflow() : EMathError("Floating point overflow") {} };

// Raises EListError "List index out of bounds (%d)" for an index outside 0..count-1.
[[noreturn]] void RaiseListIndexError(long long index);
inline void CheckListIndex(long long index, long long count) {
    if (index < 0 || index >= count) RaiseListIndexError(index);
}

} // namespace brimlow

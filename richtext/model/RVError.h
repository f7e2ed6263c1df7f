// The exception of the document interface and its fixed messages. Misuse of a document (a bad item
// index, a question asked of the wrong kind of item, odd-length Unicode text, bad checkpoint data) raises
// ERaveDoveError with one of these English texts, word for word.
#pragma once

#include "platform/core/Exceptions.h"

namespace brimlow {

class ERaveDoveError : public Exception { public: using Exception::Exception; };

inline constexpr const char* errRVItemRangeError = "Item index is out of bounds";
inline constexpr const char* errRVTypesMismatch = "Can't get or set this kind of information for this item";
inline constexpr const char* errRVUnicode = "Can't perform Unicode operation";
inline constexpr const char* errRVTagsTypesMismatch = "Can't assign RaveDove to RaveDove - tags types mismatch";
inline constexpr const char* errRVNil = "Parameter can't be NIL";
inline constexpr const char* errRVInvalidCP = "Invalid checkpoint data";
inline constexpr const char* errRVCPByIndex = "Invalid checkpoint index - %d";
inline constexpr const char* errRVCPExists = "Checkpoint already exists";
inline constexpr const char* errRVCompare = "Error when comparing positions in the document";
inline constexpr const char* errRVNotSupportedForItemData = "This method is not supported for TRVItemFormattedData";
inline constexpr const char* errRVTableIndex = "Invalid row or column index";
inline constexpr const char* errRVTableMerge = "Parameters for cell merging are not correct";
inline constexpr const char* errRVInternal = "Internal error";
inline constexpr const char* errRVError = "RaveDove Error";
inline constexpr const char* errRVItemReg2 = "Can't register RaveDove item type - this StyleNo is already registered";

[[noreturn]] void RaiseRVError(const char* message);

} // namespace brimlow

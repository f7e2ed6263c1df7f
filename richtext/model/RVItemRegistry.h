// Item kinds by style number. Text (0 and above) is made from DefaultTextItemClass; the eight built-in
// kinds (-1, -3, -4, -5, -6, -10, -11, -12) from the built-in table, never from the registry; any other
// negative number from the registry of kinds (tables, notes, labels, sequence fields) filled at start-up.
// The tables are filled on the main thread before any document exists and only read afterwards.
#pragma once

#include <memory>

#include "richtext/model/RVItem.h"

namespace brimlow {

// The class made for text items; initially TRVTextItemInfo.
const TRVItemClass& DefaultTextItemClass();
void SetDefaultTextItemClass(const TRVItemClass& itemClass);

// Sets the class of a built-in kind. Requires: styleNo is one of the eight built-in numbers (else
// EInvalidOperation).
void SetBuiltInItemClass(int styleNo, const TRVItemClass& itemClass);

// Registers a kind. Raises ERaveDoveError "Can't register RaveDove item type - this StyleNo is already
// registered" for styleNo >= -9 and for a number registered with another class; the same class again
// changes nothing.
void RegisterItemType(int styleNo, const TRVItemClass& itemClass);
// The registered class of a style number, or none.
const TRVItemClass* FindRegisteredItemType(int styleNo);
int RegisteredItemTypeCount();

// The start-up registrations of the item kinds that are not built in, in their order: the table (-60).
// Safe to call more than once.
void RegisterRVItemTypes();

// A new item of the kind, with StyleNo set; none for a negative number that is neither built in nor
// registered.
std::unique_ptr<TCustomRVItemInfo> CreateItemByStyleNo(int styleNo, TRVItemHost* rvData);
// A copy made through the source's class: StyleNo, Assign, the tag duplicated and, when copyCheckpoint,
// a copy of the checkpoint (not chained anywhere).
std::unique_ptr<TCustomRVItemInfo> DuplicateItem(const TCustomRVItemInfo& source, TRVItemHost* rvData,
                                                 bool copyCheckpoint);

} // namespace brimlow

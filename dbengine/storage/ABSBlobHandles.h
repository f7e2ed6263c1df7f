// The BLOB slot of a memory record and the table of in-memory BLOB objects its handle refers to.
//
// BLOB slot (10 bytes in a memory record, the first 6 of them in a disk record):
//   offset  size  content
//   0       6     the stored BLOB reference of the table's storage
//   6       4     UInt32 handle into the table's TABSBlobHandleTable (a cached or modified value);
//                 0 = none. Never written to disk: converting to the disk form drops it, converting
//                 from the disk form sets it to 0.
// Handle: bits 0-19 the slot number + 1, bits 20-31 the slot's generation (1 .. 4095). Removing an
// object advances its slot's generation, so a stale handle finds nothing; a slot whose generation is
// used up is retired, never reused, so no stale handle can ever match a later object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Endian.h"

namespace brimlow {

constexpr int32_t kABSBlobReferenceSize = 6;
constexpr int32_t kABSBlobHandleOffset = 6;

inline uint32_t ABSGetBlobHandle(const uint8_t* blobSlot) { return LoadLE<uint32_t>(blobSlot + kABSBlobHandleOffset); }
inline void ABSSetBlobHandle(uint8_t* blobSlot, uint32_t handle) {
    StoreLE<uint32_t>(blobSlot + kABSBlobHandleOffset, handle);
}

// Owns the BLOB objects of one table's memory records.
template <typename T>
class TABSBlobHandleTable {
public:
    static constexpr uint32_t kIndexBits = 20;
    static constexpr uint32_t kMaxSlots = (1u << kIndexBits) - 1;
    static constexpr uint32_t kMaxGeneration = (1u << (32 - kIndexBits)) - 1;

    // Takes object over and returns its handle (never 0). Raises 20302 "Too many BLOB values in memory"
    // when every slot is in use or retired.
    uint32_t Add(std::unique_ptr<T> object) {
        uint32_t index;
        if (!FFree.empty()) {
            index = FFree.back();
            FFree.pop_back();
        } else {
            if (FSlots.size() >= kMaxSlots) RaiseABSError(20302, "Too many BLOB values in memory");
            index = static_cast<uint32_t>(FSlots.size());
            FSlots.push_back(Slot{});
        }
        FSlots[index].Object = std::move(object);
        ++FCount;
        return Handle(index);
    }
    // The object of handle; nullptr for 0, a stale or an unknown handle.
    T* Get(uint32_t handle) const {
        const Slot* s = Find(handle);
        return s ? s->Object.get() : nullptr;
    }
    // Takes the object of handle out of the table (nullptr when there is none); the handle goes stale.
    std::unique_ptr<T> Remove(uint32_t handle) {
        Slot* s = const_cast<Slot*>(Find(handle));
        if (!s) return nullptr;
        std::unique_ptr<T> object = std::move(s->Object);
        --FCount;
        if (s->Generation < kMaxGeneration) {
            ++s->Generation;
            FFree.push_back(static_cast<uint32_t>(s - FSlots.data()));
        } else {
            s->Generation = 0; // retired
        }
        return object;
    }
    int32_t Count() const { return FCount; }

private:
    struct Slot {
        std::unique_ptr<T> Object;
        uint32_t Generation = 1; // 0: retired
    };
    uint32_t Handle(uint32_t index) const { return (FSlots[index].Generation << kIndexBits) | (index + 1); }
    const Slot* Find(uint32_t handle) const {
        const uint32_t number = handle & kMaxSlots;
        if (number == 0 || number > FSlots.size()) return nullptr;
        const Slot& s = FSlots[number - 1];
        if (!s.Object || s.Generation != (handle >> kIndexBits)) return nullptr;
        return &s;
    }
    std::vector<Slot> FSlots;
    std::vector<uint32_t> FFree;
    int32_t FCount = 0;
};

} // namespace brimlow

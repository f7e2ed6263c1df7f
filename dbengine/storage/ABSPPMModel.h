// The PPM coder's working parts: the model memory with its sub-allocator, and the coding of one
// stream with the context model (prediction by partial matching with information inheritance,
// secondary escape estimation and binary contexts) over a carry-less range coder. Internal to
// ABSPPM.cpp.
//
// Model memory: one block of the engine memory manager, addressed by 32-bit offsets from its start
// (offset 0 is never handed out, so 0 means "none"):
//   [kUnitSize, UnitsStart)            text area: the symbols coded so far, growing upwards from Text;
//                                      a state's successor that points here (<= Text) is a context
//                                      not yet built, named by where its continuation lies in the text
//   [UnitsStart, HeapEnd)              units of 12 bytes: contexts (one unit each, taken from the top)
//                                      and state arrays (two 6-byte states per unit, from the bottom);
//                                      UnitsStart moves down into the text area when units run out
// Free blocks are kept in 38 lists by size (1, 2, 3, 4, 6, 8, ..., 128 units); when a request finds
// no block, adjacent free blocks are joined first. Nothing in the model memory is ever stored.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/storage/ABSMemory.h"

namespace brimlow::ppm {

constexpr uint32_t kUnitSize = 12;
constexpr int kIndexCount = 38;

class TPPMSubAllocator {
public:
    TPPMSubAllocator() = default;
    TPPMSubAllocator(const TPPMSubAllocator&) = delete;
    TPPMSubAllocator& operator=(const TPPMSubAllocator&) = delete;

    // Takes `size` bytes of model memory from the engine memory manager (raises its error when it
    // refuses) and empties it. Requires: 1 MB <= size <= 256 MB, not started yet.
    void Start(uint32_t size);
    // Everything free again: the text area empty, no units in use.
    void Restart();

    uint8_t* Base() const { return FBase; }
    // The allocations answer 0 when the memory is full; joining free blocks first may raise the memory
    // manager's error (its map of the free blocks is taken then).
    // A unit for a context.
    uint32_t AllocContext();
    // A block of at least nu units (1 <= nu <= 128).
    uint32_t AllocUnits(uint32_t nu);
    // The block of oldNU units grown by one unit, maybe moved (the old one is then freed); 0 keeps the
    // old block. Requires: oldNU <= 127.
    uint32_t ExpandUnits(uint32_t at, uint32_t oldNU);
    // The block of oldNU units cut to newNU, maybe moved.
    uint32_t ShrinkUnits(uint32_t at, uint32_t oldNU, uint32_t newNU);
    void FreeUnits(uint32_t at, uint32_t nu);

    // The next free byte of the text area, and the start of the units (Text < UnitsStart).
    uint32_t Text = 0;
    uint32_t UnitsStart = 0;

private:
    uint32_t AllocUnitsRare(int index);
    void InsertNode(uint32_t at, int index);
    uint32_t RemoveNode(int index);
    void SplitBlock(uint32_t at, int oldIndex, int newIndex);
    void GlueFreeBlocks();

    ABSMemPtr FMemory;
    // One bit per unit, set only while GlueFreeBlocks runs: the first unit of each free block. Taken
    // from the engine memory manager at the first glue (which raises when it refuses).
    ABSMemPtr FFreeMap;
    uint8_t* FBase = nullptr;
    uint32_t FHeapEnd = 0;
    uint32_t FUnitPhase = 0; // every unit's offset is this modulo kUnitSize
    uint32_t FLoUnit = 0, FHiUnit = 0;
    uint32_t FGlueCount = 0;
    uint32_t FFreeList[kIndexCount] = {};
};

// Codes inSize bytes and then the end-of-data symbol into out, at most outCapacity bytes, with a
// model of the given maximum order (1-16) in `memory`. Returns the bytes written (the range coder's
// final four included), or -1 when they would not fit or the coder fails. Requires: memory started.
int64_t PPMEncodeStream(TPPMSubAllocator& memory, int maxOrder, const uint8_t* in, int64_t inSize, uint8_t* out,
                        int64_t outCapacity);

// Decodes a stream that PPMEncodeStream wrote, a piece at a time.
class TPPMStreamDecoder {
public:
    // Reads the range coder's first bytes. Requires: memory started; in holds inSize bytes and
    // outlives the decoder.
    TPPMStreamDecoder(TPPMSubAllocator& memory, int maxOrder, const uint8_t* in, int64_t inSize);
    ~TPPMStreamDecoder();
    TPPMStreamDecoder(const TPPMStreamDecoder&) = delete;
    TPPMStreamDecoder& operator=(const TPPMStreamDecoder&) = delete;

    // Decodes up to room (>= 1) bytes into out and returns how many; stops early after the
    // end-of-data symbol (Ended). -1 for input that is not such a stream: a count outside the
    // coder's range, a need for bytes past the input's end, or input left over after the end.
    int64_t Decode(uint8_t* out, int64_t room);
    bool Ended() const { return FEnded; }

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    bool FEnded = false;
};

} // namespace brimlow::ppm

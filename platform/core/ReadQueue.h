// Many positional reads of one file handed to the system in one call: a walk that needs pages far apart
// in a file (a table's record pages between its BLOB pages) pays one system call per batch instead of
// one per page. On Linux through a submission ring per thread (io_uring), made once the thread has read
// a thousand times through the queue; before that, where the system refuses a ring, or batching is
// switched off, every read is made on its own, with the same results.
#pragma once

#include <cstdint>
#include <span>

namespace brimlow {

// One read: BlockCount blocks of BlockSize bytes from Offset on, into the blocks' own buffers. Got
// receives the bytes read (fewer at the end of the file), or -1 when the read failed.
struct TReadRequest {
    int64_t Offset = 0;
    uint8_t* const* Blocks = nullptr;
    int32_t BlockCount = 0;
    int32_t BlockSize = 0;
    int64_t Got = 0;
};

// Makes every request on the descriptor. Returns 0, or the errno of the first read that failed (its
// Got and those of the requests not made are -1). Requires: each request's blocks are valid buffers of
// BlockSize bytes, BlockCount >= 1, BlockSize >= 1, Offset >= 0.
int ReadQueueRun(int fd, std::span<TReadRequest> requests);

// Whether ReadQueueRun may batch (process-wide, default on): off, every read is a call of its own.
void SetReadQueueBatching(bool enabled);
// Whether the calling thread's last ReadQueueRun batched its reads (for tests and benchmarks).
bool ReadQueueBatched();

// The call that hands entries to the ring and waits for results (the system's io_uring_enter with
// events asked for): -1 with errno set on failure, else the entries taken. Tests put in one that fails
// or is interrupted; nullptr restores the system's (process-wide).
using TReadRingEnter = int (*)(int ringFd, unsigned toSubmit, unsigned minComplete);
void SetReadRingEnter(TReadRingEnter enter);
// The system's call, for a replacement that passes some calls on.
int ReadRingEnterSystem(int ringFd, unsigned toSubmit, unsigned minComplete);

} // namespace brimlow

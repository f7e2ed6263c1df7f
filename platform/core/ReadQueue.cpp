#include "platform/core/ReadQueue.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include <pthread.h>
#include <time.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__linux__) && __has_include(<linux/io_uring.h>)
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#define BRIMLOW_READ_RING 1
#endif

namespace brimlow {

namespace {

std::atomic<bool> gBatching{true};
thread_local bool tLastBatched = false;

// Reads the request's bytes from byte `from` of it on, one vectored call after another (the parts
// within every system's limit), going on after short reads and interruptions. The bytes read from
// `from` on, or -1 with errno set.
int64_t ReadRequestFrom(int fd, const TReadRequest& r, int64_t from) {
    constexpr int kParts = 64;
    const int64_t total = int64_t(r.BlockCount) * r.BlockSize;
    int64_t done = from;
    while (done < total) {
        iovec parts[kParts];
        int n = 0;
        for (int64_t at = done; at < total && n < kParts; ++n) {
            const int64_t block = at / r.BlockSize, within = at % r.BlockSize;
            parts[n].iov_base = r.Blocks[block] + within;
            parts[n].iov_len = static_cast<size_t>(r.BlockSize - within);
            at += r.BlockSize - within;
        }
        const ssize_t got = ::preadv(fd, parts, n, static_cast<off_t>(r.Offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break; // end of file
        done += got;
    }
    return done - from;
}

// After a request failed with errno set: the requests from `next` on are not made. The error.
int FailFrom(std::span<TReadRequest> requests, size_t next) {
    const int err = errno != 0 ? errno : EIO;
    for (size_t k = next; k < requests.size(); ++k) requests[k].Got = -1;
    return err;
}

// Every request on its own; 0 or the errno of the first that failed (the later ones are not made).
int ReadEachOnItsOwn(int fd, std::span<TReadRequest> requests) {
    for (size_t i = 0; i < requests.size(); ++i) {
        requests[i].Got = ReadRequestFrom(fd, requests[i], 0);
        if (requests[i].Got < 0) return FailFrom(requests, i + 1);
    }
    return 0;
}

#ifdef BRIMLOW_READ_RING

// Moves in a forked child: a ring made before the fork is the parent's (its memory is shared with it)
// and is never used by the child.
std::atomic<uint64_t> gForkGeneration{0};

int RingSetup(unsigned entries, io_uring_params* p) {
    return static_cast<int>(::syscall(__NR_io_uring_setup, entries, p));
}
std::atomic<TReadRingEnter> gRingEnter{nullptr};
int RingEnter(int fd, unsigned toSubmit, unsigned minComplete) {
    const TReadRingEnter enter = gRingEnter.load(std::memory_order_relaxed);
    return enter ? enter(fd, toSubmit, minComplete) : ReadRingEnterSystem(fd, toSubmit, minComplete);
}

// The calling thread's submission ring: its queues mapped from the kernel, each read one entry.
class TReadRing {
public:
    static constexpr unsigned kEntries = 64;
    // A request longer than this many blocks is read on its own (the system's limit of parts).
    static constexpr int32_t kMaxBlocks = 1024;

    ~TReadRing() { Close(); }

    bool Made() const { return FFd >= 0; }

    // Whether the ring can be used on this thread (made on first use; a refusal is remembered).
    bool Ready() {
        // In a forked child the mappings and descriptor are the child's copies of the parent's ring:
        // dropping them leaves the parent's ring alone.
        if (FFd >= 0 && FGeneration != gForkGeneration.load(std::memory_order_relaxed)) Close();
        if (FFd >= 0) return true;
        if (FRefused) return false;
        static std::once_flag forkHandler;
        std::call_once(forkHandler, [] {
            ::pthread_atfork(nullptr, nullptr, [] { gForkGeneration.fetch_add(1, std::memory_order_relaxed); });
        });
        FRefused = !Open();
        return !FRefused;
    }

    // Makes the requests (at most kEntries, each at most kMaxBlocks blocks); false when the ring broke
    // (the requests without a result are then made on their own by the caller: Got stays INT64_MIN).
    bool Run(int fd, std::span<TReadRequest> requests) {
        size_t parts = 0;
        for (const TReadRequest& r : requests) parts += size_t(r.BlockCount);
        FParts.resize(parts);
        unsigned tail = *FSqTail;
        size_t part = 0;
        for (size_t i = 0; i < requests.size(); ++i) {
            TReadRequest& r = requests[i];
            r.Got = INT64_MIN;
            iovec* iov = FParts.data() + part;
            for (int32_t b = 0; b < r.BlockCount; ++b) iov[b] = {r.Blocks[b], size_t(r.BlockSize)};
            part += size_t(r.BlockCount);
            const unsigned index = tail & *FSqMask;
            io_uring_sqe& e = FSqes[index];
            std::memset(&e, 0, sizeof e);
            e.opcode = IORING_OP_READV;
            e.fd = fd;
            e.addr = reinterpret_cast<uint64_t>(iov);
            e.len = unsigned(r.BlockCount);
            e.off = uint64_t(r.Offset);
            e.user_data = i;
            FSqArray[index] = index;
            ++tail;
        }
        __atomic_store_n(FSqTail, tail, __ATOMIC_RELEASE);
        const auto n = unsigned(requests.size());
        const unsigned start = tail - n;
        unsigned reaped = 0;
        const auto reap = [&] {
            unsigned head = *FCqHead;
            const unsigned ready = __atomic_load_n(FCqTail, __ATOMIC_ACQUIRE);
            for (; head != ready; ++head, ++reaped) {
                const io_uring_cqe& c = FCqes[head & *FCqMask];
                if (c.user_data < requests.size()) requests[c.user_data].Got = c.res;
            }
            __atomic_store_n(FCqHead, head, __ATOMIC_RELEASE);
        };
        bool broken = false;
        while (reaped < n) {
            const unsigned toSubmit = tail - __atomic_load_n(FSqHead, __ATOMIC_ACQUIRE);
            if (RingEnter(FFd, toSubmit, n - reaped) < 0 && !Transient(errno)) {
                // Entries the kernel did not take are taken back (their requests are read on their
                // own by the caller); those it took write into the caller's buffers, so every one of
                // them is waited for before the ring is given up and the buffers are used again.
                const unsigned taken = __atomic_load_n(FSqHead, __ATOMIC_ACQUIRE);
                __atomic_store_n(FSqTail, taken, __ATOMIC_RELEASE);
                reap();
                while (reaped < taken - start) {
                    if (RingEnter(FFd, 0, taken - start - reaped) < 0 && !Transient(errno)) {
                        // The ring no longer waits: its completion queue, mapped here, is watched
                        // instead (each pause lets the kernel post what it finished).
                        const timespec pause{0, 100'000};
                        ::nanosleep(&pause, nullptr);
                    }
                    reap();
                }
                broken = true;
                break;
            }
            reap();
        }
        if (broken) {
            Close();
            FRefused = true;
        }
        return !broken;
    }

private:
    // A failure of a call that is only repeated: a signal arrived, or the kernel was short of room.
    static bool Transient(int err) { return err == EINTR || err == EAGAIN || err == EBUSY; }

    bool Open() {
        io_uring_params p{};
        const int fd = RingSetup(kEntries, &p);
        if (fd < 0) return false;
        FFd = fd;
        FGeneration = gForkGeneration.load(std::memory_order_relaxed);
        FSqLen = p.sq_off.array + p.sq_entries * sizeof(unsigned);
        FCqLen = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
        FSqesLen = p.sq_entries * sizeof(io_uring_sqe);
        FSq = ::mmap(nullptr, FSqLen, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
        FCq = ::mmap(nullptr, FCqLen, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_CQ_RING);
        void* sqes = ::mmap(nullptr, FSqesLen, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES);
        FSqes = sqes == MAP_FAILED ? nullptr : static_cast<io_uring_sqe*>(sqes);
        if (FSq == MAP_FAILED || FCq == MAP_FAILED || FSqes == nullptr || p.sq_entries < kEntries ||
            p.cq_entries < kEntries) {
            Close();
            return false;
        }
        auto* sq = static_cast<uint8_t*>(FSq);
        auto* cq = static_cast<uint8_t*>(FCq);
        FSqHead = reinterpret_cast<unsigned*>(sq + p.sq_off.head);
        FSqTail = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
        FSqMask = reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
        FSqArray = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
        FCqHead = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
        FCqTail = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
        FCqMask = reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
        FCqes = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
        return true;
    }

    void Close() {
        if (FSqes != nullptr) ::munmap(FSqes, FSqesLen);
        if (FCq != MAP_FAILED && FCq != nullptr) ::munmap(FCq, FCqLen);
        if (FSq != MAP_FAILED && FSq != nullptr) ::munmap(FSq, FSqLen);
        if (FFd >= 0) ::close(FFd);
        FSqes = nullptr;
        FSq = FCq = nullptr;
        FFd = -1;
    }

    int FFd = -1;
    bool FRefused = false;
    uint64_t FGeneration = 0;
    void* FSq = nullptr;
    void* FCq = nullptr;
    size_t FSqLen = 0, FCqLen = 0, FSqesLen = 0;
    io_uring_sqe* FSqes = nullptr;
    unsigned* FSqHead = nullptr;
    unsigned* FSqTail = nullptr;
    unsigned* FSqMask = nullptr;
    unsigned* FSqArray = nullptr;
    unsigned* FCqHead = nullptr;
    unsigned* FCqTail = nullptr;
    unsigned* FCqMask = nullptr;
    io_uring_cqe* FCqes = nullptr;
    std::vector<iovec> FParts; // the requests' parts, alive until the kernel has read them
};

thread_local TReadRing tRing;
// The first ring of a process costs the system about as much as several hundred reads: a thread makes
// one only once it has read this many times through the queue, so that a process that opens a book and
// runs a query or two pays nothing for it.
constexpr int64_t kReadsBeforeRing = 1024;
thread_local int64_t tReadsWithoutRing = 0;

#endif

} // namespace

void SetReadQueueBatching(bool enabled) { gBatching = enabled; }

void SetReadRingEnter(TReadRingEnter enter) {
#ifdef BRIMLOW_READ_RING
    gRingEnter.store(enter, std::memory_order_relaxed);
#else
    (void)enter;
#endif
}

int ReadRingEnterSystem(int ringFd, unsigned toSubmit, unsigned minComplete) {
#ifdef BRIMLOW_READ_RING
    return static_cast<int>(
        ::syscall(__NR_io_uring_enter, ringFd, toSubmit, minComplete, IORING_ENTER_GETEVENTS, nullptr, 0));
#else
    (void)ringFd, (void)toSubmit, (void)minComplete;
    errno = ENOSYS;
    return -1;
#endif
}
bool ReadQueueBatched() { return tLastBatched; }

int ReadQueueRun(int fd, std::span<TReadRequest> requests) {
    tLastBatched = false;
#ifdef BRIMLOW_READ_RING
    if (requests.size() >= 2 && gBatching.load(std::memory_order_relaxed) &&
        (tRing.Made() || (tReadsWithoutRing += int64_t(requests.size())) > kReadsBeforeRing) && tRing.Ready()) {
        tLastBatched = true;
        for (size_t from = 0; from < requests.size();) {
            // A chunk of requests that fit the ring; a longer one is made on its own.
            size_t to = from;
            while (to < requests.size() && to - from < TReadRing::kEntries &&
                   requests[to].BlockCount <= TReadRing::kMaxBlocks)
                ++to;
            if (to == from) {
                requests[from].Got = ReadRequestFrom(fd, requests[from], 0);
                if (requests[from].Got < 0) return FailFrom(requests, from + 1);
                ++from;
                continue;
            }
            const std::span<TReadRequest> chunk = requests.subspan(from, to - from);
            if (!tRing.Ready() || !tRing.Run(fd, chunk))
                for (TReadRequest& r : chunk)
                    if (r.Got == INT64_MIN) r.Got = -EAGAIN; // not read by the ring: read below
            // Each result finished here: a short read is continued (it may end at the end of the
            // file), a read the ring could not make is made again on its own.
            for (size_t i = 0; i < chunk.size(); ++i) {
                TReadRequest& r = chunk[i];
                const int64_t total = int64_t(r.BlockCount) * r.BlockSize;
                if (r.Got == -EAGAIN || r.Got == -EINTR) r.Got = ReadRequestFrom(fd, r, 0);
                else if (r.Got >= 0 && r.Got < total) {
                    const int64_t more = ReadRequestFrom(fd, r, r.Got);
                    r.Got = more < 0 ? -1 : r.Got + more;
                } else if (r.Got < 0) {
                    errno = int(-r.Got);
                    r.Got = -1;
                }
                if (r.Got < 0) return FailFrom(requests, from + i + 1);
            }
            from = to;
        }
        return 0;
    }
#endif
    return ReadEachOnItsOwn(fd, requests);
}

} // namespace brimlow

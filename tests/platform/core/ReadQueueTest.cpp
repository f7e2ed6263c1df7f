// Many reads of one file made together: every request gets the bytes a read of its own would give,
// batched or not, across the ring's size, at the end of the file, after a fork and on a failure; a
// ring that is interrupted or breaks while reads are in flight returns only once they are done.
#include "platform/core/ReadQueue.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/FileLock.h"
#include "testing/TempDir.h"

using namespace brimlow;
using brimlow::testing::TempDir;

namespace read_queue_test {

constexpr int32_t kBlock = 16;

// What the file holds: a text that differs at every offset, so a read from the wrong place shows.
std::string Content(size_t size) {
    std::string s;
    for (int i = 0; s.size() < size; ++i) s += std::to_string(i) + ",";
    s.resize(size);
    return s;
}

struct Read {
    int64_t Offset;
    int32_t Blocks;
};

// The requests made through the handle, each request's blocks joined; false when the call failed.
bool ReadAll(TFileHandle& h, const std::vector<Read>& reads, std::vector<std::string>& out, std::vector<int64_t>& got) {
    std::vector<std::vector<std::string>> blocks(reads.size());
    std::vector<std::vector<uint8_t*>> pointers(reads.size());
    std::vector<TReadRequest> requests;
    for (size_t i = 0; i < reads.size(); ++i) {
        blocks[i].assign(size_t(reads[i].Blocks), std::string(kBlock, '?'));
        for (std::string& b : blocks[i]) pointers[i].push_back(reinterpret_cast<uint8_t*>(b.data()));
        requests.push_back({reads[i].Offset, pointers[i].data(), reads[i].Blocks, kBlock, 0});
    }
    const bool ok = h.ReadRequestsAt(requests);
    out.clear();
    got.clear();
    for (size_t i = 0; i < reads.size(); ++i) {
        std::string joined;
        for (const std::string& b : blocks[i]) joined += b;
        out.push_back(joined);
        got.push_back(requests[i].Got);
    }
    return ok;
}

// The bytes a request reads from the content, the rest of its blocks untouched.
std::string Expected(const std::string& content, const Read& r) {
    const int64_t size = int64_t(content.size());
    const int64_t n = std::clamp<int64_t>(size - r.Offset, 0, int64_t(r.Blocks) * kBlock);
    std::string e = n > 0 ? content.substr(size_t(r.Offset), size_t(n)) : std::string();
    e.resize(size_t(r.Blocks) * kBlock, '?');
    return e;
}

class ReadQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        TFileHandle f;
        ASSERT_TRUE(f.Create(FPath, TFileShare::fsDenyNone));
        ASSERT_TRUE(f.WriteAt(0, FContent.data(), int64_t(FContent.size())));
    }
    void TearDown() override { SetReadQueueBatching(true); }
    TempDir FDir;
    String FPath = FDir.File("pages.dat");
    std::string FContent = Content(40000 * kBlock + 7);
};

TEST_F(ReadQueueTest, EveryRequestReadsWhatAReadOfItsOwnWould) {
    struct Case {
        std::vector<Read> Reads;
        const char* Rule;
    };
    std::vector<Read> many; // more requests than one submission takes, far apart and backwards
    for (int i = 1099; i >= 0; --i) many.push_back({int64_t(i) * 30 * kBlock + i % 3, 1 + i % 4});
    const int64_t end = int64_t(FContent.size());
    // The many first: a thread batches once it has read a thousand times.
    const std::vector<Case> cases = {
        {many, "1,100 requests, more than one submission holds"},
        {{{0, 1}, {kBlock * 100, 1}, {kBlock * 37 + 5, 3}}, "single blocks and a run from inside a block, apart"},
        {{{end - 20, 3}, {end + 1, 2}, {7, 2}}, "a read meeting the end of the file and one past it"},
        {{{kBlock * 9, 1500}, {3, 1}}, "a run of more parts than one read takes, beside a short one"},
    };
    TFileHandle h;
    ASSERT_TRUE(h.Open(FPath, TFileAccess::faRead, TFileShare::fsDenyNone));
    for (const Case& c : cases) {
        for (const bool batching : {true, false}) {
            SCOPED_TRACE(std::string(c.Rule) + (batching ? ", batched" : ", one by one"));
            SetReadQueueBatching(batching);
            std::vector<std::string> out;
            std::vector<int64_t> got;
            ASSERT_TRUE(ReadAll(h, c.Reads, out, got));
            for (size_t i = 0; i < c.Reads.size(); ++i) {
                const Read& r = c.Reads[i];
                EXPECT_EQ(out[i], Expected(FContent, r)) << "request " << i;
                EXPECT_EQ(got[i], std::clamp<int64_t>(end - r.Offset, 0, int64_t(r.Blocks) * kBlock)) << "request " << i;
            }
            if (!batching) {
                EXPECT_FALSE(ReadQueueBatched());
            }
        }
    }
}

// A failed read fails the call with the system's reason; a ring made before a fork is the parent's,
// and a forked child reads through a ring of its own while the parent's goes on working.
TEST_F(ReadQueueTest, FailuresAreReportedAndAForkedChildReadsOnItsOwn) {
    const std::vector<Read> reads{{kBlock * 3, 1}, {kBlock * 900, 2}, {kBlock * 20000, 1}};
    TFileHandle h;
    ASSERT_TRUE(h.Open(FPath, TFileAccess::faRead, TFileShare::fsDenyNone));
    {   // enough reads for the thread to batch from here on
        std::vector<Read> many;
        for (int i = 0; i < 1100; ++i) many.push_back({int64_t(i) * 7 * kBlock, 1});
        std::vector<std::string> out;
        std::vector<int64_t> got;
        ASSERT_TRUE(ReadAll(h, many, out, got));
    }
    for (const bool batching : {true, false}) {
        SetReadQueueBatching(batching);
        TFileHandle writeOnly;
        ASSERT_TRUE(writeOnly.Open(FPath, TFileAccess::faWrite, TFileShare::fsDenyNone));
        std::vector<std::string> out;
        std::vector<int64_t> got;
        EXPECT_FALSE(ReadAll(writeOnly, reads, out, got));
        EXPECT_EQ(writeOnly.LastError(), EBADF);
        EXPECT_EQ(got[0], -1);
    }
    SetReadQueueBatching(true);
    const auto readsRight = [&] {
        std::vector<std::string> out;
        std::vector<int64_t> got;
        if (!ReadAll(h, reads, out, got)) return false;
        for (size_t i = 0; i < reads.size(); ++i)
            if (out[i] != Expected(FContent, reads[i])) return false;
        return true;
    };
    ASSERT_TRUE(readsRight());
    const bool batched = ReadQueueBatched();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = true;
        for (int i = 0; i < 20 && ok; ++i) ok = readsRight();
        ::_exit(ok ? 0 : 1);
    }
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(readsRight());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(readsRight());
    if (!batched) GTEST_SKIP() << "the system refuses a submission ring: every read was made on its own";
}

// What the ring's calls do in a scenario, call by call (the calls after the script pass through).
enum class Step {
    Interrupt,      // the entries are handed over, then the wait is interrupted by a signal
    SubmitThenFail, // the entries are handed over, then the call fails
    FailForGood,    // this call and every later one fails without reaching the kernel
};
std::vector<Step> gScript;
std::atomic<size_t> gCall{0};
std::atomic<bool> gFailingForGood{false};

int ScriptedEnter(int ringFd, unsigned toSubmit, unsigned minComplete) {
    const size_t call = gCall++;
    if (gFailingForGood || (call < gScript.size() && gScript[call] == Step::FailForGood)) {
        gFailingForGood = true;
        errno = EIO;
        return -1;
    }
    if (call >= gScript.size()) return ReadRingEnterSystem(ringFd, toSubmit, minComplete);
    if (toSubmit > 0 && ReadRingEnterSystem(ringFd, toSubmit, 0) < 0) return -1;
    errno = gScript[call] == Step::Interrupt ? EINTR : EIO;
    return -1;
}

// Reads from a pipe stay in flight until the pipe is written: a ring that is interrupted, or breaks
// and cannot even wait, returns only once the reads it took are done, with their bytes; it never
// leaves the kernel writing into buffers the caller reads again or uses for something else.
TEST_F(ReadQueueTest, ReadsInFlightAreWaitedForWhenTheRingIsInterruptedOrBreaks) {
    const struct {
        const char* Rule;
        std::vector<Step> Script;
    } cases[] = {
        {"waits interrupted by signals", {Step::Interrupt, Step::Interrupt}},
        {"the ring breaks and its wait is interrupted", {Step::SubmitThenFail, Step::Interrupt, Step::Interrupt}},
        {"the ring breaks and cannot wait any more", {Step::SubmitThenFail, Step::FailForGood}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rule);
        bool batched = false;
        int result = -1;
        std::string out[2];
        int64_t got[2] = {0, 0};
        // A thread of its own: its ring is new, and a ring given up stays with it.
        std::thread reader([&] {
            TFileHandle h;
            if (!h.Open(FPath, TFileAccess::faRead, TFileShare::fsDenyNone)) return;
            std::vector<Read> many;
            for (int i = 0; i < 1100; ++i) many.push_back({int64_t(i) * 7 * kBlock, 1});
            std::vector<std::string> warm;
            std::vector<int64_t> warmGot;
            if (!ReadAll(h, many, warm, warmGot) || !(batched = ReadQueueBatched())) return;
            int fds[2];
            if (::pipe(fds) != 0) return;
            std::thread writer([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                const std::string bytes(2 * kBlock, 'x');
                (void)!::write(fds[1], bytes.data(), bytes.size());
            });
            std::string blocks[2] = {std::string(kBlock, '?'), std::string(kBlock, '?')};
            uint8_t* pointers[2] = {reinterpret_cast<uint8_t*>(blocks[0].data()), reinterpret_cast<uint8_t*>(blocks[1].data())};
            TReadRequest requests[2] = {{0, &pointers[0], 1, kBlock, 0}, {0, &pointers[1], 1, kBlock, 0}};
            gScript = c.Script;
            gCall = 0;
            gFailingForGood = false;
            SetReadRingEnter(ScriptedEnter);
            result = ReadQueueRun(fds[0], requests);
            SetReadRingEnter(nullptr);
            for (int i = 0; i < 2; ++i) {
                out[i] = blocks[i];
                got[i] = requests[i].Got;
            }
            writer.join();
            ::close(fds[0]);
            ::close(fds[1]);
        });
        reader.join();
        if (!batched) GTEST_SKIP() << "the system refuses a submission ring: every read was made on its own";
        EXPECT_EQ(result, 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(got[i], kBlock) << "request " << i;
            EXPECT_EQ(out[i], std::string(kBlock, 'x')) << "request " << i;
        }
    }
}

} // namespace read_queue_test

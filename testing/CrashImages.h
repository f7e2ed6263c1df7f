// The files a crash can leave: the engine's file operations are recorded while a workload runs
// (TABSFileOp, through the process-wide recorder), and rebuilt from the files as they stood before it
// into the state a process kill or a power loss at any point would leave on disk.
//
// - A process kill at point k: every operation before k took effect, none after.
// - A torn write at k: the operations before k, and the first whole sectors (512 bytes, the unit a
//   device writes at once) of the write at k.
// - A power loss at k: what each file's last sync before k covered took effect; of its writes since,
//   any subset of their sectors (a write of many sectors may reach the device in part), and each size
//   change kept or dropped (chosen by the caller); creating and removing a file count once its folder
//   was synced.
// Header-only: the targets that include it link the engine themselves.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/storage/ABSDatabaseFile.h"

namespace brimlow::testing {

struct CrashFile {
    bool Exists = false;
    std::vector<uint8_t> Bytes;
    friend bool operator==(const CrashFile&, const CrashFile&) = default;
};
using CrashFiles = std::map<std::string, CrashFile>; // by file-system path

// Turns device syncs off while it lives (the images are built from what was recorded).
struct NoDeviceSyncs {
    NoDeviceSyncs() { ABSSetDeviceSyncs(false); }
    ~NoDeviceSyncs() { ABSSetDeviceSyncs(true); }
    NoDeviceSyncs(const NoDeviceSyncs&) = delete;
    NoDeviceSyncs& operator=(const NoDeviceSyncs&) = delete;
};

// Records every file operation while it lives.
class FileOpLog : public IABSFileOpRecorder {
public:
    FileOpLog() { ABSSetFileOpRecorder(this); }
    ~FileOpLog() override { ABSSetFileOpRecorder(nullptr); }
    FileOpLog(const FileOpLog&) = delete;
    FileOpLog& operator=(const FileOpLog&) = delete;
    void RecordFileOp(const TABSFileOp& op) override { Ops.push_back(op); }
    std::vector<TABSFileOp> Ops;
};

inline constexpr int64_t kCrashSectorSize = 512;

// Writes n bytes at offset into the file's image (nothing when its creation was lost).
inline void WriteCrashBytes(CrashFile& f, int64_t offset, const uint8_t* data, int64_t n) {
    if (!f.Exists) return;
    if (int64_t(f.Bytes.size()) < offset + n) f.Bytes.resize(size_t(offset + n));
    std::copy(data, data + n, f.Bytes.begin() + offset);
}

inline void ApplyFileOp(CrashFiles& files, const TABSFileOp& op, int64_t dataLimit = -1) {
    CrashFile& f = files[op.Path];
    switch (op.Kind) {
    case TABSFileOpKind::fokCreate:
        f.Exists = true;
        f.Bytes.clear();
        break;
    case TABSFileOpKind::fokRemove:
        f = CrashFile();
        break;
    case TABSFileOpKind::fokWrite:
        WriteCrashBytes(f, op.Offset, op.Data.data(), dataLimit < 0 ? int64_t(op.Data.size()) : dataLimit);
        break;
    case TABSFileOpKind::fokSetSize:
        if (f.Exists) f.Bytes.resize(size_t(op.Offset));
        break;
    case TABSFileOpKind::fokSync:
    case TABSFileOpKind::fokSyncFolder:
        break;
    }
}

// Puts a file of the image on disk as a new file (never by truncating the old one: a file emptied and
// written again is flushed to the device when closed, which a loaded machine makes slow).
inline void WriteCrashFile(const std::string& path, const CrashFile& f) {
    ::unlink(path.c_str());
    if (!f.Exists) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    size_t done = 0;
    while (done < f.Bytes.size()) {
        const ssize_t n = ::write(fd, f.Bytes.data() + done, f.Bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    if (done != f.Bytes.size()) throw std::runtime_error("cannot write " + path);
}

inline CrashFiles KillImage(CrashFiles files, const std::vector<TABSFileOp>& ops, size_t k) {
    for (size_t i = 0; i < k; ++i) ApplyFileOp(files, ops[i]);
    return files;
}

// The torn write at k on the files a kill at k leaves (killedAtK); nothing when the operation at k is not
// a write of more than one sector.
inline std::optional<CrashFiles> TornImage(const CrashFiles& killedAtK, const std::vector<TABSFileOp>& ops,
                                           size_t k, std::mt19937& rng) {
    if (k >= ops.size() || ops[k].Kind != TABSFileOpKind::fokWrite) return std::nullopt;
    const TABSFileOp& w = ops[k];
    std::vector<int64_t> cuts; // lengths that end on a sector boundary of the file
    for (int64_t end = (w.Offset / kCrashSectorSize + 1) * kCrashSectorSize; end < w.Offset + int64_t(w.Data.size());
         end += kCrashSectorSize)
        cuts.push_back(end - w.Offset);
    if (cuts.empty()) return std::nullopt;
    CrashFiles files = killedAtK;
    ApplyFileOp(files, w, cuts[rng() % cuts.size()]);
    return files;
}

// Whether operation i before crash point k reached the device for certain: covered by its file's last
// sync before k (creating and removing a file: by the folder's).
class SyncedBefore {
public:
    SyncedBefore(const std::vector<TABSFileOp>& ops, size_t k) : FOps(ops) {
        for (size_t i = 0; i < k; ++i) {
            if (ops[i].Kind == TABSFileOpKind::fokSync) FLastSync[ops[i].Path] = i;
            if (ops[i].Kind == TABSFileOpKind::fokSyncFolder) FLastFolderSync = i;
        }
    }
    bool operator()(size_t i) const {
        const TABSFileOp& op = FOps[i];
        if (op.Kind == TABSFileOpKind::fokCreate || op.Kind == TABSFileOpKind::fokRemove) return i < FLastFolderSync;
        const auto s = FLastSync.find(op.Path);
        return s != FLastSync.end() && i < s->second;
    }

private:
    const std::vector<TABSFileOp>& FOps;
    std::map<std::string, size_t> FLastSync;
    size_t FLastFolderSync = 0;
};

// The size changes (ftruncate) before k that no sync covers.
inline size_t UnsyncedSizeChanges(const std::vector<TABSFileOp>& ops, size_t k) {
    const SyncedBefore synced(ops, k);
    size_t n = 0;
    for (size_t i = 0; i < k; ++i)
        if (ops[i].Kind == TABSFileOpKind::fokSetSize && !synced(i)) ++n;
    return n;
}

// Applies each sector-aligned piece of a write, or not, at random (straight from the write's bytes: a
// copy of the whole write per sector made large writes quadratic).
inline void ApplySomeSectors(CrashFiles& files, const TABSFileOp& w, std::mt19937& rng) {
    CrashFile* f = nullptr; // looked up at the first piece kept
    const int64_t end = w.Offset + int64_t(w.Data.size());
    for (int64_t from = w.Offset; from < end;) {
        const int64_t to = std::min(end, (from / kCrashSectorSize + 1) * kCrashSectorSize);
        if (rng() % 2 == 0) {
            if (!f) f = &files[w.Path];
            WriteCrashBytes(*f, from, w.Data.data() + (from - w.Offset), to - from);
        }
        from = to;
    }
}

// A power loss at k: bit j of keepSizeChanges keeps the j-th unsynced size change (past bit 63: drawn
// at random); of every unsynced write each sector is kept or dropped at random, every other unsynced
// operation as a whole.
inline CrashFiles PowerLossImage(CrashFiles files, const std::vector<TABSFileOp>& ops, size_t k, std::mt19937& rng,
                                 uint64_t keepSizeChanges) {
    const SyncedBefore synced(ops, k);
    size_t sizeChange = 0;
    for (size_t i = 0; i < k; ++i) {
        const TABSFileOp& op = ops[i];
        bool keep = synced(i);
        if (!keep && op.Kind == TABSFileOpKind::fokSetSize) {
            const size_t j = sizeChange++;
            keep = j < 64 ? (keepSizeChanges >> j & 1) != 0 : rng() % 2 == 0;
        } else if (!keep && op.Kind == TABSFileOpKind::fokWrite) {
            ApplySomeSectors(files, op, rng);
            continue;
        } else if (!keep) {
            keep = rng() % 2 == 0;
        }
        if (keep) ApplyFileOp(files, op);
    }
    return files;
}

} // namespace brimlow::testing

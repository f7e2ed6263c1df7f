// A fresh directory for one test, removed with everything in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/Files.h"
#include "platform/core/String.h"

namespace brimlow::testing {

class TempDir {
public:
    TempDir() {
        std::string templ = FileSystemName(GetTempDirectory()) + "/brimlow-test-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        FPath = templ;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return FPath; }
    // The UTF-16 name of `leaf` inside the directory.
    String File(std::string_view leaf) const { return FromFileSystemName(FPath + "/" + std::string(leaf)); }

private:
    std::string FPath;
};

// A fresh directory that GetTempDirectory() answers while it lives (TMPDIR points at it), so that a test
// can see exactly the temporary files the code under test makes, whatever else runs beside it.
class PrivateTempDirectory : public TempDir {
public:
    PrivateTempDirectory() {
        const char* saved = std::getenv("TMPDIR");
        FHadSaved = saved != nullptr;
        if (FHadSaved) FSaved = saved;
        ::setenv("TMPDIR", Path().c_str(), 1);
    }
    ~PrivateTempDirectory() {
        if (FHadSaved)
            ::setenv("TMPDIR", FSaved.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    bool FHadSaved = false;
    std::string FSaved;
};

} // namespace brimlow::testing

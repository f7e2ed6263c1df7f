// Encrypted database files: every algorithm at both page sizes created, filled and reopened; wrong
// passwords, the file's algorithm winning over the caller's, nothing stored clear, failing ciphers,
// damaged pages and the check of a file with and without its password.
#include <gtest/gtest.h>

#include <algorithm>

#include "CipherTestSupport.h"
#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSCipher.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSLockFiles.h"
#include "platform/core/Endian.h"

namespace brimlow {
namespace encrypted_database_test {

using namespace brimlow::testing;

constexpr std::string_view kMarker = "RECIPE-MARKER:";
constexpr int32_t kPages = 10;

TABSPassword Password(std::string_view text, uint8_t algorithm) {
    TABSPassword p;
    p.Password = text;
    p.CryptoAlgorithm = static_cast<TABSCryptoAlgorithm>(algorithm);
    return p;
}

// Answers RepairNeeded.
bool Open(TABSDiskPageManager& pm, const String& file, const TABSPassword& password) {
    bool readOnly = false, repair = false, multiUser = false;
    pm.OpenDatabase(file, password, readOnly, repair, false, multiUser);
    return repair;
}

// The marker and the page number, repeated over the data area.
void FillPage(TABSPage* page, int32_t n) {
    const std::string text = std::string(kMarker) + std::to_string(n) + ";";
    for (int32_t i = 0; i < page->PageDataSize(); ++i) page->PageData()[i] = static_cast<uint8_t>(text[i % text.size()]);
}

bool Contains(const std::vector<uint8_t>& bytes, std::string_view what) {
    return std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) != bytes.end();
}

// A new encrypted file with the system files, a table entry, a locks file and kPages marked record
// pages; answers the record page numbers.
std::vector<int32_t> CreateFilled(const String& file, const TABSPassword& password, int32_t pageSize) {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(file, password, pageSize, 8);
    const TABSSystemFilePages system = CreateSystemFiles(pm, 4);
    TABSTableLocksFile locks(pm);
    const int32_t locksPage = locks.CreateFile(4);
    TABSTableListFile list(pm);
    list.OpenFile(system.TableListPageNo);
    list.AddTable(1, "SecretRecipes", -1, -1, locksPage);
    list.Save();
    pm.ApplyChanges(kSystemSessionID);
    std::vector<int32_t> pages;
    for (int32_t n = 0; n < kPages; ++n) {
        TABSPageRef page(pm, pm.AddPage(0, ptTableRecord));
        FillPage(page.get(), n);
        pages.push_back(page->PageNo());
    }
    pm.ApplyChanges(0);
    pm.CloseDatabase();
    return pages;
}

class ABSEncryptedDatabaseTest : public ::testing::Test {
protected:
    std::vector<uint8_t> Bytes() const { return ReadAllBytes(file); }
    TempDir dir;
    String file = dir.File("secret.abs");
};

TEST_F(ABSEncryptedDatabaseTest, EveryAlgorithmAtBothPageSizes) {
    for (uint8_t algorithm = 0; algorithm < 8; ++algorithm)
        for (int32_t pageSize : {512, 4096}) {
            SCOPED_TRACE(::testing::Message() << CryptoAlgorithmNames()[algorithm] << " page size " << pageSize);
            const std::string secret = "pass-" + std::to_string(algorithm);
            const std::vector<int32_t> pages = CreateFilled(file, Password(secret, algorithm), pageSize);
            const std::vector<uint8_t> bytes = Bytes();
            EXPECT_EQ(bytes[43], 0xFF);
            EXPECT_EQ(bytes[76 + 2], algorithm);
            EXPECT_FALSE(Contains(bytes, kMarker)) << "a page was stored clear";
            EXPECT_FALSE(Contains(bytes, "SecretRecipes")) << "the table list was stored clear";

            {   // the right password, another algorithm chosen: the file's is used
                TABSDiskPageManager pm;
                EXPECT_FALSE(Open(pm, file, Password(secret, (algorithm + 3) % 8)));
                EXPECT_EQ(uint8_t(pm.Password().CryptoAlgorithm), algorithm);
                EXPECT_TRUE(pm.PasswordMatches(secret));
                EXPECT_FALSE(pm.PasswordMatches(secret + "x"));
                // Every other record page read ahead (lone pages, read together): deciphered as GetPage
                // would, and cached.
                std::vector<int32_t> lone;
                for (int32_t n = 0; n < kPages; n += 2) lone.push_back(pages[n]);
                pm.ReadAhead(0, lone, ptTableRecord);
                for (const int32_t p : lone) EXPECT_TRUE(pm.IsPageHeld(0, p)) << "page " << p << " read ahead";
                TABSPage expected(&pm);
                expected.AllocPageBuffer();
                for (int32_t n = 0; n < kPages; ++n) {
                    TABSPageRef page(pm, pm.GetPage(0, pages[n], ptTableRecord));
                    FillPage(&expected, n);
                    EXPECT_TRUE(std::equal(page->PageData(), page->PageData() + page->PageDataSize(), expected.PageData()))
                        << "page " << pages[n];
                    EXPECT_EQ(page->PageHeader().CipherType(), algorithm);
                }
                TABSSystemDirectory directory(pm);
                directory.LoadDirectory();
                TABSTableListFile list(pm);
                list.OpenFile(directory.GetFileFirstPageNo(TABSDBFileType::dbftTablesList));
                std::vector<std::string> names;
                list.GetTablesList(names);
                EXPECT_EQ(names, std::vector<std::string>{"SecretRecipes"});
            }
            TABSDiskPageManager wrong;
            EXPECT_EQ(NativeErrorOf([&] { Open(wrong, file, Password(secret + "!", algorithm)); }), 30445);
            TABSDiskPageManager empty;
            EXPECT_EQ(NativeErrorOf([&] { Open(empty, file, TABSPassword()); }), 30445);

            const TABSDatabaseCheckReport checked = CheckDatabaseFile(file, secret);
            EXPECT_TRUE(checked.Ok()) << (checked.Problems.empty() ? "" : checked.Problems.front());
            EXPECT_TRUE(checked.ContentChecked);
            EXPECT_EQ(checked.EncipheredPageCount, kPages + 2) << "the records, the system directory and the table list";
            EXPECT_EQ(checked.TableCount, 1);
            const TABSDatabaseCheckReport clearOnly = CheckDatabaseFile(file);
            EXPECT_TRUE(clearOnly.Ok());
            EXPECT_FALSE(clearOnly.ContentChecked);
            EXPECT_FALSE(CheckDatabaseFile(file, "guess").Ok());
        }
}

// The check block: 256 values below 255 from the system's random source (two files with one
// password differ), stored enciphered with the CRC-32 of the clear block.
TEST_F(ABSEncryptedDatabaseTest, PasswordCheckBlock) {
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < 2; ++i) {
        TABSDiskPageManager pm;
        pm.CreateAndOpenDatabase(dir.File("f" + std::to_string(i)), Password("same", 4), 512, 8);
        blocks.emplace_back(pm.CryptoHeader().ControlBlock, pm.CryptoHeader().ControlBlock + 256);
        std::vector<uint8_t> clear = blocks.back();
        ASSERT_TRUE(CreateKeyedPageCipher(4, "same")->DecryptBuffer(clear.data(), 256));
        EXPECT_TRUE(std::none_of(clear.begin(), clear.end(), [](uint8_t b) { return b == 255; }));
        EXPECT_EQ(ABSCalcCRC32(0, clear.data(), 256), pm.CryptoHeader().ControlBlockCRC);
    }
    EXPECT_NE(blocks[0], blocks[1]);
}

TEST_F(ABSEncryptedDatabaseTest, DamagedFilesAndMissingCipher) {
    const std::vector<int32_t> pages = CreateFilled(file, Password("pw", 0), 512);
    const std::vector<uint8_t> valid = Bytes();
    auto patched = [&](size_t offset, uint8_t value) {
        std::vector<uint8_t> b = valid;
        b[offset] = value;
        WriteAllBytes(file, b);
    };

    patched(76 + 2, 8); // CryptoAlgorithm above 7
    TABSDiskPageManager a;
    EXPECT_EQ(NativeErrorOf([&] { Open(a, file, Password("pw", 0)); }), 20237);
    EXPECT_FALSE(CheckDatabaseFile(file, "pw").Ok());

    // A changed byte of an enciphered page fails its CRC check when read, and in the check.
    const size_t dataByte = 380 + size_t(pages[3]) * 512 + 40 + 100;
    patched(dataByte, valid[dataByte] ^ 0x40);
    TABSDiskPageManager b;
    Open(b, file, Password("pw", 0));
    EXPECT_EQ(NativeErrorOf([&] { TABSPageRef(b, b.GetPage(0, pages[3], ptTableRecord)); }), 30446);
    b.CloseDatabase();
    const TABSDatabaseCheckReport report = CheckDatabaseFile(file, "pw");
    ASSERT_EQ(report.Problems.size(), 1u);
    EXPECT_EQ(report.Problems[0], "page " + std::to_string(pages[3]) + ": the CRC of its deciphered data does not match");

    // Without a cipher installed, encrypted files can be neither opened nor created.
    WriteAllBytes(file, valid);
    SetPageCipherFactory(nullptr);
    TABSDiskPageManager c;
    EXPECT_EQ(NativeErrorOf([&] { Open(c, file, Password("pw", 0)); }), 30440);
    TABSDiskPageManager d;
    EXPECT_EQ(NativeErrorOf([&] { d.CreateAndOpenDatabase(dir.File("new"), Password("pw", 0), 512, 8); }), 30440);
    SetPageCipherFactory(&CreateKeyedPageCipher);
    TABSDiskPageManager e;
    EXPECT_FALSE(Open(e, file, Password("pw", 0)));
}

// A page that fails its check inside a stretch read ahead (a page never written holds zeros; a damaged
// one a changed byte) costs that page alone: the stretch keeps the pages that pass, so they are not
// read again, and the failing page is left to a read of its own, which reports it as before.
TEST_F(ABSEncryptedDatabaseTest, ReadAheadKeepsThePagesOfAStretchThatPassTheirCheck) {
    const std::vector<int32_t> pages = CreateFilled(file, Password("pw", 0), 512);
    for (int32_t n = 1; n < kPages; ++n) ASSERT_EQ(pages[size_t(n)], pages[0] + n) << "adjacent record pages";
    const std::vector<uint8_t> valid = Bytes();
    const struct {
        const char* rule;
        bool listed; // the walk asks for the failing page (else it is read along in a gap)
        bool zeroed; // never written (else one byte of its data is changed)
    } cases[] = {
        {"a page never written, read along in a gap", false, true},
        {"a damaged page the walk asks for", true, false},
        {"a page never written that the walk asks for", true, true},
    };
    const int32_t bad = pages[4];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        std::vector<uint8_t> b = valid;
        const size_t at = 380 + size_t(bad) * 512;
        if (c.zeroed) std::fill(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 512), uint8_t(0));
        else b[at + 40 + 100] ^= 0x40;
        WriteAllBytes(file, b);
        TABSDiskPageManager pm;
        Open(pm, file, Password("pw", 0));
        std::vector<int32_t> walk;
        for (int32_t p : pages)
            if (c.listed || p != bad) walk.push_back(p);
        pm.ReadAhead(0, walk, ptTableRecord, 1);
        for (int32_t p : pages) EXPECT_EQ(pm.IsPageHeld(0, p), p != bad) << p;
        EXPECT_EQ(NativeErrorOf([&] { TABSPageRef(pm, pm.GetPage(0, bad, ptTableRecord)); }), 30446);
        {
            TABSPageRef after(pm, pm.GetPage(0, pages[5], ptTableRecord));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(after->PageData()), kMarker.size() + 2),
                      std::string(kMarker) + "5;");
        }
        pm.CloseDatabase();
    }
}

// A cipher that fails on request, around the engine's own.
bool gFailEncrypt = false;
bool gFailDecrypt = false;

class FailingPageCipher : public TABSPageCipher {
public:
    FailingPageCipher(uint8_t algorithm, std::string_view password) : FInner(CreateKeyedPageCipher(algorithm, password)) {}
    TABSCryptoAlgorithm Algorithm() const override { return FInner->Algorithm(); }
    bool EncryptBuffer(uint8_t* buffer, int32_t size) noexcept override {
        return !gFailEncrypt && FInner->EncryptBuffer(buffer, size);
    }
    bool DecryptBuffer(uint8_t* buffer, int32_t size) noexcept override {
        return !gFailDecrypt && FInner->DecryptBuffer(buffer, size);
    }
    bool KeyMatches(std::string_view password) noexcept override { return FInner->KeyMatches(password); }

private:
    std::unique_ptr<TABSPageCipher> FInner;
};

std::unique_ptr<TABSPageCipher> CreateFailingCipher(uint8_t algorithm, std::string_view password) {
    return std::make_unique<FailingPageCipher>(algorithm, password);
}

struct FailingCipherScope {
    FailingCipherScope() { SetPageCipherFactory(&CreateFailingCipher); }
    ~FailingCipherScope() {
        SetPageCipherFactory(&CreateKeyedPageCipher);
        gFailEncrypt = gFailDecrypt = false;
    }
};

TEST_F(ABSEncryptedDatabaseTest, FailingCipherWritesNothingClear) {
    FailingCipherScope scope;
    const std::vector<int32_t> pages = CreateFilled(file, Password("pw", 2), 512);
    {
        TABSDiskPageManager pm;
        Open(pm, file, Password("pw", 2));
        TABSPageRef page(pm, pm.AddPage(0, ptTableRecord));
        FillPage(page.get(), 99);
        page.Reset();
        gFailEncrypt = true;
        EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(0); }), 30435);
        EXPECT_FALSE(Contains(Bytes(), kMarker));
        pm.CancelChanges(0);
        gFailEncrypt = false;
    }
    TABSDiskPageManager pm;
    EXPECT_FALSE(Open(pm, file, Password("pw", 2))) << "the failed commit left the file as it was";
    gFailDecrypt = true;
    EXPECT_EQ(NativeErrorOf([&] { TABSPageRef(pm, pm.GetPage(0, pages[0], ptTableRecord)); }), 30446);
}

} // namespace encrypted_database_test
} // namespace brimlow

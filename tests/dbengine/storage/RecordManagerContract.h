// The contract every record manager keeps (in memory, temporary, in a file), as a typed test suite.
// A suite instantiates it with a factory type F:
//   struct F { static std::unique_ptr<TABSBaseRecordManager> Create(int32_t recordBufferSize); };
// and, for record managers that cannot update or delete, `static constexpr bool kChanges = false`.
// The expected answers come from a plain model: the live records keyed by id, in CompareRecordID order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "dbengine/storage/ABSRecordManager.h"

namespace brimlow::testing {

template <typename F>
class RecordManagerContract : public ::testing::Test {
protected:
    static constexpr int32_t kSize = 12;
    using Bytes = std::vector<uint8_t>;

    std::unique_ptr<TABSBaseRecordManager> rm = F::Create(kSize);
    // Live records: the model.
    std::vector<std::pair<TABSPageItemID, Bytes>> model;

    static Bytes Record(uint32_t seed) {
        Bytes b(kSize);
        for (int32_t i = 0; i < kSize; ++i) b[i] = static_cast<uint8_t>(seed * 31u + static_cast<uint32_t>(i) * 7u);
        return b;
    }
    TABSPageItemID Add(uint32_t seed) {
        TABSPageItemID id;
        const Bytes b = Record(seed);
        EXPECT_TRUE(rm->AddRecord(0, b.data(), id));
        model.emplace_back(id, b);
        return id;
    }
    void SortModel() {
        std::sort(model.begin(), model.end(),
                  [&](const auto& a, const auto& b) { return rm->CompareRecordID(a.first, b.first) < 0; });
    }
    // Every live record once, in physical order, both ways; then the end result.
    void ExpectWalksEqualModel() {
        SortModel();
        ASSERT_EQ(rm->RecordCount(), static_cast<int64_t>(model.size()));
        for (bool forward : {true, false}) {
            Bytes buffer(kSize);
            TABSNavigationInfo info;
            info.GetRecordMode = forward ? TABSGetRecordMode::grmNext : TABSGetRecordMode::grmPrior;
            info.RecordBuffer = buffer.data();
            info.FirstPosition = forward;
            info.LastPosition = !forward;
            std::vector<std::pair<TABSPageItemID, Bytes>> seen;
            for (size_t guard = 0; guard <= model.size(); ++guard) {
                rm->GetRecordBuffer(0, info);
                if (info.GetRecordResult != TABSGetRecordResult::grrOK) break;
                EXPECT_FALSE(info.FirstPosition || info.LastPosition);
                seen.emplace_back(info.RecordID, buffer);
            }
            if (!forward) std::reverse(seen.begin(), seen.end());
            EXPECT_EQ(seen, model) << (forward ? "forward" : "backward");
            if (model.empty())
                EXPECT_EQ(info.GetRecordResult, TABSGetRecordResult::grrEOF) << "an empty table is at its end";
            else
                EXPECT_EQ(info.GetRecordResult, forward ? TABSGetRecordResult::grrEOF : TABSGetRecordResult::grrBOF);
        }
        // Forward in runs of several lengths into rows wider than a record, with the walk's pages
        // held as a scan holds them and without: the same records.
        constexpr size_t kStride = kSize + 5;
        for (bool hold : {false, true}) {
            rm->HoldScanPages(hold);
            TABSNavigationInfo info;
            info.FirstPosition = true;
            std::vector<std::pair<TABSPageItemID, Bytes>> seen;
            const int32_t lengths[] = {1, 2, 3, 5, 8, 13};
            for (size_t call = 0; call <= model.size(); ++call) {
                const int32_t run = lengths[call % 6];
                Bytes rows(kStride * static_cast<size_t>(run));
                std::vector<TABSPageItemID> ids(static_cast<size_t>(run));
                const int32_t n = rm->ReadFollowingRecords(0, info, rows.data(), kStride, run, ids.data());
                for (int32_t k = 0; k < n; ++k) {
                    const auto at = rows.begin() + static_cast<std::ptrdiff_t>(kStride) * k;
                    seen.emplace_back(ids[static_cast<size_t>(k)], Bytes(at, at + kSize));
                }
                if (n < run) break;
                EXPECT_EQ(info.GetRecordResult, TABSGetRecordResult::grrOK);
                EXPECT_EQ(info.RecordID, ids.back()) << "the walk goes on from the last record read";
            }
            if (hold) rm->HoldScanPages(false);
            EXPECT_EQ(seen, model) << (hold ? "runs, pages held" : "runs");
            EXPECT_EQ(info.GetRecordResult, TABSGetRecordResult::grrEOF);
        }
    }
    TABSGetRecordResult ReadCurrent(const TABSPageItemID& id, Bytes& out) {
        out.assign(kSize, 0);
        TABSNavigationInfo info;
        info.GetRecordMode = TABSGetRecordMode::grmCurrent;
        info.RecordID = id;
        info.RecordBuffer = out.data();
        rm->GetRecordBuffer(0, info);
        return info.GetRecordResult;
    }
};

template <typename F>
constexpr bool ChangesSupported() {
    if constexpr (requires { F::kChanges; })
        return F::kChanges;
    else
        return true;
}

TYPED_TEST_SUITE_P(RecordManagerContract);

TYPED_TEST_P(RecordManagerContract, AnEmptyTableHasNoRecordsAndEndsAtOnce) {
    EXPECT_EQ(this->rm->RecordCount(), 0);
    EXPECT_EQ(this->rm->RecordBufferSize(), this->kSize);
    this->ExpectWalksEqualModel();
}

TYPED_TEST_P(RecordManagerContract, AddedRecordsAreReadBackByIdAndInPhysicalOrder) {
    for (uint32_t i = 0; i < 40; ++i) this->Add(i);
    for (const auto& [id, bytes] : this->model) {
        typename TestFixture::Bytes got;
        ASSERT_EQ(this->ReadCurrent(id, got), TABSGetRecordResult::grrOK);
        EXPECT_EQ(got, bytes);
    }
    this->ExpectWalksEqualModel();
    // Ids are distinct and ordered by CompareRecordID, equal only to themselves.
    for (size_t i = 1; i < this->model.size(); ++i) {
        EXPECT_LT(this->rm->CompareRecordID(this->model[i - 1].first, this->model[i].first), 0);
        EXPECT_GT(this->rm->CompareRecordID(this->model[i].first, this->model[i - 1].first), 0);
        EXPECT_EQ(this->rm->CompareRecordID(this->model[i].first, this->model[i].first), 0);
    }
}

TYPED_TEST_P(RecordManagerContract, EveryChangeMovesTheTableStateAndEmptyRemovesAll) {
    int32_t state = this->rm->TableState();
    auto moved = [&] {
        const bool m = this->rm->TableState() != state;
        state = this->rm->TableState();
        return m;
    };
    TABSPageItemID id = this->Add(1);
    EXPECT_TRUE(moved()) << "add";
    this->Add(2);
    if constexpr (ChangesSupported<TypeParam>()) {
        const auto b = TestFixture::Record(9);
        ASSERT_TRUE(this->rm->UpdateRecord(0, b.data(), id));
        EXPECT_TRUE(moved()) << "update";
        ASSERT_TRUE(this->rm->DeleteRecord(0, id));
        EXPECT_TRUE(moved()) << "delete";
    }
    moved();
    this->rm->Empty(0);
    EXPECT_TRUE(moved()) << "empty: a bitmap or temporary index taken before must look stale";
    this->model.clear();
    this->ExpectWalksEqualModel();
}

TYPED_TEST_P(RecordManagerContract, ChangesOfMissingRecordsFailAndChangeNothing) {
    if constexpr (!ChangesSupported<TypeParam>()) GTEST_SKIP() << "this record manager only appends";
    TABSPageItemID a = this->Add(1);
    this->Add(2);
    TABSPageItemID gone = this->Add(3);
    const TABSPageItemID goneId = gone;
    ASSERT_TRUE(this->rm->DeleteRecord(0, gone));
    this->model.pop_back();
    const int32_t state = this->rm->TableState();
    const auto b = TestFixture::Record(77);
    TABSPageItemID again = goneId;
    EXPECT_FALSE(this->rm->UpdateRecord(0, b.data(), goneId)) << "update of a deleted record";
    EXPECT_FALSE(this->rm->DeleteRecord(0, again)) << "delete twice";
    typename TestFixture::Bytes got;
    EXPECT_EQ(this->ReadCurrent(goneId, got), TABSGetRecordResult::grrError);
    EXPECT_EQ(this->rm->TableState(), state);
    EXPECT_EQ(this->rm->RecordCount(), 2);
    ASSERT_EQ(this->ReadCurrent(a, got), TABSGetRecordResult::grrOK);
    EXPECT_EQ(got, TestFixture::Record(1));
    this->ExpectWalksEqualModel();
}

TYPED_TEST_P(RecordManagerContract, SeededRandomChangesMatchTheModel) {
    if constexpr (!ChangesSupported<TypeParam>()) GTEST_SKIP() << "this record manager only appends";
    std::mt19937 rng(20261213);
    for (int step = 0; step < 600; ++step) {
        const uint32_t r = rng() % 10;
        if (r < 5 || this->model.empty()) {
            this->Add(rng());
        } else {
            const size_t k = rng() % this->model.size();
            TABSPageItemID id = this->model[k].first;
            if (r < 8) {
                const auto b = TestFixture::Record(rng());
                ASSERT_TRUE(this->rm->UpdateRecord(0, b.data(), id));
                this->model[k].second = b;
            } else {
                ASSERT_TRUE(this->rm->DeleteRecord(0, id));
                this->model.erase(this->model.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
        if (step % 50 == 49) this->ExpectWalksEqualModel();
    }
    this->ExpectWalksEqualModel();
    // Approximate numbers stay within the records and follow physical order.
    int64_t last = 0;
    for (const auto& [id, bytes] : this->model) {
        const int64_t n = this->rm->GetApproximateRecNo(0, id);
        EXPECT_GE(n, std::max<int64_t>(last, 1));
        EXPECT_LE(n, this->rm->RecordCount());
        last = n;
    }
}

REGISTER_TYPED_TEST_SUITE_P(RecordManagerContract, AnEmptyTableHasNoRecordsAndEndsAtOnce,
                            AddedRecordsAreReadBackByIdAndInPhysicalOrder,
                            EveryChangeMovesTheTableStateAndEmptyRemovesAll,
                            ChangesOfMissingRecordsFailAndChangeNothing, SeededRandomChangesMatchTheModel);

} // namespace brimlow::testing

// Nested RVF blocks (as table cells store their documents): a failing nested save fails the whole save,
// and a block reads back into its document with the layout's paragraph states.
#include <gtest/gtest.h>

#include "RVFTestSupport.h"
#include "platform/core/Endian.h"
#include "platform/core/Exceptions.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/formats/RVLayoutInfo.h"
#include "richtext/model/RVItemRegistry.h"

namespace brimlow::test {
namespace rvf_nested_test {

constexpr int kNestedKind = -777;

// An item that cannot save itself.
class TFailingItem : public TCustomRVItemInfo {
public:
    explicit TFailingItem(TRVItemHost* d) : TCustomRVItemInfo(d) { StyleNo = rvsnControl; }
    BRIMLOW_RV_ITEM_CLASS(TFailingItem)
    void SaveRVF(TStream& stream, TRVItemHost&, int, int, const TRVRawByteString&, TRVMultiDrawItemPart*,
                 bool) override {
        WriteRVFLine(stream, "-5 0 0 0 0 0");
        throw EWriteError(u"cannot save");
    }
};

// An item holding a document that it stores as a nested block (its only data line).
class TNestedItem : public TCustomRVItemInfo {
public:
    explicit TNestedItem(TRVItemHost* d) : TCustomRVItemInfo(d) { StyleNo = kNestedKind; }
    BRIMLOW_RV_ITEM_CLASS(TNestedItem)
    void SaveRVF(TStream& stream, TRVItemHost& rvData, int, int paraNo, const TRVRawByteString&,
                 TRVMultiDrawItemPart*, bool) override {
        WriteRVFLine(stream, "-777 1 " + MakeRVFItemParaRef(paraNo, rvData, false) + " 0 2 0");
        Inner.WriteNestedRVF(stream);
    }
    bool ReadRVFLine(std::string_view s, TRVFRecordState&) override {
        TMemoryStream block;
        WriteLE<int32_t>(block, static_cast<int32_t>(s.size()));
        block.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
        block.SetPosition(0);
        return Inner.ReadNestedRVF(block);
    }
    TRVStyle Style;
    TRVRootData Inner{&Style};
};

class Nested : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterItemType(kNestedKind, RVItemClassOf<TNestedItem>("TNestedItem")); }
};

TEST_F(Nested, FailingNestedSaveFailsTheWholeSave) {
    RVFDoc d(kBinary);
    d.Doc.AddNL(u"A", 0, 0);
    auto item = std::make_unique<TNestedItem>(&d.Doc);
    item->Inner.SetRVFOptions(kBinary);
    item->Inner.AddItemR({}, std::make_unique<TFailingItem>(&item->Inner));
    TNestedItem& nested = *item;
    d.Doc.AddItemR({}, std::move(item));
    bool ok = true;
    const std::string saved = d.Save(&ok);
    EXPECT_FALSE(ok);
    // The block's count still matches the bytes the inner save wrote.
    const std::string head = "-777 1 0 0 2 0\r\n";
    const size_t at = saved.find(head);
    ASSERT_NE(at, std::string::npos);
    const int32_t count = GetLE<int32_t>(AsBytes(saved), at + head.size());
    EXPECT_EQ(static_cast<size_t>(count), saved.size() - at - head.size() - 4);
    nested.Inner.Clear();
    nested.Inner.AddNL(u"cell", 0, 0);
    EXPECT_FALSE(d.Save(&ok).empty());
    EXPECT_TRUE(ok);
}

TEST_F(Nested, BlockReadsBackWithItsParagraphStates) {
    RVFDoc d(kBinary);
    auto item = std::make_unique<TNestedItem>(&d.Doc);
    item->Inner.SetRVFOptions(kBinary | TRVFOption::rvfoLoadLayout);
    item->Inner.AddNL(u"cell", 0, 0);
    d.Doc.AddItemR({}, std::move(item));
    const std::string saved = d.Save();
    RVFDoc e(kBinary);
    ASSERT_TRUE(e.Load(saved));
    auto& read = static_cast<TNestedItem&>(*e.Doc.GetItem(0));
    ASSERT_EQ(read.Inner.ItemCount(), 1);
    EXPECT_EQ(read.Inner.GetItemText(0), u"cell");
    EXPECT_FALSE(read.Inner.State.Contains(TRVState::rvstLoadingAsPartOfItem));

    // A block whose layout says the first paragraph began before it.
    TRVLayoutInfo layout;
    layout.FirstParaAborted = 1;
    layout.FirstMarkerListNo = 2;
    layout.FirstMarkerLevel = 1;
    TMemoryStream inner;
    read.Inner.SetRVFOptions(kBinary | TRVFOption::rvfoSaveLayout | TRVFOption::rvfoLoadLayout);
    ASSERT_TRUE(read.Inner.SaveRVFToStream(inner, false, clNone, nullptr, &layout));
    TMemoryStream block;
    WriteSizedStream(inner, block);
    block.SetPosition(0);
    ASSERT_TRUE(read.Inner.ReadNestedRVF(block));
    EXPECT_TRUE(read.Inner.State.Contains(TRVState::rvstFirstParaAborted));
    EXPECT_EQ(read.Inner.FirstParaListNo, 2);
    EXPECT_EQ(read.Inner.FirstParaLevel, 1);
    // A count beyond the bytes there fails.
    const std::string shortBlock = Bytes({100, 0, 0, 0, 'x'});
    TReadOnlyMemoryStream bad(shortBlock);
    EXPECT_THROW(read.Inner.ReadNestedRVF(bad), EReadError);
}

} // namespace rvf_nested_test
} // namespace brimlow::test

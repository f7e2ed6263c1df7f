// The root of a document tree: the document that answers what every other document forwards (options,
// RVF and RTF settings, warnings, read modes, flags, style sheet, word delimiters, numbered lists,
// document properties). It works on its own, without any control; the viewer and editor controls each
// own one (or a class derived from it) and set or override what they need. It is a formatted document,
// so a control can lay it out; a root that nothing shows is never formatted.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "richtext/model/CRVFData.h"
#include "richtext/model/RVDocParams.h"
#include "richtext/model/RVNumberedLists.h"

namespace brimlow {

class TRVRootData : public TCustomRVFormattedData {
public:
    // The defaults of a new control. RVF: pictures and controls with their bodies, binary, document
    // properties saved and loaded; RTF: duplicate Unicode as 8-bit, metafiles as WMF, JPEG as JPEG.
    static constexpr TRVOptions kDefaultOptions{
        TRVOption::rvoAllowSelection, TRVOption::rvoScrollToEnd, TRVOption::rvoAutoCopyText,
        TRVOption::rvoAutoCopyUnicodeText, TRVOption::rvoAutoCopyRVF, TRVOption::rvoAutoCopyImage,
        TRVOption::rvoAutoCopyRTF, TRVOption::rvoFormatInvalidate, TRVOption::rvoDblClickSelectsWord,
        TRVOption::rvoRClickDeselects};
    static constexpr TRVFOptions kDefaultRVFOptions{
        TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody, TRVFOption::rvfoSaveBinary,
        TRVFOption::rvfoSaveDocProperties, TRVFOption::rvfoLoadDocProperties};
    static constexpr TRVRTFOptions kDefaultRTFOptions{
        TRVRTFOption::rvrtfDuplicateUnicode, TRVRTFOption::rvrtfSaveEMFAsWMF, TRVRTFOption::rvrtfSaveJpegAsJpeg};
    static constexpr TRVFlags kDefaultFlags{TRVFlag::rvflTrim, TRVFlag::rvflRoot, TRVFlag::rvflCanUseCustomPPI};
    static const String kDefaultDelimiters;

    // style: the style sheet the tree uses (not owned; may be none).
    explicit TRVRootData(TRVStyle* style = nullptr);
    ~TRVRootData() override;

    void SetRVStyle(TRVStyle* style) { FStyle = style; }
    void SetDelimiters(String value) { FDelimiters = std::move(value); }
    void SetMaxLength(int value) { FMaxLength = value; }
    void SetWordWrap(bool value) { FWordWrap = value; }
    void SetBiDiMode(TRVBiDiMode value) { FBiDiMode = value; }
    void SetRVFTextStylesReadMode(TRVFReaderStyleMode value) { FTextStylesReadMode = value; }
    void SetRVFParaStylesReadMode(TRVFReaderStyleMode value) { FParaStylesReadMode = value; }

    bool GetWordWrap() const override { return FWordWrap; }
    TRVOptions GetOptions() const override { return FOptions; }
    void SetOptions(TRVOptions value) override { FOptions = value; }
    TRVFOptions GetRVFOptions() const override { return FRVFOptions; }
    void SetRVFOptions(TRVFOptions value) override { FRVFOptions = value; }
    TRVRTFOptions GetRTFOptions() const override { return FRTFOptions; }
    void SetRTFOptions(TRVRTFOptions value) override { FRTFOptions = value; }
    TRVFWarnings GetRVFWarnings() const override { return FRVFWarnings; }
    void SetRVFWarnings(TRVFWarnings value) override { FRVFWarnings = value; }
    TRVFReaderStyleMode GetRVFTextStylesReadMode() const override { return FTextStylesReadMode; }
    TRVFReaderStyleMode GetRVFParaStylesReadMode() const override { return FParaStylesReadMode; }
    TRVFlags GetFlags() const override { return FFlags; }
    void SetFlags(TRVFlags value) override { FFlags = value; }
    int GetMaxLength() const override { return FMaxLength; }
    TRVStyle* GetRVStyle() const override { return FStyle; }
    TRVBiDiMode GetBiDiMode() const override { return FBiDiMode; }
    String GetURL(int id) override;
    String GetDelimiters() const override { return FDelimiters; }
    // Made with its defaults on first use.
    TRVRTFReaderProperties* GetRTFReadProperties() const override;
    // Hyperlinks of imported pictures make hot pictures (hotspots for bullets); with string tags the
    // target is kept as the tag (nothing is opened).
    void ReadHyperlink(StringView target, StringView extras, TRVLoadFormat docFormat, int& styleNo, TRVTag& itemTag,
                       TRVRawByteString& itemName) override;
    std::unique_ptr<TGraphic> ImportPicture(StringView location, int width, int height, bool& invalid) override;
    bool IsAssignedOnProgress() const override { return OnProgress != nullptr; }
    void DoProgress(TRVLongOperation operation, TRVProgressStage stage, int percentDone) override;
    // The host's progress display of long operations (unassigned: none).
    std::function<void(TRVLongOperation operation, TRVProgressStage stage, int percentDone)> OnProgress;
    String GetNoteText() const override { return {}; }
    TRVSeqList* GetSeqList(bool allowCreate) override;
    TRVMarkerList* GetMarkers(bool allowCreate) override;
    void DestroySeqList() override { FSeqList.reset(); }
    void DestroyMarkers() override { FMarkers.reset(); }
    void AfterAddStyle(TCustomRVInfo& styleInfo) override { (void)styleInfo; }
    // Created on first request with allowCreate.
    TRVDocParameters* GetDocParameters(bool allowCreate) override;
    std::unique_ptr<TGraphic> RVFPictureNeeded(StringView itemName, const TRVTag& itemTag) override;
    TCustomImageList* RVFImageListNeeded(int imageListTag) override;

    // The host's answers to the RVF reader's requests (unassigned: none).
    std::function<std::unique_ptr<TGraphic>(StringView itemName, const TRVTag& itemTag)> OnRVFPictureNeeded;
    std::function<TCustomImageList*(int imageListTag)> OnRVFImageListNeeded;
    std::unique_ptr<TControl> RVFControlNeeded(StringView name, const TRVTag& itemTag) override;
    bool SaveItemToFile(StringView path, TCustomRVData* rvData, int itemNo, TRVSaveFormat saveFormat, bool unicode,
                        TRVRawByteString& text) override;
    String SaveComponentToFile(StringView path, TControl* control, TRVSaveFormat saveFormat) override;
    void ControlAction(TRVControlAction action, int itemNo, TCustomRVItemInfo* item) override;
    // The host's controls stored by name, its own texts of items and controls, and what it hears of
    // control items (unassigned: none, the items' own texts, empty, nothing).
    std::function<std::unique_ptr<TControl>(StringView name, const TRVTag& itemTag)> OnRVFControlNeeded;
    std::function<bool(StringView path, TCustomRVData* rvData, int itemNo, TRVSaveFormat saveFormat, bool unicode,
                       TRVRawByteString& text)>
        OnSaveItemToFile;
    std::function<String(StringView path, TControl* control, TRVSaveFormat saveFormat)> OnSaveComponentToFile;
    std::function<void(TRVControlAction action, int itemNo, TCustomRVItemInfo* item)> OnControlAction;
    std::vector<String>* GetDocProperties() override { return &FDocProperties; }
    // HTML writing: the host's extra code, paragraph code and picture files (unassigned: none, none,
    // the writer's own files).
    String GetExtraHTMLCode(TRVHTMLSaveArea area, bool cssVersion) override;
    String GetParaHTMLCode(TCustomRVData* rvData, int itemNo, bool paraStart, bool cssVersion) override;
    void HTMLSaveImage(TCustomRVData* rvData, int itemNo, StringView path, TColor backgroundColor, String& location,
                       bool& doDefault) override;
    void SaveImage2(const TGraphic& graphic, TRVSaveFormat saveFormat, StringView path, StringView imagePrefix,
                    int& imgSaveNo, String& location, bool& doDefault) override;
    void PictureNotSaved(const TGraphic& graphic, TRVSaveFormat saveFormat) override;
    // Hyperlinks written to HTML and RTF: the item's own target and extras, then the host's changes
    // (unassigned: none).
    void WriteHyperlink(int id, TCustomRVData* rvData, int itemNo, TRVSaveFormat saveFormat, String& target,
                        String& extras) override;
    std::function<void(int id, TCustomRVData* rvData, int itemNo, TRVSaveFormat saveFormat, String& target,
                       String& extras)>
        OnWriteHyperlink;
    std::function<void(TRVHTMLSaveArea area, bool cssVersion, String& code)> OnSaveHTMLExtra;
    std::function<void(TCustomRVData* rvData, int itemNo, bool paraStart, bool cssVersion, String& code)>
        OnSaveParaToHTML;
    std::function<void(TCustomRVData* rvData, int itemNo, StringView path, TColor backgroundColor, String& location,
                       bool& doDefault)>
        OnHTMLSaveImage;
    std::function<void(const TGraphic& graphic, TRVSaveFormat saveFormat, StringView path, StringView imagePrefix,
                       int& imgSaveNo, String& location, bool& doDefault)>
        OnSaveImage2;
    // A picture left out of RTF or HTML because it could not be written (unassigned: nobody is told).
    std::function<void(const TGraphic& graphic, TRVSaveFormat saveFormat)> OnPictureNotSaved;

private:
    TRVStyle* FStyle;
    TRVOptions FOptions = kDefaultOptions;
    TRVFOptions FRVFOptions = kDefaultRVFOptions;
    TRVRTFOptions FRTFOptions = kDefaultRTFOptions;
    TRVFWarnings FRVFWarnings;
    TRVFReaderStyleMode FTextStylesReadMode = TRVFReaderStyleMode::rvf_sInsertMerge;
    TRVFReaderStyleMode FParaStylesReadMode = TRVFReaderStyleMode::rvf_sInsertMerge;
    TRVFlags FFlags = kDefaultFlags;
    int FMaxLength = 0;
    bool FWordWrap = true;
    TRVBiDiMode FBiDiMode = TRVBiDiMode::rvbdUnspecified;
    String FDelimiters = kDefaultDelimiters;
    std::unique_ptr<TRVSeqList> FSeqList;
    std::unique_ptr<TRVMarkerList> FMarkers;
    std::vector<String> FDocProperties;
    std::unique_ptr<TRVDocParameters> FDocParameters;
    mutable std::unique_ptr<TRVRTFReaderProperties> FRTFReadProperties;
};

} // namespace brimlow

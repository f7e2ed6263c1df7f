// TRVItemHost: what an item may ask of the document it lives in. Every item operation that needs its
// document (reading and writing its RVF record, plain text, undo, jumps, the numbered lists) is handed
// the document through this interface, never as the whole document class; TCustomRVData implements it.
// Item kinds include this header, not CRVData.h; only kinds that own documents of their own (note
// texts, table cells) need the document class, and they reach it through SubDocumentParent.
//
// Settings answered here are those of the tree the document belongs to (its root's options, the
// shared style sheet); hooks are answered by the root's host, with the defaults named below when the
// host assigns none. The interface only grows: operations are added, never changed or removed.
#pragma once

#include <memory>

#include "platform/core/String.h"
#include "richtext/model/RVTag.h"
#include "richtext/model/RVTypes.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

class TRVStyle;
class TGraphic;
class TCustomImageList;
class TCustomRVData;
class TCustomRVItemInfo;
class TControl;
class IRVAnimatorFactory;

class TRVItemHost {
public:
    TRVItemHost() = default;
    TRVItemHost(const TRVItemHost&) = delete;
    TRVItemHost& operator=(const TRVItemHost&) = delete;

    // Style sheet and code pages ------------------------------------------------------------------------
    // The shared style sheet, or none (then styles read as defaults and 8-bit text is in the system
    // code page).
    virtual TRVStyle* GetRVStyle() const = 0;
    // The style sheet's DefCodePage (0, the system code page, without one).
    virtual int GetDefaultCodePage() const = 0;
    // The code page of 8-bit text in text style styleNo (its charset's, else the default one).
    virtual int GetStyleCodePage(int styleNo) const = 0;

    // Options --------------------------------------------------------------------------------------------
    virtual TRVOptions GetOptions() const = 0;
    virtual TRVFOptions GetRVFOptions() const = 0;
    virtual TRVRTFOptions GetRTFOptions() const = 0;
    // The document's own flags (rvflRoot, rvflCanUseCustomPPI, ...).
    virtual TRVFlags GetFlags() const = 0;
    // What the RVF read in progress had to change (kept by the root; emptied when a read starts).
    virtual TRVFWarnings GetRVFWarnings() const = 0;
    virtual void SetRVFWarnings(TRVFWarnings value) = 0;
    // The characters that separate words.
    virtual String GetDelimiters() const = 0;

    bool TagsArePChars() const { return GetOptions().Contains(TRVOption::rvoTagsArePChars); }
    void AddRVFWarning(TRVFWarning warning) { SetRVFWarnings(GetRVFWarnings() | warning); }

    // Events and the host's hooks -----------------------------------------------------------------------
    // Told of an item entering (text may be changed), having entered, leaving or moving to the undo
    // list of this document. Nothing unless a host listens.
    virtual void ItemAction(TRVItemAction action, TCustomRVItemInfo* item, TRVRawByteString& text) = 0;
    // A picture stored in RVF by name only (the caller owns it); none by default.
    virtual std::unique_ptr<TGraphic> RVFPictureNeeded(StringView itemName, const TRVTag& itemTag) = 0;
    // The image list that stored items name by its tag (not owned); none by default.
    virtual TCustomImageList* RVFImageListNeeded(int imageListTag) = 0;
    // Fires hypertext jump number jumpNo (a formatted document of a control does; nothing by default).
    virtual void DoJump(int jumpNo) = 0;
    // The number of the document's first hypertext target; items' JumpID count from it.
    virtual int FirstJumpNo() const = 0;
    // The number text of the note whose text this document is; empty for other documents.
    virtual String GetNoteText() const = 0;
    // The host's text of a control in a save format (plain text, RTF, HTML); empty by default.
    virtual String SaveComponentToFile(StringView path, TControl* control, TRVSaveFormat saveFormat) = 0;
    // A control stored in RVF by name only (the caller owns it); none by default.
    virtual std::unique_ptr<TControl> RVFControlNeeded(StringView name, const TRVTag& itemTag) = 0;
    // Told of something that happened to control item `item` (itemNo in this document); nothing by
    // default.
    virtual void ControlAction(TRVControlAction action, int itemNo, TCustomRVItemInfo* item) = 0;

    // Numbered lists -------------------------------------------------------------------------------------
    // Enters item itemNo (a sequence field / a list marker) into the tree's list after the previous one
    // in document order and recounts; nothing for other kinds or an item already there.
    virtual void AddSeqInList(int itemNo) = 0;
    virtual void AddMarkerInList(int itemNo) = 0;
    // Takes the item out of the list (recounting the rest unless clearing); nothing when it is not
    // there.
    virtual void DeleteSeqFromList(TCustomRVItemInfo* item, bool clearing) = 0;
    virtual void DeleteMarkerFromList(TCustomRVItemInfo* item, bool clearing) = 0;

    // Sub-documents --------------------------------------------------------------------------------------
    // The document that documents owned by this document's items (note texts, table cells) hang below:
    // this document itself. A note text takes its absolute root as main document, a table cell takes it
    // as parent; a sub-document read from RVF is counted against the nesting limit of that root
    // (RVFReadState.h, TRVSubDocumentReadScope).
    virtual TCustomRVData& SubDocumentParent() = 0;
    // The window that controls of this document's items live in: an opaque handle that the display
    // layer gives (not owned), none for a document that no control shows.
    virtual void* GetParentControl() const = 0;
    // What makes the animators of animated pictures (not owned): that of the control showing the tree
    // while it allows animation, none otherwise.
    virtual IRVAnimatorFactory* GetAnimatorFactory() const = 0;

protected:
    ~TRVItemHost() = default;
};

} // namespace brimlow

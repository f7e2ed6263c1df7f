// The import of older-format books: the older file is read item by item into a new book database.
//
// The new book is built in the engine's new file beside the chosen name (what a killed run left there goes
// first) and renamed onto the chosen name when
// the run ends, also after a read error or too few items (the book keeps the items read before); the
// window then goes on with it. A name that is the older file itself or a book open in a window (same
// device and inode) is refused before anything is made. A book that cannot be completed is removed, and
// the chosen name keeps what it held.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <sys/stat.h>

#include <QLabel>
#include <QTreeWidget>

#include "app/BookImport.h"
#include "app/BookItem.h"
#include "app/BookTables.h"
#include "app/FailureText.h"
#include "app/RVUtils.h"
#include "app/Visual.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSDatabaseMaintenance.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileStream.h"
#include "platform/core/Files.h"
#include "platform/core/Format.h"
#include "platform/core/ScopeGuard.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"

namespace brimlow {

namespace {

constexpr int kOldBookFormatVersion = 6;
constexpr int kMaxNameLength = 255; // the Name column
constexpr int kMaxLevel = 255;      // the Level column
constexpr int32_t kItemsPerTransaction = 500;

String ConversionQuestion(const String& FileName) {
    return u"Внимание!\rФайл \"" + FileName + u"\" был создан в одной из предыдущих версий программы.\r"
           u"Сейчас будет произведена конвертация файла в новый формат.\r"
           u"Настоятельно рекомендуется сделать резервную копию открываемого файла,\r"
           u"во избежание возможной потери данных.\r\rНачать конвертацию файла?";
}

// The name proposed for the converted book: the older file's name with ".qbk", beside it; when that is
// the older file itself, " (новая)" is added to the name.
String ProposedBookName(const String& FileName) {
    const String ext = ExtractFileExt(FileName);
    const String base = FileName.substr(0, FileName.size() - ext.size());
    const String name = base + u".qbk";
    return FileIdentity(name) == FileIdentity(FileName) ? base + u" (новая).qbk" : name;
}

} // namespace

void TBookForm::OpenOldFormat(const String& FileName) {
    const TWorkStopwatch work; // the questions and the name dialog are not counted
    BeginBusy();
    ScopeGuard endBusy([this] { EndBusy(); });
    TreeView->setUpdatesEnabled(false);
    ScopeGuard bulkEnd([this] { TreeView->setUpdatesEnabled(true); });
    TVisual progress(this);
    TVisual* const outer = Visual;
    Visual = &progress;
    ScopeGuard restoreVisual([outer] { Visual = outer; });

    TFileStream file(FileName, fmOpenRead);
    TBookItem item;
    TControlBookItemConverter converter(*tmpRV);
    String NewName, temporary;
    // The new book is built in the engine's new file beside the chosen name (removed again unless it
    // takes that name at the end).
    std::unique_ptr<TABSNewFileBeside> newFile;
    bool created = false, readError = false;
    std::exception_ptr failure;
    int lostPictures = 0, partialRTF = 0;
    try {
        const int version = ReadOldBookVersion(file);
        if (version < kOldBookFormatVersion && !AskConfirmation(ConversionQuestion(FileName)))
            throw EOperationCancelled(); // the user said no: nothing to report
        if (GetNewFileName(NewName, ProposedBookName(FileName))) {
            // Never over the older file or a book that a window has open.
            if (FileIdentity(NewName) == FileIdentity(FileName))
                throw Exception(u"Книга не может быть записана на место конвертируемого файла \"" + FileName + u"\"");
            if (FOwner)
                for (TBookForm* other : FOwner->BookForms())
                    if (other != this && !other->FileName().empty() && FileIdentity(other->FileName()) == FileIdentity(NewName))
                        throw Exception(u"Файл " + NewName + u" уже открыт!");
            // What an import or Save As killed half-way left beside the target goes first.
            (void)ABSRemoveStaleRewriteFiles(NewName);
            newFile = std::make_unique<TABSNewFileBeside>(NewName);
            temporary = newFile->Name();
            created = true; // from here on the temporary file is this run's
            if (!CreateNewBook(temporary)) throw EFCreateError(u"Не удалось создать файл \"" + NewName + u"\".");
            OpenDB(temporary);
            // Rows are posted in transactions of a bounded number of items: one write of the pages per
            // batch instead of one per row. The file is a temporary one until the end, so nothing
            // depends on the batches; a failure commits what was posted before it.
            DB->StartTransaction();
            const int32_t Count = ReadOldBookCount(file);
            progress.Start(u"Конвертация", u"Открывается \"" + ExtractFileName(FileName) + u"\"", 0, std::max(Count, 0));
            const int64_t size = file.Size();
            for (int32_t i = 1; i <= Count; ++i) {
                progress.NextVisual();
                if (file.Position() >= size)
                    throw Exception(Format(u"Ожидалось %d элементов, а загружено %d.\rВозможно файл поврежден.", Count, i - 1));
                item.LoadFromStream(file, version, converter);
                for (TPartConversion c : item.Conversion) {
                    if (c == TPartConversion::pcLostPictures) ++lostPictures;
                    if (c == TPartConversion::pcPartialRTF) ++partialRTF;
                }
                AddItemFromBookItem(item);
                if (i % kItemsPerTransaction == 0) {
                    DB->Commit(false);
                    DB->StartTransaction();
                }
                progress.SetText(Format(u"Открывается \"%s\"\n\rзагружено элементов %d из %d", ExtractFileName(FileName), i, Count));
            }
            // Versions 5 and 6 end with the older book's style sheet.
            if (version >= 5 && file.Position() < size) (void)LoadDocument(*tmpRV, file);
            SaveStyles();
            DB->Commit(false);
        }
    } catch (const EOldBookReadError&) {
        readError = true;
    } catch (...) {
        failure = std::current_exception();
        // Too few items or an engine error: the book keeps its items and the style sheet they use.
        if (created && HasBook()) {
            try {
                SaveStyles();
            } catch (...) { // the first failure is the one to report
            }
        }
    }
    // Whatever ended the run, the rows posted so far are kept.
    if (created && HasBook() && DB->InTransaction()) {
        try {
            DB->Commit(false);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    progress.Stop();
    if (readError) ShowError(EOldBookReadError().Message());

    if (created) {
        bool renamed = false;
        try {
            if (DB->Connected()) DB->FlushBuffers();
            CloseDatabase();
            // The book gets the read and write permissions of the older file.
            struct stat older;
            const mode_t mode = ::stat(FileSystemName(FileName).c_str(), &older) == 0 ? (older.st_mode & 0666) | 0600 : 0644;
            if (::fchmod(newFile->Fd(), mode) != 0)
                throw EWriteError(u"Не удалось записать файл \"" + NewName + u"\": " + RussianSystemErrorMessage(errno) + u".");
            SyncToDisk(temporary, false);
            if (std::rename(newFile->SysName().c_str(), FileSystemName(NewName).c_str()) != 0)
                throw EFCreateError(u"Не удалось создать файл \"" + NewName + u"\": " + RussianSystemErrorMessage(errno) + u".");
            newFile->Keep();
            renamed = true;
            SyncToDisk(ExtractFilePath(NewName), true);
            OpenDB(NewName);
            SetFileName(NewName);
        } catch (...) {
            // The book could not be completed: nothing of it stays, the window is left empty.
            CloseDatabase();
            newFile.reset(); // the file goes with its journal unless it was renamed
            TreeView->clear();
            NodeList.Clear();
            if (!renamed) SetCaption(u"Новая книга");
            else SetFileName(NewName);
            if (!failure) failure = std::current_exception();
        }
    } else if (!failure) {
        SetFileName(FileName); // the name was not given: an empty window named after the older file
    }
    TreeView->setUpdatesEnabled(true);
    if (HasBook()) SelectFirstNode();
    if (FOwner && FOwner->StatusBarLabel && HasBook())
        FOwner->StatusBarLabel->setText(ToQString(LoadingTimeText(work.ElapsedMs())));
    if (created && HasBook()) {
        const String losses = ImportLossText(lostPictures, partialRTF);
        if (!losses.empty()) ShowInformation(losses);
    }
    if (failure) std::rethrow_exception(failure);
}

void TBookForm::AddItemFromBookItem(TBookItem& Item) {
    // The node's place: under its parent section when that was added before, else at the top level;
    // deeper than the Level column holds, at the top level too.
    int index = 0;
    TTreeNode* parent = nullptr;
    if (Item.ParentID != 0) NodeList.GetNodeByID(Item.ParentID, index, parent);
    if (parent && (!parent->Data() || parent->Data()->ItemType != TBookItemType::biSection)) parent = nullptr;
    if (parent && parent->Level() + 1 > kMaxLevel) parent = nullptr;
    String name = AnsiToString(Item.Name);
    if (name.size() > static_cast<size_t>(kMaxNameLength)) name.resize(kMaxNameLength);
    TItemRow row;
    row.ID = Item.ID;
    row.ParentID = Item.ParentID;
    row.ItemType = static_cast<int16_t>(Item.ItemType);
    row.Mark = Item.MarkValue();
    row.Name = name;
    row.Level = static_cast<uint8_t>(parent ? parent->Level() + 1 : 0);
    row.SortCode = parent ? parent->childCount() : TreeView->topLevelItemCount();
    RawBytes parts[kItemPartCount];
    for (int k = 0; k < kItemPartCount; ++k) {
        TMemoryStream& s = Item.Part(static_cast<TItemPart>(k));
        parts[k].assign(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
        row.Parts[k] = &parts[k];
    }
    // The row first: a row the engine refuses (a repeated ID) leaves no node behind.
    const int32_t ID = Rows().InsertRow(row);
    TTreeNode* node = AddTreeNode(ID, Item.ParentID, name, row.Mark, Item.ItemType);
    if (!parent && node->parent()) TreeView->addTopLevelItem(node->parent()->takeChild(node->parent()->indexOfChild(node)));
}

} // namespace brimlow

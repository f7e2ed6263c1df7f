// The window of one open book, a child window of the main window. For now it shows the name of its
// file and nothing else: reading and writing book files, the tree, the view and the editors come with
// the book file schema and the book window's own operations.
#pragma once

#include <QWidget>

#include "platform/core/String.h"

class QLabel;

namespace brimlow {

class TBrimlowMainForm;

class TBookForm : public QWidget {
public:
    // Created empty, captioned "Новая книга". Requires: `owner` outlives the window.
    explicit TBookForm(TBrimlowMainForm* owner);
    // Puts a non-empty file name at the top of the owner's recently used files.
    ~TBookForm() override;

    // Opens a book file of any known format. Raises Exception with the message to show on failure.
    void Open(const String& FileName);
    // Opens a book database file and fills the window (a newly created book).
    void OpenDBAndLoadData(const String& FileName);
    const String& FileName() const { return FFileName; }
    void SetFileName(const String& Name); // also captions the window with the name without its path
    void SetCaption(const String& Text);
    // The settings have changed: the view follows the new colour and styles.
    void OnConfigChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TBrimlowMainForm* FOwner;
    String FFileName;
    QLabel* FNameLabel;
};

} // namespace brimlow

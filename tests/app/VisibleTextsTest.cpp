// The program speaks Russian: the texts a user can see (window titles, labels, buttons, tabs, headers,
// list entries, tool tips, status tips, menu entries, file dialog filters, messages) hold no English
// word. Names that are no English (the program's name, formats, "OK", the old format's product name)
// are allowed.
#include <map>
#include <set>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/BookTables.h"
#include "app/EngineDialogs.h"
#include "app/FailureText.h"
#include "app/frmAbout.h"
#include "app/frmBook.h"
#include "app/frmConvertImages.h"
#include "app/frmHyperLink.h"
#include "app/frmMainMDI.h"
#include "app/frmParagraph.h"
#include "app/frmPreview.h"
#include "app/frmSearch.h"
#include "app/frmSetup.h"
#include "app/frmSort.h"
#include "app/frmStat.h"
#include "platform/core/Exceptions.h"
#include "platform/gui/FontNameBox.h"
#include "platform/gui/QtTranslations.h"
#include "platform/gui/SettingsStore.h"
#include "richtext/controls/qt/RVDialogs.h"
#include "tests/app/AppTestSupport.h"

namespace brimlow {
namespace visible_texts_test {

// One of each of the program's dialogs, made as the program makes them.
struct TEveryDialog {
    TAboutBox about;
    TConvertImagesForm convert;
    TLinkForm link;
    TParaFormatDlg para;
    TPrintPreviewForm preview;
    TSearchForm search;
    TSetupForm setup;
    TSortForm sort;
    TStatForm stat;
    TPasswordDialog password;
    TRVSymbolDialog symbol{QFont()};
    TRVListDialog list{TRVListRequest{}};
    TRVPictureSizeDialog size{100, 80};
    std::vector<QWidget*> All() {
        return {&about, &convert, &link, &para, &preview, &search, &setup, &sort, &stat, &password, &symbol, &list, &size};
    }
};

class VisibleTextsTest : public testing::AppTest {
protected:
    // The Latin words of a text that are not among the allowed names; file patterns ("*.qbk") and
    // addresses are no words.
    static QStringList EnglishWords(QString text) {
        static const std::set<QString> kAllowed = {
            QStringLiteral("Brimlow"), QStringLiteral("OK"),   QStringLiteral("Web"),  QStringLiteral("HTML"),
            QStringLiteral("RTF"),     QStringLiteral("TXT"),  QStringLiteral("JPEG"), QStringLiteral("PNG"),
            QStringLiteral("GIF"),     QStringLiteral("BMP"),  QStringLiteral("PDF"),  QStringLiteral("Julie"),
            QStringLiteral("CookBook"), QStringLiteral("Quarnel"), QStringLiteral("Fennimar"),
            QStringLiteral("ii"), QStringLiteral("iii"), QStringLiteral("II"), QStringLiteral("III")}; // Roman numerals
        static const QRegularExpression kPattern(
            QStringLiteral("\\*\\.[A-Za-z*]+|[A-Za-z]+://\\S+|\\S+@\\S+|[\\w-]+\\.[A-Za-z]{2,}\\b"),
            QRegularExpression::UseUnicodePropertiesOption);
        static const QRegularExpression kWord(QStringLiteral("[A-Za-z]{2,}"));
        text = text.section(QLatin1Char('\t'), 0, 0); // a menu entry's shortcut follows a tab
        text.remove(kPattern);
        QStringList out;
        for (auto it = kWord.globalMatch(text); it.hasNext();) {
            const QString word = it.next().captured();
            if (!kAllowed.count(word)) out << word;
        }
        return out;
    }

    void Check(const QString& where, const QString& text) {
        const QStringList words = EnglishWords(text);
        EXPECT_TRUE(words.isEmpty()) << where.toStdString() << ": \"" << text.toStdString() << "\"";
    }

    static QString Where(const QObject* o) {
        return QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(' ') + o->objectName();
    }

    void CheckActions(const QWidget* w) {
        for (const QAction* a : w->actions()) {
            Check(Where(a), a->text());
            Check(Where(a), a->toolTip());
            Check(Where(a), a->statusTip());
            if (a->menu()) CheckWidget(a->menu());
        }
    }

    // The texts of the window and every widget in it.
    void CheckWidget(QWidget* root) {
        std::vector<QWidget*> widgets{root};
        for (QWidget* w : root->findChildren<QWidget*>()) widgets.push_back(w);
        for (QWidget* w : widgets) {
            if (dynamic_cast<TFontNameBox*>(w)) continue; // font names
            const QString where = Where(w);
            if (w->isWindow()) Check(where, w->windowTitle());
            Check(where, w->toolTip());
            Check(where, w->statusTip());
            CheckActions(w);
            if (auto* l = qobject_cast<QLabel*>(w)) {
                if (l->objectName() != QLatin1String("WebLabel") && l->objectName() != QLatin1String("MailLabel") &&
                    l->objectName() != QLatin1String("ProductName") && l->objectName() != QLatin1String("LabelVersion") &&
                    !l->text().startsWith(QStringLiteral("Шрифт: "))) // a font's name
                    Check(where, l->text());
            } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                Check(where, b->text());
            } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
                Check(where, g->title());
            } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
                for (int i = 0; i < t->count(); ++i) Check(where, t->tabText(i));
            } else if (auto* c = qobject_cast<QComboBox*>(w)) {
                for (int i = 0; i < c->count(); ++i) Check(where, c->itemText(i));
            } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
                for (int i = 0; i < tree->columnCount(); ++i) Check(where, tree->headerItem()->text(i));
            } else if (auto* list = qobject_cast<QListWidget*>(w)) {
                for (int i = 0; i < list->count(); ++i) Check(where, list->item(i)->text());
            }
        }
    }
};

TEST_F(VisibleTextsTest, NoEnglishWordInTheWindowsDialogsAndMessages) {
    const TRussianTranslations translations; // as the program loads them at its start
    ASSERT_TRUE(translations.QtCatalogueLoaded());
    const String book = FromQString(Dir.filePath(QStringLiteral("Книга.qbk")));
    ASSERT_TRUE(CreateNewBook(book));
    {
        TBrimlowMainForm main;
        main.show();
        main.LoadFile(book);
        main.actNewRecipeClick();
        ASSERT_TRUE(main.ActiveBookForm());
        CheckWidget(&main);
        for (QWidget* menu : {static_cast<QWidget*>(main.TreeViewMenu), static_cast<QWidget*>(main.EditPopupMenu),
                              static_cast<QWidget*>(main.ImgPopupMenu), static_cast<QWidget*>(main.ViewerPopupMenu)})
            CheckWidget(menu);
        for (const TFileDialog* d : {&main.OpenDialog, &main.SaveDialog}) {
            Check(QStringLiteral("file dialog"), ToQString(d->Title));
            // The filters' names: every other entry of "name|patterns|...".
            const QStringList parts = ToQString(d->Filter).split(QLatin1Char('|'));
            for (qsizetype i = 0; i < parts.size(); i += 2) Check(QStringLiteral("file dialog filter"), parts[i]);
        }
    }
    TEveryDialog dialogs;
    for (QWidget* w : dialogs.All()) CheckWidget(w);

    // The failures the program reports from the runtime, the file layer and the engine.
    for (const std::exception* e : std::initializer_list<const std::exception*>{
             new EFCreateError(u"Cannot create file \"/x\". Permission denied"), new EFOpenError(u"Cannot open file \"/x\""),
             new EWriteError(u"Cannot flush"), new Exception(u"Native error: 20162")}) {
        Dialogs.Messages.clear();
        ShowFailure(u"Не удалось сохранить книгу.", *e);
        ASSERT_EQ(Dialogs.Messages.size(), 1u);
        Check(QStringLiteral("failure"), ToQString(Dialogs.Messages[0].Text));
        EXPECT_FALSE(Dialogs.Messages[0].Details.empty()); // the system's words are kept as details
        delete e;
    }
}

// The program's own failures with files say in Russian what could not be done, with the system's reason
// in its Russian wording (glibc's ru_RU messages).
TEST_F(VisibleTextsTest, FileFailuresOfTheProgramSayWhyInRussian) {
    const QString missing = Dir.filePath(QStringLiteral("нет/файл.qbk"));
    try {
        SyncToDisk(FromQString(missing), false);
        ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), u"Не удалось записать на диск \"" + FromQString(missing) + u"\": Нет такого файла или каталога.");
    }
    // The settings file in a "folder" that is a file.
    const QString plain = Dir.filePath(QStringLiteral("plain"));
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TSettingsStore store(FromQString(plain + QStringLiteral("/settings.ini")));
    store.WriteString(u"Options", u"Name", u"value");
    try {
        store.UpdateFile();
        ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), u"Не удалось записать файл настроек \"" + store.FileName() + u"\": Это не каталог.");
    }

    TBrimlowMainForm main;
    // A new book in a folder that does not exist.
    Dialogs.FileNames = {FromQString(missing)};
    main.actFileNewClick();
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Text, u"Не удалось создать книгу \"" + FromQString(missing) +
                                            u"\".\rФайл не удаётся создать: Нет такого файла или каталога.");
    EXPECT_TRUE(main.BookForms().empty());
    // A named pipe is no book file.
    const QString pipe = Dir.filePath(QStringLiteral("канал.qbk"));
    ASSERT_EQ(::mkfifo(pipe.toUtf8().constData(), 0600), 0);
    Dialogs.Messages.clear();
    main.LoadFile(FromQString(pipe));
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Text, u"Не удалось открыть файл \"" + FromQString(pipe) +
                                            u"\".\rЭто не файл книги, а папка или устройство: \"" + FromQString(pipe) + u"\".");
}

// Every label of every dialog shows its whole text: the text, measured with the label's font, fits the
// rectangle the label has, and no other control of the dialog lies over the label (nor over the About
// box's credits).
TEST_F(VisibleTextsTest, EveryLabelOfEveryDialogShowsItsWholeText) {
    TEveryDialog dialogs;
    for (QWidget* dialog : dialogs.All()) {
        dialog->show();
        QApplication::processEvents();
        const QString where = QString::fromLatin1(dialog->metaObject()->className());
        // The controls a user reads or uses: labels, buttons, boxes, and the credits panel.
        std::vector<QWidget*> leaves;
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->isWindow()) continue;
            if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                qobject_cast<QLineEdit*>(w) || dynamic_cast<TCreditsPanel*>(w))
                leaves.push_back(w);
        }
        for (QWidget* w : leaves) {
            const QRect rect(w->mapTo(dialog, QPoint(0, 0)), w->size());
            auto* label = qobject_cast<QLabel*>(w);
            if (label && !label->text().isEmpty() && label->pixmap().isNull()) {
                QString text = label->text();
                if (label->buddy()) text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
                const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
                const QFontMetrics fm(label->font());
                const QSize need = fm.boundingRect(QRect(0, 0, label->wordWrap() ? box.width() : 100000, 100000),
                                                   (label->wordWrap() ? Qt::TextWordWrap : 0) | Qt::AlignLeft | Qt::AlignTop, text)
                                       .size();
                EXPECT_LE(need.width(), box.width()) << where.toStdString() << " \"" << text.toStdString() << "\"";
                EXPECT_LE(need.height(), box.height()) << where.toStdString() << " \"" << text.toStdString() << "\"";
            }
            if (auto* credits = dynamic_cast<TCreditsPanel*>(w)) {
                EXPECT_GE(credits->height(), credits->fontMetrics().height()) << "a whole line of the credits fits";
            }
            if (!label && !dynamic_cast<TCreditsPanel*>(w)) continue;
            for (QWidget* other : leaves) {
                if (other == w || w->isAncestorOf(other) || other->isAncestorOf(w)) continue;
                const QRect otherRect(other->mapTo(dialog, QPoint(0, 0)), other->size());
                EXPECT_FALSE(rect.intersects(otherRect))
                    << where.toStdString() << ": " << w->metaObject()->className() << " \""
                    << (label ? label->text().toStdString() : std::string()) << "\" lies under "
                    << other->metaObject()->className() << " " << other->objectName().toStdString();
            }
        }
        dialog->hide();
    }
}

// The mnemonic letter ("&" before it) of a caption; none without one.
QChar Mnemonic(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&')) continue;
        if (caption[i + 1] != QLatin1Char('&')) return caption[i + 1].toLower();
        ++i;
    }
    return {};
}

TEST_F(VisibleTextsTest, EveryCheckBoxAndTabOfTheDialogsHasAMnemonicUniqueInItsWindow) {
    TSearchForm search;
    TSetupForm setup;
    TLinkForm link;
    TConvertImagesForm convert;
    TSortForm sort;
    for (QWidget* dialog : std::initializer_list<QWidget*>{&search, &setup, &link, &convert, &sort}) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        std::map<QChar, QString> taken;
        auto use = [&](const QString& caption, bool required) {
            const QChar m = Mnemonic(caption);
            if (m.isNull()) {
                EXPECT_FALSE(required) << "no mnemonic: " << caption.toStdString();
                return;
            }
            const auto [at, fresh] = taken.emplace(m, caption);
            EXPECT_TRUE(fresh) << caption.toStdString() << " and " << at->second.toStdString();
        };
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (auto* b = qobject_cast<QAbstractButton*>(w)) use(b->text(), qobject_cast<QCheckBox*>(w) != nullptr);
            else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) use(l->text(), false);
            else if (auto* g = qobject_cast<QGroupBox*>(w)) use(g->title(), false);
            else if (auto* t = qobject_cast<QTabWidget*>(w))
                for (int i = 0; i < t->count(); ++i) use(t->tabText(i), true);
        }
    }
}

} // namespace visible_texts_test
} // namespace brimlow

// The open and save dialogs on the Qt backend, driven as a tester would:
// find the dialog, look at it, type a name, press its Open or Save button.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "platform/ui/FileDialog.h"
#include "platform/ui/qt/FileDialogs.h"
#include "platform/ui/qt/QtBackend.h"
#include "tests/support/TempDir.h"

namespace {
constexpr DWORD kOpenFlags = 8392712;  // file must exist, keep the folder, sizable
constexpr DWORD kSaveFlags = 2056;     // path must exist, keep the folder
constexpr const char* kAllFiles = "All files (*.*)|*.*|";

// What the tester saw in the dialog and did with it.
struct Seen {
    QString title;
    QString typedName;
    QString folder;  // the one the dialog opened in
    QStringList filterEntries;
    QStringList listedFiles;
    bool saveMode = false;
    int warnings = 0;
    int refusedByButton = 0;  // typed names the dialog's button would not take
};

QPushButton* AcceptButton(QFileDialog& box) {
    auto* buttons = box.findChild<QDialogButtonBox*>("buttonBox");
    if (buttons == nullptr) return nullptr;
    for (auto role : {QDialogButtonBox::Open, QDialogButtonBox::Save})
        if (QPushButton* b = buttons->button(role)) return b;
    return nullptr;
}

class QtFileDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(dir.path() / "README") << "no extension";
        std::ofstream(dir.path() / "song.mp3") << "mp3";
        std::filesystem::create_directory(dir.path() / "sub");
    }

    // Runs the dialog; `steps` are the names typed one after another (each
    // followed by a click on the dialog's button); the dialog is cancelled
    // when they are used up.
    INT_PTR Drive(CFileDialog& dialog, std::vector<QString> steps,
                  const std::function<INT_PTR()>& run = {}) {
        QTimer driver;
        size_t next = 0;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* warning = qobject_cast<QMessageBox*>(modal)) {
                ++seen.warnings;
                warning->accept();
                return;
            }
            auto* box = qobject_cast<QFileDialog*>(modal);
            if (box == nullptr) return;
            if (next == 0) Look(*box);
            if (next >= steps.size()) return box->reject();
            auto* name = box->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            const QString typed = steps[next++];
            // Typed outside this timer's own slot: a warning the dialog opens
            // must leave the timer free to answer it.
            QTimer::singleShot(0, name, [this, box, name, typed] {
                name->setFocus();
                name->selectAll();
                QTest::keyClicks(name, typed);
                // The name is typed whole; no completion is picked instead.
                if (QCompleter* completer = name->completer()) completer->popup()->hide();
                QPushButton* accept = AcceptButton(*box);
                if (accept && accept->isEnabled())
                    QTest::mouseClick(accept, Qt::LeftButton);
                else
                    ++seen.refusedByButton;
            });
        });
        driver.start(50);
        return run ? run() : dialog.DoModal();
    }

    void Look(QFileDialog& box) {
        seen.title = box.windowTitle();
        seen.typedName = box.findChild<QLineEdit*>("fileNameEdit")->text();
        seen.folder = box.directory().absolutePath();
        seen.saveMode = box.acceptMode() == QFileDialog::AcceptSave;
        if (auto* filters = box.findChild<QComboBox*>("fileTypeCombo"))
            for (int i = 0; i < filters->count(); ++i) seen.filterEntries << filters->itemText(i);
        // Wait for the folder to be read, then list what the view shows.
        QAbstractItemModel* model = box.findChild<QAbstractItemView*>("listView")->model();
        const QModelIndex root = box.findChild<QAbstractItemView*>("listView")->rootIndex();
        QElapsedTimer timer;
        timer.start();
        while (model->rowCount(root) < 3 && timer.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        for (int r = 0; r < model->rowCount(root); ++r)
            seen.listedFiles << model->index(r, 0, root).data().toString();
        seen.listedFiles.sort();
    }

    QString In(const char* name) const {
        return QString::fromStdString((dir.path() / name).string());
    }

    TempDir dir;
    Seen seen;
};

TEST_F(QtFileDialogTest, OpenShowsEveryFileAndTakesOnlyOneThatExists) {
    CFileDialog open(TRUE, nullptr, (dir.path() / "x").c_str(), kOpenFlags, kAllFiles);
    open.m_ofn.lpstrTitle = "Select the file to copy";
    const auto before = std::filesystem::current_path();
    // A name that does not exist is refused with a warning; then one that does.
    EXPECT_EQ(Drive(open, {"missing.bin", "README"}), IDOK);
    EXPECT_EQ(open.GetPathName(), In("README").toStdString());
    EXPECT_EQ(seen.title, "Select the file to copy");
    EXPECT_FALSE(seen.saveMode);
    EXPECT_EQ(seen.warnings + seen.refusedByButton, 1) << "the missing file was refused";
    EXPECT_EQ(seen.filterEntries, QStringList{"All files (*.*)"}) << "one entry, as given";
    EXPECT_EQ(seen.listedFiles, (QStringList{"README", "song.mp3", "sub"}))
        << "a file without a dot is shown too";
    EXPECT_EQ(std::filesystem::current_path(), before) << "the working folder stays";
}

TEST_F(QtFileDialogTest, SaveProposesTheNameAndAsksNoOverwriteQuestion) {
    const std::string proposed = (dir.path() / "song.mp3").string();
    CFileDialog save(FALSE, nullptr, proposed.c_str(), kSaveFlags, kAllFiles);
    save.m_ofn.lpstrTitle = "Save the file as";
    // Accepting the proposed name of a file that exists: no question of Qt's.
    EXPECT_EQ(Drive(save, {"song.mp3"}), IDOK);
    EXPECT_EQ(save.GetPathName(), proposed);
    EXPECT_EQ(seen.typedName, "song.mp3");
    EXPECT_EQ(seen.title, "Save the file as");
    EXPECT_TRUE(seen.saveMode);
    EXPECT_EQ(seen.warnings, 0);
}

TEST_F(QtFileDialogTest, SaveRefusesAFolderThatDoesNotExist) {
    CFileDialog save(FALSE, nullptr, (dir.path() / "out.bin").c_str(), kSaveFlags, kAllFiles);
    EXPECT_EQ(Drive(save, {"nowhere/out.bin", "out.bin"}), IDOK);
    EXPECT_EQ(seen.warnings + seen.refusedByButton, 1) << "the missing folder was refused";
    EXPECT_EQ(save.GetPathName(), In("out.bin").toStdString());
    EXPECT_EQ(seen.title, "Save As") << "no title given: the dialog's own";
}

TEST_F(QtFileDialogTest, CancelLeavesNoPath) {
    CFileDialog open(TRUE, nullptr, nullptr, kOpenFlags, nullptr);
    EXPECT_EQ(Drive(open, {}), IDCANCEL);
    EXPECT_EQ(open.GetPathName(), "");
}

// A dialog whose caller names no folder opens in the user's home folder the
// first time and then where the last one of the run chose its file, whatever
// the working folder is.
TEST_F(QtFileDialogTest, ADialogOpensWhereTheLastOneWasAndFirstInTheHomeFolder) {
    const auto home = dir.path() / "home";
    std::filesystem::create_directory(home);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(home / name) << name;
    std::ofstream(dir.path() / "sub" / "pick.txt") << "pick";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_NE(std::filesystem::current_path(), home);

    FileDialogFolder folder;  // a fresh run's
    CFileDialog first(TRUE, nullptr, nullptr, kOpenFlags, kAllFiles);
    EXPECT_EQ(
        Drive(first, {In("sub/pick.txt")}, [&] { return RunQtFileDialog(first, nullptr, folder); }),
        IDOK);
    EXPECT_EQ(seen.folder.toStdString(), home.string()) << "the first time: the home folder";

    CFileDialog second(FALSE, nullptr, "out.bin", kSaveFlags, kAllFiles);
    EXPECT_EQ(Drive(second, {}, [&] { return RunQtFileDialog(second, nullptr, folder); }),
              IDCANCEL);
    EXPECT_EQ(seen.folder, In("sub")) << "where the last one chose its file";
    EXPECT_EQ(seen.typedName, "out.bin");

    // A cancelled dialog leaves the memory as it was.
    CFileDialog third(TRUE, nullptr, nullptr, kOpenFlags, kAllFiles);
    Drive(third, {}, [&] { return RunQtFileDialog(third, nullptr, folder); });
    EXPECT_EQ(seen.folder, In("sub"));
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}

// The same through the window layer: one memory for every dialog of the run,
// open and save alike.
TEST_F(QtFileDialogTest, TheLayersDialogsShareWhereTheLastOneWas) {
    std::ofstream(dir.path() / "sub" / "pick.txt") << "pick";
    CFileDialog open(TRUE, nullptr, nullptr, kOpenFlags, kAllFiles);
    EXPECT_EQ(Drive(open, {In("sub/pick.txt")}), IDOK);
    CFileDialog save(FALSE, nullptr, "out.bin", kSaveFlags, kAllFiles);
    EXPECT_EQ(Drive(save, {"out.bin"}), IDOK);
    EXPECT_EQ(seen.folder, In("sub"));
    EXPECT_EQ(save.GetPathName(), In("sub/out.bin").toStdString()) << "saved where it opened";
}

TEST(QtNameFiltersTest, PatternsAsQtReadsThem) {
    struct Case {
        const char* filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"All files (*.*)|*.*|", {"All files (*.*) (*)"}},
        {"", {}},
        {"Music|*.mp3;*.wav|All files|*.*||", {"Music (*.mp3 *.wav)", "All files (*)"}},
        {"Text|*.txt", {"Text (*.txt)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(QtNameFilters(c.filter), c.expected) << c.filter;
}
}  // namespace

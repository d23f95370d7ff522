#pragma once
// What a tester does to the real Qt window, and how the local files are made
// and read: clicks on buttons and rows, double-clicks, typing, the answers to
// the real file dialogs. Free of any one suite, so every end-to-end suite
// (and any test on the real window) drives the window the same way.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tester {
using Strings = std::vector<std::string>;

// A click as the mouse makes it, on an enabled, shown widget.
inline void Click(QWidget* widget, const std::string& what) {
    ASSERT_TRUE(widget && widget->isEnabled() && widget->isVisible())
        << what << " cannot be clicked";
    QTest::mouseClick(widget, Qt::LeftButton);
}

inline QPoint RowCenter(QTableWidget* table, int row) {
    return table->visualItemRect(table->item(row, 0)).center();
}
// A click on the first cell of `row`, scrolled into view first.
inline void ClickRow(QTableWidget* table, int row) {
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(row >= 0 && row < table->rowCount() && table->item(row, 0))
        << "no row " << row << " of " << table->rowCount();
    table->scrollToItem(table->item(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, RowCenter(table, row));
}
// As the mouse makes it: a click, then the second press.
inline void DoubleClickRow(QTableWidget* table, int row) {
    ClickRow(table, row);
    if (::testing::Test::HasFatalFailure()) return;
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, RowCenter(table, row));
}
// Column `column` of every row, as the table on the screen shows it.
inline Strings Column(QTableWidget* table, int column) {
    Strings texts;
    for (int r = 0; r < table->rowCount(); ++r) {
        QTableWidgetItem* item = table->item(r, column);
        texts.push_back(item ? item->text().toStdString() : "");
    }
    return texts;
}
inline std::string Header(QTableWidget* table, int column) {
    QTableWidgetItem* item = table->horizontalHeaderItem(column);
    return item ? item->text().toStdString() : "";
}

// Replaces an edit's text by typing: select all, delete, type.
inline void TypeInto(QLineEdit* edit, const std::string& text) {
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
    ASSERT_EQ(edit->text().toStdString(), text);
}

inline size_t Count(const Strings& list, const std::string& s) {
    return static_cast<size_t>(std::count(list.begin(), list.end(), s));
}
inline bool Has(const Strings& list, const std::string& s) {
    return Count(list, s) > 0;
}

// Local files.
inline std::vector<char> Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// `size` bytes that differ from one seed to another.
inline void MakeFile(const std::filesystem::path& path, size_t size, unsigned seed) {
    std::vector<char> bytes(size);
    uint32_t x = seed;
    for (auto& b : bytes) b = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(size));
}
// The names in a folder, sorted.
inline Strings Entries(const std::filesystem::path& folder) {
    Strings names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The program's real Qt file dialogs, answered by typing a path into the name
// field and pressing Enter, as a tester would.
class FileDialogs {
  public:
    // The next file dialog gets `path` typed into its name field and Enter;
    // a dialog with no answer waiting is cancelled.
    void TypeIntoFileDialog(const std::filesystem::path& path) {
        dialogAnswers.push_back(path.string());
    }
    // Answers `modal` when it is a file dialog; false for any other window.
    bool AnswerFileDialog(QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr || !dialog->isVisible()) return false;
        if (dialog == answered_) return true;  // still closing after the last answer
        answered_ = dialog;
        dialogTitles.push_back(dialog->windowTitle().toStdString());
        offeredNames.push_back(dialog->selectedFiles().value(0).toStdString());
        dialogFolders.push_back(dialog->directory().absolutePath().toStdString());
        if (dialogAnswers.empty()) {
            dialog->reject();
            return true;
        }
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (name == nullptr) {
            ADD_FAILURE() << "the file dialog has no name field";
            dialog->reject();
            return true;
        }
        name->setText(QString::fromStdString(dialogAnswers.front()));
        dialogAnswers.erase(dialogAnswers.begin());
        QTest::keyClick(name, Qt::Key_Return);
        return true;
    }

    Strings dialogAnswers;
    Strings dialogTitles;   // of each dialog shown, in order
    Strings offeredNames;   // the path each dialog proposed
    Strings dialogFolders;  // the folder each dialog opened in

  private:
    QPointer<QFileDialog> answered_;
};
}  // namespace tester

#pragma once
// End-to-end tests answer the program's real Qt file dialogs by typing a path
// into the name field and pressing Enter, as a tester would, and compare the
// local files those dialogs name.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

    static std::vector<char> Bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // `size` bytes that differ from one seed to another.
    static void MakeFile(const std::filesystem::path& path, size_t size, unsigned seed) {
        std::vector<char> bytes(size);
        uint32_t x = seed;
        for (auto& b : bytes) b = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(size));
    }

    std::vector<std::string> dialogAnswers;
    std::vector<std::string> dialogTitles;  // of each dialog shown, in order
    std::vector<std::string> offeredNames;  // the path each dialog proposed

  private:
    QPointer<QFileDialog> answered_;
};

#pragma once
// The real dialog on the Qt backend (offscreen in tests) against the fake
// component. Modal boxes are answered by a timer, as a person would click.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/QuillonDlg.h"
#include "platform/com/Registration.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"
#include "tests/support/FakeMobileDevice.h"
#include "tests/support/TempDir.h"

class QtFixture : public ::testing::Test {
  public:
    static QtBackend* backend;

  protected:
    void SetUp() override {
        ui::SetResources(&QuillonResources());
        fake::Reset();
        ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, fake::LibraryPath()), S_OK);
        QObject::connect(&answerer_, &QTimer::timeout, [this] { AnswerModal(); });
        answerer_.start(10);
    }
    void TearDown() override {
        answerer_.stop();
        if (dlg) {
            dlg->Unrealise();
            dlg.reset();
        }
    }

    CQuillonDlg& Open() {
        dlg = std::make_unique<CQuillonDlg>();
        app.m_pMainWnd = dlg.get();  // as the application makes it its main window
        backend->Open(*dlg);
        return *dlg;
    }
    DialogWindow& Window() { return *QtBackend::WindowOf(*dlg); }
    QWidget* Widget(int id) { return Window().ControlWidget(id); }

    // Runs the event loop until `done` or two seconds have passed.
    static bool SpinUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // What the answering timer does with the next modal window it finds.
    std::function<bool(QWidget*)> onModal = [](QWidget*) { return false; };
    std::vector<std::string> boxes;
    CWinApp app;
    std::unique_ptr<CQuillonDlg> dlg;

  public:
    // As a person who agrees: OK (or Yes) when the box offers it.
    static void ClickDefault(QMessageBox* box) {
        for (auto button : {QMessageBox::Ok, QMessageBox::Yes})
            if (QAbstractButton* b = box->button(button)) return b->click();
        box->accept();
    }

  private:
    void AnswerModal() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.push_back(box->text().toStdString());
            if (!onModal(box)) ClickDefault(box);
        } else {
            onModal(modal);
        }
    }

    ScopedRegistry registry_;
    QTimer answerer_;
};

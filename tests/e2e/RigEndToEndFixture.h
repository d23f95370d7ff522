#pragma once
// The real program with a phone on a rig that stands in for its cable: the
// window opened on the rig's connection type, and what a tester does to a
// copy that runs over that cable (cancel it, pull the cable, plug it back).
#include <QTimer>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "tests/e2e/EndToEndFixture.h"

// Does something once, as a tester would, when `ready` holds during a wait.
class When {
  public:
    When(std::function<bool()> ready, std::function<void()> act) {
        QObject::connect(&timer_, &QTimer::timeout, [this, ready, act] {
            if (done || !ready()) return;
            done = true;
            act();
        });
        timer_.start(20);
    }
    bool done = false;

  private:
    QTimer timer_;
};

template <class RigType>
class RigEndToEndFixture : public EndToEndFixture {
  protected:
    // `entry`: the rig's line in the connection-type box.
    explicit RigEndToEndFixture(int entry) : entry_(entry) {}

    // What the rig saw, shown when a test failed.
    virtual std::string RigLog() const = 0;

    void TearDown() override {
        if (HasFailure() && rig) std::cerr << RigLog();
        QtFixture::TearDown();
        rig.reset();
        EndToEndFixture::TearDown();
    }
    // The window open on the rig's connection type, after one Detect.
    CQuillonDlg& Detected() {
        CQuillonDlg& d = Open();
        ChooseConnection(entry_);
        ClickOn(IDC_DETECT);
        return d;
    }
    CQuillonDlg& Connected() {
        Open();
        ChooseConnection(entry_);
        return EndToEndFixture::Connected();
    }
    // Copies `original` to the phone and clicks Cancel once the bar shows 5%.
    void CancelMidCopyTo(CQuillonDlg& d, const std::filesystem::path& original) {
        TypeIntoFileDialog(original);
        bool usable = false;
        When cancel([&] { return d.m_progress.GetPos() >= 5; },
                    [&] {
                        usable = Widget(IDC_CANCEL_OP)->isEnabled();
                        QTest::mouseClick(Widget(IDC_CANCEL_OP), Qt::LeftButton);
                    });
        ClickOn(IDC_COPY_TO);
        EXPECT_TRUE(cancel.done);
        EXPECT_TRUE(usable) << "Cancel is offered during the copy";
    }
    // Copies the phone's `name` into the local folder and pulls the cable
    // once the bar shows 5%; the window should then be back at the devices.
    void UnplugMidCopyFrom(CQuillonDlg& d, const std::string& name) {
        MarkItem(name);
        TypeIntoFileDialog(local / name);
        When pull([&] { return d.m_progress.GetPos() >= 5; }, [&] { rig->Unplug(); });
        ClickOn(IDC_COPY_FROM);
        EXPECT_TRUE(pull.done);
        EXPECT_EQ(NewBoxes(), Strings{"Error: Data transfer to/from mobile device failed."});
        EXPECT_EQ(d.m_bConnected, 0);
        EXPECT_FALSE(Widget(IDC_ITEM_LIST)->isVisible())
            << "the device list, not the phone's items";
        EXPECT_TRUE(Widget(IDC_DEVICE_LIST)->isVisible());
        EXPECT_TRUE(Entries(local).empty()) << "nothing partial is kept";
    }
    // Plugs the phone back in, finds it again and connects. Call in
    // ASSERT_NO_FATAL_FAILURE.
    void PlugBackAndConnect(CQuillonDlg& d) {
        rig->Plug();
        ClickOn(IDC_DETECT);
        ASSERT_EQ(d.m_listDevices.GetItemCount(), 1);
        ClickRow(IDC_DEVICE_LIST, 0);
        ClickOn(IDC_CONNECT);
    }

    std::unique_ptr<RigType> rig;

  private:
    int entry_;
};

// The component's own account of its last failed operation, handed out as
// the LastFailure option: the system's words and the path they concern.
#include <functional>

#include "tests/tessaro/ComponentFixture.h"

namespace {
// Makes operations on a simulated device fail and reads the LastFailure option after each,
// checking the code from Wait together with the reason text. LastFailure reads the option through
// the component's interface, so a test must Wait for an operation to end before asking. A reason
// stays through a later success, but a failing detection must not show an older one.
class FailureReason : public ComponentFixture {
  protected:
    std::string LastFailure() {
        _variant_t value;
        EXPECT_EQ(device->GetOption(_bstr_t("LastFailure").get(), &value), S_OK);
        EXPECT_EQ(value.vt, VT_BSTR);
        // EXPECT_EQ lets the test go on, so the type is checked again before bstrVal is read. The
        // true asks for a copy, which leaves the variant and the _bstr_t each to free a string of
        // their own.
        return value.vt == VT_BSTR ? _bstr_t(value.bstrVal, true).narrow() : std::string("?");
    }
};

TEST_F(FailureReason, EachFailingOperationSaysWhyAndWhere) {
    Devices({Phone("usb")});
    ASSERT_EQ(ConnectTo(), 0);
    EXPECT_EQ(LastFailure(), "") << "nothing has failed yet";
    WriteFile(Storage("usb") / "taken.bin", "old");
    const auto local = dir.path() / "taken.bin";
    WriteFile(local, "new");
    std::filesystem::create_directories(Storage("usb") / "Trip");
    struct Case {
        const char* what;
        std::function<void()> start;
        LONG code;
        std::string reason;
    };
    // The path in the reason belongs to the side that failed: a name taken on the device is given
    // from the device's root, as /taken.bin, and a missing local file by its full local path.
    // Order matters, since the check after the loop expects the last case's reason.
    const Case cases[] = {
        {"a copy onto a name that exists",
         [&] {
             device->TransferFile(_bstr_t(local.string()).get(), _bstr_t("taken.bin").get(), 1,
                                  255);
         },
         83, "File exists: /taken.bin"},
        {"a copy of a local file that is not there",
         [&] {
             device->TransferFile(_bstr_t((dir.path() / "none.bin").string()).get(),
                                  _bstr_t("none.bin").get(), 1, 255);
         },
         32, "No such file or directory: " + (dir.path() / "none.bin").string()},
        {"a folder that exists", [&] { device->CreateFolder(_bstr_t("Trip").get()); }, 83,
         "File exists: /Trip"},
    };
    for (const Case& c : cases) {
        // This only starts the operation; its code comes from Wait, and the reason is read after
        // that.
        c.start();
        EXPECT_EQ(Wait(), c.code) << c.what;
        EXPECT_EQ(LastFailure(), c.reason) << c.what;
    }
    device->Refresh();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(LastFailure(), "File exists: /Trip") << "the last failure's reason stays";
}

// A detection that fails says its own reason (what the device-list file
// says of it, or nothing), never an earlier operation's.
TEST_F(FailureReason, AFailingDetectionNeverShowsAnEarlierReason) {
    Devices({Phone("usb")});
    ASSERT_EQ(ConnectTo(), 0);
    std::filesystem::create_directories(Storage("usb") / "Trip");
    device->CreateFolder(_bstr_t("Trip").get());
    ASSERT_EQ(Wait(), 83);
    ASSERT_EQ(LastFailure(), "File exists: /Trip");
    device->Disconnect();
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(Detect(8), 20) << "no MTP device";
    // Only the old text is ruled out, because the detection may give a reason of its own or none.
    EXPECT_EQ(LastFailure().find("Trip"), std::string::npos) << LastFailure();
}

// A name the caller gives that no file can have is refused with its code,
// and the reason says what is wrong with it, on every driver alike.
TEST_F(FailureReason, ANameNoFileCanHaveSaysWhy) {
    Devices({Phone("usb")});
    ASSERT_EQ(ConnectTo(), 0);
    WriteFile(Storage("usb") / "a.txt", "a");
    // The file was written behind the component's back after connecting, so its listing is read
    // again before RowOf looks for the row.
    device->Refresh();
    ASSERT_EQ(Wait(), 0);
    const LONG row = RowOf("a.txt");
    ASSERT_GE(row, 0);
    const auto local = dir.path() / "local.txt";
    WriteFile(local, "l");
    struct Case {
        const char* what;
        std::function<void()> start;
        LONG code;
    };
    // "x/y" holds a path separator, ".." means the parent folder, and 300 characters exceed the
    // 255 bytes that common Linux file systems allow in a name. The codes differ by operation, 64
    // for the folder and 2 for the others, but the reason opens alike.
    const Case cases[] = {
        {"a folder", [&] { device->CreateFolder(_bstr_t("x/y").get()); }, 64},
        {"a copy",
         [&] { device->TransferFile(_bstr_t(local.string()).get(), _bstr_t("..").get(), 1, 255); },
         2},
        {"a rename", [&] { device->RenameItem(row, _bstr_t(std::string(300, 'n')).get()); }, 2},
    };
    for (const Case& c : cases) {
        c.start();
        EXPECT_EQ(Wait(), c.code) << c.what;
        // rfind from position 0 answers 0 only when the text starts with these words, so more
        // detail may follow them.
        EXPECT_EQ(LastFailure().rfind("not a name a file can have here", 0), 0u)
            << c.what << ": " << LastFailure();
    }
    EXPECT_TRUE(std::filesystem::exists(Storage("usb") / "a.txt"));
}

TEST_F(FailureReason, ANotConnectedDeviceSaysSo) {
    Devices({Phone("usb")});
    ASSERT_EQ(Detect(), 0);
    // Selecting without connecting is the point here: the device is known from the detection, yet
    // Refresh must end with 21.
    device->SelectDevice(0);
    device->Refresh();
    EXPECT_EQ(Wait(), 21);
    EXPECT_EQ(LastFailure(), "the device is not connected");
}
}  // namespace

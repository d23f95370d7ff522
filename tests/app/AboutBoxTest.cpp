// The About box names the build of the component under test: the library's
// path, size, modification time and build ID, and where it was registered or
// why there is none.
#include <fstream>

#include "app/AboutDlg.h"
#include "res/Resource.h"
#include "tests/support/BuildId.h"
#include "tests/support/DialogFixture.h"

namespace {
namespace fs = std::filesystem;

struct AboutFields {
    std::string library, size, modified, buildId, note;
};

class AboutBoxTest : public DialogFixture {
  protected:
    // Opens the About box from the system menu and reads its fields while it is open.
    AboutFields OpenAbout() {
        AboutFields fields;
        int seen = 0;
        backend.WhileBoxOpen([&](const HeadlessBackend::ShownBox& box) {
            if (box.caption != "About Quillon") return;
            ++seen;
            CDialog* about = backend.AnsweredDialog();
            if (about == nullptr) return;
            const auto text = [&](int id) {
                const CWnd* field = about->GetDlgItem(id);
                return field ? field->GetWindowText() : std::string("(no field)");
            };
            fields = {text(IDC_ABOUT_LIBRARY), text(IDC_ABOUT_SIZE), text(IDC_ABOUT_MODIFIED),
                      text(IDC_ABOUT_BUILD_ID), text(IDC_ABOUT_NOTE)};
        });
        backend.ExpectBox("About Quillon");
        dlg->SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
        backend.WhileBoxOpen(nullptr);
        EXPECT_EQ(seen, 1) << "one About box";
        return fields;
    }
    static std::string LocalTime(const fs::path& file) {
        const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(file));
        const std::time_t seconds = std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(written));
        std::tm parts{};
        localtime_r(&seconds, &parts);
        char text[64];
        return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &parts));
    }
};

TEST_F(AboutBoxTest, NamesTheLoadedLibrarysPathSizeTimeAndBuildId) {
    Open();
    const AboutFields about = OpenAbout();
    EXPECT_TRUE(fs::equivalent(about.library, fake::LibraryPath())) << about.library;
    EXPECT_EQ(about.size, std::to_string(fs::file_size(fake::LibraryPath())) + " bytes");
    EXPECT_EQ(about.modified, LocalTime(fake::LibraryPath()));
    ASSERT_EQ(BuildIdOnDisk(fake::LibraryPath()).size(), 40u);
    EXPECT_EQ(about.buildId, BuildIdOnDisk(fake::LibraryPath()));
    EXPECT_EQ(about.note, "Found through the registration in " + registry.path().string() + ".");
}

// The tester's own registration names a build that is gone: the next
// registration's build is tested, and the box says which was passed over.
TEST_F(AboutBoxTest, ARegistrationPassedOverIsNamedWithItsReason) {
    TempDir own;
    const fs::path gone = own.path() / "gone" / "libtessaro.so";
    const fs::path entry =
        own.path() / "CLSID" / "{A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FE}" / "InprocServer32";
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << gone.string() << "\n";
    ::setenv("COM_REGISTRY_PATH", (own.path().string() + ":" + registry.path().string()).c_str(),
             1);
    Open();
    EXPECT_TRUE(backend.Boxes().empty()) << "no \"not registered\": the next registration serves";
    ASSERT_TRUE(dlg->m_spDevice);
    const AboutFields about = OpenAbout();
    EXPECT_TRUE(fs::equivalent(about.library, fake::LibraryPath())) << about.library;
    EXPECT_EQ(about.buildId, BuildIdOnDisk(fake::LibraryPath()));
    EXPECT_TRUE(about.note.starts_with("The library " + gone.string() +
                                       " that the registration in " + own.path().string() +
                                       " names cannot be loaded: "))
        << about.note;
    EXPECT_TRUE(about.note.ends_with(" Using the library that the registration in " +
                                     registry.path().string() + " names."))
        << about.note;
}

TEST_F(AboutBoxTest, WithoutAComponentItSaysWhyThereIsNone) {
    Unregister();
    backend.ExpectBox("Tessaro.dll not registered!");
    Open();
    const AboutFields about = OpenAbout();
    EXPECT_EQ(about.library, "none");
    EXPECT_EQ(about.size, "");
    EXPECT_EQ(about.buildId, "");
    EXPECT_EQ(about.note,
              "Tessaro.dll not registered! The class {A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FE} has no "
              "registration.");
}

// The library loaded, but the component would not start: the box still names
// the build, and says that no component is in use.
TEST_F(AboutBoxTest, ALibraryThatCouldNotCreateTheComponentIsNamedAsNotInUse) {
    script().runResult = E_FAIL;
    backend.ExpectBox("Tessaro.dll not registered!");
    Open();
    ASSERT_FALSE(dlg->m_spDevice);
    const AboutFields about = OpenAbout();
    EXPECT_TRUE(fs::equivalent(about.library, fake::LibraryPath())) << about.library;
    EXPECT_EQ(about.buildId, BuildIdOnDisk(fake::LibraryPath()));
    EXPECT_EQ(about.note, "Not in use: the component could not be created from this library.");
}
}  // namespace

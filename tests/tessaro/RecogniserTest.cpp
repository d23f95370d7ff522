// An iPod found by a detection is recognised by a program beside its module,
// and its device loads the module only when it is first used.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "tessaro/Codes.h"
#include "tessaro/Component.h"
#include "tessaro/Recogniser.h"
#include "tests/support/ComponentWait.h"
#include "tests/tessaro/ComponentFixture.h"

namespace {
namespace stdfs = std::filesystem;
using nlohmann::json;

// Where `recognised` is false the remaining fields are fillers that the test never compares.
struct ParseCase {
    const char* text;
    bool recognised;
    LONG category;
    LONG model;
    const char* serial;
};

TEST(Recogniser, ItsAnswerIsReadFieldByField) {
    // Category and model must both be there and be whole numbers: "9x" is refused rather than read
    // as 9. The order of fields is free to hold others in between, and a serial runs to the end of
    // its line.
    const ParseCase cases[] = {
        {"category 6\nmodel 9\nmanufacturer Apple\nserial YM7\nfirmware 1.3\n", true, 6, 9, "YM7"},
        // A serial may hold spaces; a field the reader does not know is passed over.
        {"colour red\ncategory 6\nmodel 16\nserial CC 40 12\n", true, 6, 16, "CC 40 12"},
        {"category 6\nserial YM7\n", false, 0, 0, ""},  // no model
        {"category six\nmodel 9\n", false, 0, 0, ""},
        {"category 6\nmodel 9x\n", false, 0, 0, ""},
        {"", false, 0, 0, ""},
    };
    for (const ParseCase& c : cases) {
        const auto parsed = tessaro::ParseRecognised(c.text);
        // This has to stop the test on a mismatch, because the checks below dereference the answer
        // on the strength of it.
        ASSERT_EQ(parsed.has_value(), c.recognised) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->what.category, c.category) << c.text;
        EXPECT_EQ(parsed->what.model, c.model) << c.text;
        EXPECT_EQ(parsed->what.serial, c.serial) << c.text;
    }
}

// The stream is a temporary, so the script is flushed and closed by the end of its statement,
// before the file is made executable and long before it is run.
void WriteScript(const stdfs::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), 0755);
}

TEST(Recogniser, AProgramThatFailsOrOverstaysGivesNoAnswer) {
    TempDir dir;
    WriteScript(dir.path() / "answers", "echo category 6; echo model 12; echo \"serial $1\"");
    // This script prints a full answer and then exits with 3, so only its exit status can be the
    // reason for refusing it.
    WriteScript(dir.path() / "fails", "echo category 6; echo model 12; exit 3");
    // With exec the sleep takes the shell's place, so the process that was started is itself the
    // one that overstays, with no child behind it.
    WriteScript(dir.path() / "hangs", "echo category 6; exec sleep 30");
    const auto answer = tessaro::RecogniseApart(dir.path() / "answers", "/the/folder");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->what.model, 12);
    EXPECT_EQ(answer->what.serial, "/the/folder");  // the folder is its argument
    EXPECT_FALSE(tessaro::RecogniseApart(dir.path() / "fails", "/the/folder"));
    EXPECT_FALSE(tessaro::RecogniseApart(dir.path() / "missing", "/the/folder"));
    const auto started = std::chrono::steady_clock::now();
    // The script would sleep for 30 seconds. Returning in under 5 shows that the call gave up on
    // it, with ample room for a busy machine.
    EXPECT_FALSE(tessaro::RecogniseApart(dir.path() / "hangs", "/the/folder", 200));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The component in process, its iPod module in a folder of the test's own
// beside a recogniser the test writes.
class DeferredIpod : public ::testing::Test {
  public:
    // Everything the component reads is laid out here except the recogniser script, which each
    // test writes itself before it detects.
    void SetUp() override {
        stdfs::create_directories(dir.path() / "modules");
        // An iPod Video 5.5G, as libgpod reads its SysInfo (model 9).
        stdfs::create_directories(dir.path() / "pod" / "iPod_Control" / "Device");
        // This is what the module reads for itself. It leads to model 9, while a test's script can
        // say 12, so the model in the list tells which of the two answered.
        std::ofstream(dir.path() / "pod" / "iPod_Control" / "Device" / "SysInfo")
            << "ModelNumStr: xA450\n";
        std::ofstream(dir.path() / "mountinfo");
        std::ofstream(dir.path() / "devices.json") << json{
            {"devices",
             {{{"name", "Simulated iPod"}, {"connection", 4}, {"category", 6}, {"folder", "pod"}}}},
            {"bluetooth_search_ms", 0}};
        // The link puts the built module in a folder the test can write to, so that a script can
        // lie beside it under the recogniser's name.
        stdfs::create_symlink(QUILLON_IPOD_MODULE, dir.path() / "modules" / "libtessaro-ipod.so");
    }
    void Start() {
        tessaro::Environment env;
        env.deviceList = dir.path() / "devices.json";
        env.stateBase = dir.path() / "state";
        env.mountTable = dir.path() / "mountinfo";
        // Both buses lead to a socket that does not exist, which keeps the machine's own devices
        // and services out of the test.
        env.systemBus = env.sessionBus = "unix:path=/nonexistent/quillon-no-bus";
        env.moduleFolder = dir.path() / "modules";
        component = std::make_unique<tessaro::Component>(std::move(env));
    }
    // The HRESULT of the starting call is dropped: the value returned is the result the operation
    // ends with.
    LONG Run(const std::function<HRESULT()>& start) {
        start();
        return WaitForOperation(*component);
    }
    LONG Detect() {
        return Run(
            [this] { return component->DetectDevices(tessaro::connection::kUsbMassStorage); });
    }
    // The file is read afresh on each call, and a missing one reads as an empty string, so the
    // searches in the tests then fail instead of throwing.
    std::string ListFile() {
        std::ifstream in(dir.path() / "state" / "tessaro" / "MobileList.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Members are destroyed in reverse order, so the component goes first, while the folder it
    // works in still exists.
    TempDir dir;
    std::unique_ptr<tessaro::Component> component;
};

TEST_F(DeferredIpod, TheRecognisersAnswerIsTheDevicesAndConnectingLoadsTheModule) {
    WriteScript(dir.path() / "modules" / "tessaro-ipod-recognise",
                "echo category 6; echo model 12; echo manufacturer Maker");
    Start();
    ASSERT_EQ(Detect(), 0);
    // The tabs separate name, connection, category and model. The 12 can come only from the
    // script, as SysInfo would give 9.
    EXPECT_NE(ListFile().find("Simulated iPod\t4\t6\t12"), std::string::npos) << ListFile();
    // Being recognised does not connect the device: it stays unconnected until Connect is called
    // on the selected one.
    EXPECT_EQ(
        component->Read([](const tessaro::State& s) { return s.devices.at(0)->IsConnected(); }),
        false);
    ASSERT_TRUE(component->SelectDevice(0));
    EXPECT_EQ(Run([this] { return component->Connect(1); }), 0);
    EXPECT_TRUE(
        component->Read([](const tessaro::State& s) { return s.devices.at(0)->IsConnected(); }));
}

TEST_F(DeferredIpod, ARecogniserWithNoAnswerLeavesTheQuestionToTheModule) {
    // The script is there and runs but fails, so this covers a recogniser without an answer, not
    // an absent one.
    WriteScript(dir.path() / "modules" / "tessaro-ipod-recognise", "exit 3");
    Start();
    ASSERT_EQ(Detect(), 0);
    // libgpod's own answer, not a folder's.
    EXPECT_NE(ListFile().find("Simulated iPod\t4\t6\t9"), std::string::npos) << ListFile();
}
}  // namespace

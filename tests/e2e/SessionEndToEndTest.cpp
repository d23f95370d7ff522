// A session recorded in the real window with real input, then replayed by the
// program itself without a screen against the same component: as recorded,
// with a fault in the device, and with a device that hangs.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/wait.h>

#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/ui/Dialog.h"
#include "res/Resource.h"
#include "sessions/FrontBackend.h"
#include "sessions/Recorder.h"
#include "tests/e2e/Tester.h"
#include "tests/qt/QtFixture.h"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

const json kPhone = {{"name", "Nokia N95 (USB)"}, {"connection", 4},         {"category", 1},
                     {"folder", "usb-phone"},     {"manufacturer", "Nokia"}, {"serial", "3567"},
                     {"firmware", "V 21.0"},      {"memory", "Phone memory"}};

class SessionEndToEnd : public QtFixture, public tester::FileDialogs {
  protected:
    void SetUp() override {
        QtFixture::SetUp();
        ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
        std::ofstream(dir.path() / "mountinfo");
        ::setenv("TESSARO_MOUNTINFO", (dir.path() / "mountinfo").c_str(), 1);
        ::setenv("TESSARO_DEVICES", (dir.path() / "devices.json").c_str(), 1);
        for (const char* bus : {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
            ::setenv(bus, "unix:path=/nonexistent/quillon-no-bus", 1);
        ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, TESSARO_LIBRARY), S_OK);
        fs::create_directories(pristine / "Documents");
        fs::create_directories(pristine / "Music");
        std::ofstream(pristine / "Documents" / "notes.txt") << "Meeting at 10:00 in room 4.\n";
        tester::MakeFile(pristine / "Music" / "track01.mp3", 35000, 7);
        fs::create_directories(dir.path() / "local");
        WriteDevices("devices.json", kPhone);
        ResetDevice();
        onModal = [this](QWidget* modal) { return AnswerFileDialog(modal); };
    }
    void TearDown() override {
        ui::SetEventWatcher(nullptr);
        ui::SetBackend(backend);
        QtFixture::TearDown();
        for (const char* name : {"XDG_STATE_HOME", "TESSARO_MOUNTINFO", "TESSARO_DEVICES",
                                 "DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
            ::unsetenv(name);
    }
    void WriteDevices(const std::string& name, const json& phone) {
        std::ofstream(dir.path() / name) << json{{"devices", {phone}}}.dump();
    }
    // The phone and the local folder as they were before the session.
    void ResetDevice() {
        fs::remove_all(dir.path() / "usb-phone");
        fs::copy(pristine, dir.path() / "usb-phone", fs::copy_options::recursive);
        fs::remove(dir.path() / "local" / "notes.txt");
    }

    void ClickOn(int id) {
        QWidget* widget = Widget(id);
        ASSERT_TRUE(widget && widget->isEnabled()) << "control " << id << " cannot be clicked";
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    QTableWidget* Table(int id) { return qobject_cast<QTableWidget*>(Widget(id)); }
    void ClickRow(int id, int row) {
        QTableWidget* table = Table(id);
        ASSERT_TRUE(table && row >= 0 && row < table->rowCount()) << "row " << row;
        const QRect cell = table->visualItemRect(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void DoubleClickRow(int row) {
        QTableWidget* table = Table(IDC_ITEM_LIST);
        const QPoint at = table->visualItemRect(table->item(row, 0)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    }
    int RowOf(const std::string& name) {
        for (int r = 0; r < dlg->m_listItems.GetItemCount(); ++r)
            if (dlg->m_listItems.GetItemText(r, 1) == name) return r;
        return -1;
    }
    void TypeName(const std::string& name) {
        auto* edit = qobject_cast<QLineEdit*>(Widget(IDC_ITEM_NAME));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromStdString(name));
    }

    // Detect, connect the phone, browse, copy a file both ways, create and
    // delete a folder, disconnect: all by mouse, keys and the file dialogs.
    void RecordSession() {
        std::ofstream out(session);
        sessions::Variables variables;
        variables.Set("SESSION", dir.path().string());
        sessions::Recorder recorder(out, variables, (dir.path() / "devices.json").string());
        sessions::FrontBackend front(*backend, recorder);
        ui::SetBackend(&front);
        ui::SetEventWatcher(&recorder);
        CQuillonDlg& d = Open();
        recorder.Attach(d);
        ClickOn(IDC_DETECT);
        ClickRow(IDC_DEVICE_LIST, 0);
        ClickOn(IDC_CONNECT);
        ASSERT_EQ(d.m_bConnected, 1);
        DoubleClickRow(RowOf("Documents"));
        ASSERT_EQ(d.m_editPath.GetWindowText(), "//Root/Documents/");
        ClickRow(IDC_ITEM_LIST, RowOf("notes.txt"));
        TypeIntoFileDialog(dir.path() / "local" / "notes.txt");
        ClickOn(IDC_COPY_FROM);
        ClickOn(IDC_UP);
        TypeIntoFileDialog(dir.path() / "local" / "notes.txt");
        ClickOn(IDC_COPY_TO);
        TypeName("Holiday");
        ClickOn(IDC_CREATE);
        ASSERT_GE(RowOf("Holiday"), 0);
        ClickRow(IDC_ITEM_LIST, RowOf("Holiday"));
        ClickOn(IDC_DELETE);
        ClickOn(IDC_DISCONNECT);
        ASSERT_EQ(d.m_bConnected, 0);
        recorder.Finish();
        ui::SetEventWatcher(nullptr);
        ui::SetBackend(backend);
    }

    std::vector<json> Lines() {
        std::vector<json> lines;
        std::ifstream in(session);
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
        return lines;
    }
    const json* StepClicking(const std::vector<json>& lines, int id) {
        for (const json& line : lines)
            if (line.contains("action") && line["action"].value("click", 0) == id) return &line;
        return nullptr;
    }

    // The program itself, with no display at all.
    int RunQuillon(const std::string& arguments) {
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                    std::string(QUILLON_EXECUTABLE) + "' " + arguments + " 2>&1";
        output.clear();
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return -1;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Replay(const std::string& arguments, const std::string& file) {
        return RunQuillon("--replay '" + file + "' --component '" + TESSARO_LIBRARY +
                          "' --junit '" + report.string() + "' " + arguments);
    }

    // The report's test cases: name, and the failure or error under it.
    struct Case {
        std::string name, outcome, message, text;
    };
    std::vector<Case> ReportCases() {
        std::vector<Case> cases;
        xmlDoc* doc = xmlReadFile(report.c_str(), nullptr, XML_PARSE_NONET);
        if (doc == nullptr) return cases;
        auto prop = [](xmlNode* node, const char* name) {
            xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
            std::string text = value ? reinterpret_cast<const char*>(value) : "";
            xmlFree(value);
            return text;
        };
        xmlNode* suite = xmlDocGetRootElement(doc)->children;
        while (suite && suite->type != XML_ELEMENT_NODE) suite = suite->next;
        for (xmlNode* c = suite ? suite->children : nullptr; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) continue;
            Case one{prop(c, "name"), "passed", "", ""};
            for (xmlNode* o = c->children; o; o = o->next) {
                if (o->type != XML_ELEMENT_NODE) continue;
                // A case's output (the component calls of its step) is not its outcome.
                if (xmlStrEqual(o->name, reinterpret_cast<const xmlChar*>("system-out"))) continue;
                one.outcome = reinterpret_cast<const char*>(o->name);
                one.message = prop(o, "message");
                xmlChar* text = xmlNodeGetContent(o);
                one.text = reinterpret_cast<const char*>(text);
                xmlFree(text);
            }
            cases.push_back(one);
        }
        xmlFreeDoc(doc);
        return cases;
    }

    TempDir dir;
    fs::path pristine = dir.path() / "pristine";
    fs::path session = dir.path() / "session.jsonl";
    fs::path report = dir.path() / "report.xml";
    std::string output;
};

TEST_F(SessionEndToEnd, ARecordedSessionReplaysHeadlessWithEveryStepPassing) {
    ASSERT_NO_FATAL_FAILURE(RecordSession());
    ASSERT_TRUE(fs::exists(dir.path() / "local" / "notes.txt"));
    ASSERT_TRUE(fs::exists(dir.path() / "usb-phone" / "notes.txt"));

    const std::vector<json> lines = Lines();
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0]["quillon_session"], 1);
    EXPECT_EQ(lines[0]["devices"], "${SESSION}/devices.json");
    EXPECT_EQ(lines[1]["action"], (json{{"start", true}}));
    const json* copyFrom = StepClicking(lines, IDC_COPY_FROM);
    ASSERT_NE(copyFrom, nullptr);
    EXPECT_EQ((*copyFrom)["dialogs"][0]["file"], "Save As");
    EXPECT_EQ((*copyFrom)["dialogs"][0]["path"], "${SESSION}/local/notes.txt");
    EXPECT_EQ((*copyFrom)["expect"]["result"], 0);
    const json* create = StepClicking(lines, IDC_CREATE);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ((*create)["action"]["inputs"][std::to_string(IDC_ITEM_NAME)], "Holiday");
    const json* connect = StepClicking(lines, IDC_CONNECT);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ((*connect)["expect"]["path"], "//Root/");
    EXPECT_EQ((*connect)["expect"]["memories"][0][0], "Phone memory");
    EXPECT_EQ((*connect)["expect"]["memories"][0][1], "*") << "the disk's size differs by nature";

    ResetDevice();
    EXPECT_EQ(Replay("", session.string()), 0) << output;
    EXPECT_NE(output.find(std::to_string(lines.size() - 1) + " passed, 0 failed, 0 errors"),
              std::string::npos)
        << output;
    EXPECT_TRUE(fs::exists(dir.path() / "usb-phone" / "notes.txt")) << "the replay copied for real";
    const auto cases = ReportCases();
    EXPECT_EQ(cases.size(), lines.size() - 1);
    for (const Case& c : cases) EXPECT_EQ(c.outcome, "passed") << c.name << ": " << c.text;
}

TEST_F(SessionEndToEnd, AFaultInTheDeviceFailsTheCopyStepWithTheResultCodes) {
    ASSERT_NO_FATAL_FAILURE(RecordSession());
    json faulty = kPhone;
    faulty["faults"] = {{"TransferFile", 24}};
    WriteDevices("faulty.json", faulty);
    ResetDevice();
    EXPECT_EQ(Replay("--devices '" + (dir.path() / "faulty.json").string() + "'", session.string()),
              1)
        << output;
    const auto cases = ReportCases();
    ASSERT_EQ(cases.size(), Lines().size() - 1) << "the run goes on after a failed step";
    const std::string copyFrom = "click " + std::to_string(IDC_COPY_FROM);
    int copies = 0;
    for (const Case& c : cases) {
        if (c.name.find(copyFrom) == std::string::npos) continue;
        ++copies;
        EXPECT_EQ(c.outcome, "failure") << c.name;
        EXPECT_NE(c.text.find("result: expected 0, got 24"), std::string::npos) << c.text;
        EXPECT_NE(
            c.text.find("unexpected box \"Error: Data transfer to/from mobile device failed.\""),
            std::string::npos)
            << c.text;
    }
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(cases.front().outcome, "passed") << "the steps before the copy still pass";
    EXPECT_NE(output.find("FAILED"), std::string::npos) << output;

    // Told to stop at the first step that does not pass, the run ends with the copy.
    ResetDevice();
    EXPECT_EQ(Replay("--fail-fast --devices '" + (dir.path() / "faulty.json").string() + "'",
                     session.string()),
              1)
        << output;
    const auto stopped = ReportCases();
    ASSERT_FALSE(stopped.empty());
    EXPECT_LT(stopped.size(), cases.size());
    EXPECT_NE(stopped.back().name.find(copyFrom), std::string::npos) << stopped.back().name;
    EXPECT_EQ(stopped.back().outcome, "failure");
}

TEST_F(SessionEndToEnd, AHungOperationIsAnErrorAndTheRunEnds) {
    ASSERT_NO_FATAL_FAILURE(RecordSession());
    json slow = kPhone;
    slow["latency_ms"] = 600000;
    WriteDevices("hung.json", slow);
    // The same steps with a short limit for each.
    std::vector<json> lines = Lines();
    lines[0]["limit_seconds"] = 1;
    const fs::path limited = dir.path() / "limited.jsonl";
    {
        std::ofstream out(limited);
        for (const json& line : lines) out << line.dump() << "\n";
    }
    ResetDevice();
    EXPECT_EQ(Replay("--devices '" + (dir.path() / "hung.json").string() + "'", limited.string()),
              1)
        << output;
    const auto cases = ReportCases();
    ASSERT_EQ(cases.size(), lines.size() - 1) << output;
    const std::string connect = "click " + std::to_string(IDC_CONNECT);
    bool connectErred = false;
    for (const Case& c : cases)
        if (c.name.find(connect) != std::string::npos) {
            connectErred = c.outcome == "error";
            EXPECT_NE(c.message.find("did not end within 1 s"), std::string::npos) << c.message;
        }
    EXPECT_TRUE(connectErred) << output;
    EXPECT_EQ(cases[1].outcome, "passed") << "detection ran before the hang";
}

TEST_F(SessionEndToEnd, ASessionThatCannotBeReadIsRefusedBeforeAnythingRuns) {
    std::ofstream(session)
        << R"({"quillon_session": 1})"
           "\n"
        << R"({"action": {"click": 1007}})"
           "\n"
        << R"({"action": {"click": 1025}, "dialogs": [{"file": "Save As", "path": "${OUT}/x"}]})"
           "\n";
    EXPECT_EQ(Replay("", session.string()), 2);
    EXPECT_NE(output.find("line 3: the variable OUT is not set"), std::string::npos) << output;
    EXPECT_EQ(output.find("Replaying"), std::string::npos) << "nothing ran";
    EXPECT_FALSE(fs::exists(report));
}
}  // namespace

namespace {
TEST_F(SessionEndToEnd, CommandLinesThatCannotBeTakenAreRefusedWithTheReason) {
    std::ofstream(session) << R"({"quillon_session": 1})"
                              "\n";
    const std::string file = "'" + session.string() + "'";
    struct Case {
        std::string arguments, reason;
    } cases[] = {
        {"--replay", "option '--replay' needs a value (FILE)"},
        {"--replay " + file + " --colour", "unknown option '--colour'"},
        {"--junit r.xml", "--junit needs --record or --replay"},
        {"--replay " + file + " --set 1", "--set needs NAME=VALUE"},
        {"--replay " + file + " --record " + file, "give either --record or --replay, once"},
        {"--record " + file + " --junit r.xml", "--junit belongs to --replay"},
        {"--record " + file + " --fail-fast", "--fail-fast belongs to --replay"},
        {"--replay " + file + " --component /nonexistent/libtessaro.so",
         "the component /nonexistent/libtessaro.so is not there"},
        {"--replay " + file + " --devices /nonexistent/devices.json",
         "the device list /nonexistent/devices.json is not there"},
        {"--record " + file, "cannot open the window to record in: there is no display"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunQuillon(c.arguments), 2) << c.arguments << "\n" << output;
        EXPECT_NE(output.find("quillon: " + c.reason), std::string::npos) << c.arguments << "\n"
                                                                          << output;
    }
}
}  // namespace

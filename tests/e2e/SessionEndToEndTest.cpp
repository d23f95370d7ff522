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
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/ui/Dialog.h"
#include "res/Resource.h"
#include "sessions/FrontBackend.h"
#include "sessions/Recorder.h"
#include "tests/e2e/Tester.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/BuildId.h"
#include "tests/support/IsolatedEnvironment.h"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// The device entry every recording starts from. Tests that need a fault or a delay copy it and add
// a key, so the names and rows stay those of the recording. Its "folder" is the usb-phone folder
// that ResetDevice rebuilds.
const json kPhone = {{"name", "Nokia N95 (USB)"}, {"connection", 4},         {"category", 1},
                     {"folder", "usb-phone"},     {"manufacturer", "Nokia"}, {"serial", "3567"},
                     {"firmware", "V 21.0"},      {"memory", "Phone memory"}};

// Records a session in-process, then replays it in a child process. SetUp builds a pristine tree,
// RecordSession writes the session through the real dialog, ResetDevice puts phone and local
// folder back, and Replay runs the executable, leaving its terminal text in `output` and its
// results in `report`, which ReportCases parses. The reset between recording and replay matters:
// recording leaves notes.txt at the phone's root and in the local folder, and a replay compares
// listings with those recorded.
class SessionEndToEnd : public QtFixture, public tester::FileDialogs {
  protected:
    void SetUp() override {
        QtFixture::SetUp();
        environment.emplace(dir.path(), dir.path() / "devices.json");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no session is recorded
        // without the component.
        ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, TESSARO_LIBRARY), S_OK);
        fs::create_directories(pristine / "Documents");
        fs::create_directories(pristine / "Music");
        std::ofstream(pristine / "Documents" / "notes.txt") << "Meeting at 10:00 in room 4.\n";
        // The generator behind MakeFile is seeded, so these 35000 bytes are the same in every run.
        tester::MakeFile(pristine / "Music" / "track01.mp3", 35000, 7);
        fs::create_directories(dir.path() / "local");
        WriteDevices("devices.json", kPhone);
        ResetDevice();
        // The file dialogs run inside the click that opens them, so they are answered from this
        // hook. It returns false for a window that is not a file dialog.
        onModal = [this](QWidget* modal) { return AnswerFileDialog(modal); };
    }
    // The watcher and the backend may still point at RecordSession's local objects when an
    // assertion there returned early. Both are put back first, before the window is torn down, and
    // the environment goes last because it was set up before the window was used.
    void TearDown() override {
        ui::SetEventWatcher(nullptr);
        ui::SetBackend(backend);
        QtFixture::TearDown();
        environment.reset();
    }
    // Writes an object whose "devices" is a list holding the one phone. The temporary stream
    // closes at the end of the statement, so the data is on disk before a reader opens the file.
    void WriteDevices(const std::string& name, const json& phone) {
        std::ofstream(dir.path() / name) << json{{"devices", {phone}}}.dump();
    }
    // The phone and the local folder as they were before the session.
    void ResetDevice() {
        // The old tree has to go first: fs::copy reports an error on a file that exists already,
        // and folders added by a test would otherwise survive.
        fs::remove_all(dir.path() / "usb-phone");
        fs::copy(pristine, dir.path() / "usb-phone", fs::copy_options::recursive);
        // Removing a file that is not there is no error, which the first call from SetUp relies
        // on.
        fs::remove(dir.path() / "local" / "notes.txt");
    }

    // A failed assertion leaves only this helper, not its caller. RecordSession would go on to its
    // next step, so tests wrap it in ASSERT_NO_FATAL_FAILURE to stop afterwards.
    void ClickOn(int id) {
        QWidget* widget = Widget(id);
        ASSERT_TRUE(widget && widget->isEnabled()) << "control " << id << " cannot be clicked";
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // Null when the control does not exist or is not a table; ClickRow checks for that.
    QTableWidget* Table(int id) { return qobject_cast<QTableWidget*>(Widget(id)); }
    // Refuses the -1 that RowOf gives for an unknown name. The click goes to the viewport, not the
    // table, because visualItemRect is in viewport coordinates and the header would shift the
    // point.
    void ClickRow(int id, int row) {
        QTableWidget* table = Table(id);
        ASSERT_TRUE(table && row >= 0 && row < table->rowCount()) << "row " << row;
        const QRect cell = table->visualItemRect(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // A plain click comes first, as from a real mouse, and both go to the same point, taken before
    // the first click can change anything.
    void DoubleClickRow(int row) {
        QTableWidget* table = Table(IDC_ITEM_LIST);
        const QPoint at = table->visualItemRect(table->item(row, 0)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    }
    // Searches the dialog's own list by the name in column 1 and gives the first match, or -1.
    // Rows move when an item is created or another folder is entered, so look the row up again
    // after each such step instead of keeping it.
    int RowOf(const std::string& name) {
        for (int r = 0; r < dlg->m_listItems.GetItemCount(); ++r)
            if (dlg->m_listItems.GetItemText(r, 1) == name) return r;
        return -1;
    }
    // Selects and deletes the old text first; keyClicks would otherwise add to what the field
    // holds.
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
        // Declared before the recorder that writes to it, so it is destroyed after it.
        std::ofstream out(session);
        sessions::Variables variables;
        // Paths under the temporary folder are recorded with this variable: the local notes.txt
        // becomes ${SESSION}/local/notes.txt, which the first test checks.
        variables.Set("SESSION", dir.path().string());
        sessions::Recorder recorder(out, variables, (dir.path() / "devices.json").string());
        // Wraps the real backend, so the dialog still works for real while its calls pass the
        // recorder.
        sessions::FrontBackend front(*backend, recorder);
        // Backend and watcher are in place before Open, because opening the window is itself the
        // first recorded step, {"start": true}.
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
        // The answer is queued before the click: the dialog opens and is answered during ClickOn,
        // and a dialog that finds no answer waiting is cancelled.
        TypeIntoFileDialog(dir.path() / "local" / "notes.txt");
        ClickOn(IDC_COPY_FROM);
        // Back to the root, so the copy to the phone lands in usb-phone/notes.txt, beside the
        // Documents folder and not over the original in it.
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
        // The session is finished while the recorder is still connected; then both global pointers
        // are reset, since `recorder` and `front` end with this function.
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
    // Gives the first step that clicks `id`, or null. The header has no "action", and other kinds
    // of action yield the default 0. The pointer leads into `lines`, so the vector must outlive
    // it.
    const json* StepClicking(const std::vector<json>& lines, int id) {
        for (const json& line : lines)
            if (line.contains("action") && line["action"].value("click", 0) == id) return &line;
        return nullptr;
    }

    // The program itself, with no display at all.
    int RunQuillon(const std::string& arguments) {
        // The display variables are removed so the child does not inherit the platform the test
        // itself runs on. The command passes through a shell, so callers quote their paths, and
        // 2>&1 brings error messages into `output` too.
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                    std::string(QUILLON_EXECUTABLE) + "' " + arguments + " 2>&1";
        output.clear();
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return -1;
        // The pipe is read to its end before pclose waits for the child; a child blocked on a full
        // pipe would never exit.
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        const int status = ::pclose(pipe);
        // A child ended by a signal gives -1, as a failed popen does, so neither can be taken for
        // the exit codes the tests expect: 0 when every step passed, 1 when one did not, 2 when
        // the command or session was refused.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Names the component and the report explicitly, so the replay does not depend on a
    // registration. `file` is a parameter because some tests replay an edited copy of the session.
    int Replay(const std::string& arguments, const std::string& file) {
        return RunQuillon("--replay '" + file + "' --component '" + TESSARO_LIBRARY +
                          "' --junit '" + report.string() + "' " + arguments);
    }

    // The report's test cases: name, and the failure or error under it.
    struct Case {
        // `outcome` is "passed" or the name of the element found under the test case, such as
        // "failure" or "error". `message` is that element's attribute and `text` its content.
        std::string name, outcome, message, text;
        double seconds = 0;
    };
    // Gives an empty list when the report is absent or not XML, which the callers' checks on the
    // number of cases then catch. Only the first suite under the root is read.
    std::vector<Case> ReportCases() {
        std::vector<Case> cases;
        xmlDoc* doc = xmlReadFile(report.c_str(), nullptr, XML_PARSE_NONET);
        if (doc == nullptr) return cases;
        // xmlGetProp returns a copy that the caller frees, or null for a missing attribute, which
        // becomes an empty string here.
        auto prop = [](xmlNode* node, const char* name) {
            xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
            std::string text = value ? reinterpret_cast<const char*>(value) : "";
            xmlFree(value);
            return text;
        };
        xmlNode* suite = xmlDocGetRootElement(doc)->children;
        while (suite && suite->type != XML_ELEMENT_NODE) suite = suite->next;
        for (xmlNode* c = suite ? suite->children : nullptr; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE || xmlStrcmp(c->name, BAD_CAST "testcase") != 0)
                continue;
            // A case counts as passed until a child element other than system-out says otherwise.
            Case one{prop(c, "name"), "passed", "", "", std::atof(prop(c, "time").c_str())};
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
        // Everything kept was copied into std::string, so the document can be freed before
        // returning.
        xmlFreeDoc(doc);
        return cases;
    }

    // Stays the first of these members: the paths below are initialised from it, and members are
    // initialised in the order they are declared.
    TempDir dir;
    // Optional so that SetUp can create it once the folder exists and TearDown can end it after
    // the window has gone.
    std::optional<IsolatedEnvironment> environment;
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
    // The first step after the header is the opening of the window, not a click.
    EXPECT_EQ(lines[1]["action"], (json{{"start", true}}));
    const json* copyFrom = StepClicking(lines, IDC_COPY_FROM);
    ASSERT_NE(copyFrom, nullptr);
    EXPECT_EQ((*copyFrom)["dialogs"][0]["file"], "Save As");
    EXPECT_EQ((*copyFrom)["dialogs"][0]["path"], "${SESSION}/local/notes.txt");
    EXPECT_EQ((*copyFrom)["expect"]["result"], 0);
    const json* create = StepClicking(lines, IDC_CREATE);
    ASSERT_NE(create, nullptr);
    // Inputs typed since the previous step are stored with the click that uses them, keyed by the
    // control's number as a string.
    EXPECT_EQ((*create)["action"]["inputs"][std::to_string(IDC_ITEM_NAME)], "Holiday");
    const json* connect = StepClicking(lines, IDC_CONNECT);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ((*connect)["expect"]["path"], "//Root/");
    EXPECT_EQ((*connect)["expect"]["memories"][0][0], "Phone memory");
    EXPECT_EQ((*connect)["expect"]["memories"][0][1], "*") << "the disk's size differs by nature";

    // Also removes both copies that the recording made, so finding notes.txt on the phone
    // afterwards proves that the replay wrote it.
    ResetDevice();
    EXPECT_EQ(Replay("", session.string()), 0) << output;
    // The header is not a step: a session of 14 lines must report "13 passed, 0 failed, 0 errors".
    EXPECT_NE(output.find(std::to_string(lines.size() - 1) + " passed, 0 failed, 0 errors"),
              std::string::npos)
        << output;
    EXPECT_TRUE(fs::exists(dir.path() / "usb-phone" / "notes.txt")) << "the replay copied for real";
    const auto cases = ReportCases();
    EXPECT_EQ(cases.size(), lines.size() - 1);
    for (const Case& c : cases) EXPECT_EQ(c.outcome, "passed") << c.name << ": " << c.text;
}

// A folder new at the top of the phone moves every row down by one: the
// replay still enters the folder it recorded, by its name, and saves the file
// it recorded, not whatever is now at the recorded index.
TEST_F(SessionEndToEnd, ARowIsFoundByItsNameWhenANewFolderMovesTheRows) {
    ASSERT_NO_FATAL_FAILURE(RecordSession());
    const std::vector<json> lines = Lines();
    // Guards the loop below: without a double-click in the session its check would never run and
    // the test would pass for nothing.
    bool namedRows = false;
    for (const json& line : lines)
        if (line.contains("action") && line["action"].contains("double_click") &&
            line["action"]["double_click"] == IDC_ITEM_LIST) {
            EXPECT_EQ(line["action"]["text"], "Documents") << line.dump();
            namedRows = true;
        }
    ASSERT_TRUE(namedRows) << "the session enters no folder";

    ResetDevice();
    // Added after ResetDevice, which would delete it. Its one file has other content than
    // notes.txt, so a replay that went by the old row would enter Archive and be caught by the
    // text comparison below.
    fs::create_directories(dir.path() / "usb-phone" / "Archive");
    std::ofstream(dir.path() / "usb-phone" / "Archive" / "old.txt") << "an old file\n";
    // The exit code is 1 although the right file is saved: the extra folder breaks the recorded
    // listing, and that failed check does not stop the later steps.
    EXPECT_EQ(Replay("", session.string()), 1) << "the root's listing differs now\n" << output;
    // ResetDevice deleted the recorded copy, so this content comes from the replay. Had nothing
    // been saved, the read would give an empty string and the comparison would fail.
    std::ifstream saved(dir.path() / "local" / "notes.txt");
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Meeting at 10:00 in room 4.\n") << "the replay saved another file";
    bool entered = false;
    for (const Case& c : ReportCases()) {
        if (c.name.find("double_click " + std::to_string(IDC_ITEM_LIST)) == std::string::npos)
            continue;
        entered = true;
        // These two texts are looked for separately because the step may fail on its listing; it
        // must not fail for want of the row or for ending up at another path.
        EXPECT_EQ(c.text.find("has no row"), std::string::npos) << c.text;
        EXPECT_EQ(c.text.find("path:"), std::string::npos) << "it entered another folder\n"
                                                           << c.text;
    }
    EXPECT_TRUE(entered) << output;
}

// Watched in the real window, each step's action waits the pace first; the
// terminal numbers the steps as the report names them.
TEST_F(SessionEndToEnd, AWatchedReplayKeepsItsPaceAndNumbersStepsAsTheReportDoes) {
    ASSERT_NO_FATAL_FAILURE(RecordSession());
    ResetDevice();
    // RunQuillon is not used here because it removes QT_QPA_PLATFORM, while --show needs a window.
    // The offscreen platform gives it one without a display.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen '" +
                                std::string(QUILLON_EXECUTABLE) + "' --replay '" +
                                session.string() + "' --component '" + TESSARO_LIBRARY +
                                "' --junit '" + report.string() + "' --show --pace 0.3 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    output.clear();
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << output;
    const auto cases = ReportCases();
    ASSERT_EQ(cases.size(), Lines().size() - 1) << output;
    // Starts at 1 because case 0 is the opening of the window, which is not held to the pace.
    for (size_t i = 1; i < cases.size(); ++i)
        EXPECT_GE(cases[i].seconds, 0.3) << cases[i].name << " did not wait its pace";
    // "[7/13] click 1025 ..." is the report's "step 7: click 1025 ...".
    const std::string last = cases.back().name.substr(5, cases.back().name.find(':') - 5);
    for (const Case& c : cases) {
        // "step " is five characters long. In "step 7: click 1025" the colon is at 6, so the
        // number is substr(5, 1), "7", and the action starts at colon + 2 = 8. With 13 steps the
        // line looked for is "[7/13] click 1025 ... ok".
        const size_t colon = c.name.find(':');
        const std::string number = c.name.substr(5, colon - 5);
        const std::string line = "[" + number + "/" + last + "] " + c.name.substr(colon + 2);
        EXPECT_NE(output.find(line + " ... ok"), std::string::npos) << line << "\n" << output;
    }
}

TEST_F(SessionEndToEnd, AFaultInTheDeviceFailsTheCopyStepWithTheResultCodes) {
    ASSERT_NO_FATAL_FAILURE(RecordSession());
    json faulty = kPhone;
    // The device answers TransferFile with 24 where the session recorded 0. Detection and browsing
    // are left as they were, so the steps before the copy still match.
    faulty["faults"] = {{"TransferFile", 24}};
    WriteDevices("faulty.json", faulty);
    ResetDevice();
    EXPECT_EQ(Replay("--devices '" + (dir.path() / "faulty.json").string() + "'", session.string()),
              1)
        << output;
    const auto cases = ReportCases();
    // A failed step is reported and the rest still run, so the report has a case for each step.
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
    // Exactly one, so the checks inside the loop are known to have run.
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(cases.front().outcome, "passed") << "the steps before the copy still pass";
    EXPECT_NE(output.find("FAILED"), std::string::npos) << output;

    // Told to stop at the first step that does not pass, the run ends with the copy.
    ResetDevice();
    // The first run changed the phone, so it is reset again; the second run writes its report to
    // the same path, which is why the first run's cases were read before.
    EXPECT_EQ(Replay("--fail-fast --devices '" + (dir.path() / "faulty.json").string() + "'",
                     session.string()),
              1)
        << output;
    const auto stopped = ReportCases();
    ASSERT_FALSE(stopped.empty());
    // The copy is not the last step. If it is step 7 of 13, the report ends after 7 cases.
    EXPECT_LT(stopped.size(), cases.size());
    EXPECT_NE(stopped.back().name.find(copyFrom), std::string::npos) << stopped.back().name;
    EXPECT_EQ(stopped.back().outcome, "failure");
}

TEST_F(SessionEndToEnd, AHungOperationIsAnErrorAndTheRunEnds) {
    ASSERT_NO_FATAL_FAILURE(RecordSession());
    json slow = kPhone;
    // Ten minutes, far beyond the limit of one second set below, so the operation cannot end in
    // time.
    slow["latency_ms"] = 600000;
    WriteDevices("hung.json", slow);
    // The same steps with a short limit for each.
    std::vector<json> lines = Lines();
    // The limit belongs to the header line, from where it applies to each step.
    lines[0]["limit_seconds"] = 1;
    const fs::path limited = dir.path() / "limited.jsonl";
    {
        // The inner scope closes the stream, so the whole session is on disk before the program
        // reads it.
        std::ofstream out(limited);
        for (const json& line : lines) out << line.dump() << "\n";
    }
    ResetDevice();
    EXPECT_EQ(Replay("--devices '" + (dir.path() / "hung.json").string() + "'", limited.string()),
              1)
        << output;
    const auto cases = ReportCases();
    // The run ends at the hang, yet the report still lists every step of the session.
    ASSERT_EQ(cases.size(), lines.size() - 1) << output;
    const std::string connect = "click " + std::to_string(IDC_CONNECT);
    bool connectErred = false;
    for (const Case& c : cases)
        if (c.name.find(connect) != std::string::npos) {
            // "error" and not "failure": the step was cut off, where a failure means that it ended
            // with another result than recorded.
            connectErred = c.outcome == "error";
            EXPECT_NE(c.message.find("did not end within 1 s"), std::string::npos) << c.message;
        }
    EXPECT_TRUE(connectErred) << output;
    // Case 0 is the opening of the window and case 1 the click on Detect.
    EXPECT_EQ(cases[1].outcome, "passed") << "detection ran before the hang";
}

// "USB-UMS" is only the beginning of the entry "USB-UMS (MSC)", so this also shows that a partial
// text does not select an entry. The session itself is well formed, so the mistake shows when the
// step runs and the exit code is 1, not 2.
TEST_F(SessionEndToEnd, AComboEntryTheWindowDoesNotHaveIsAFailureThatListsTheEntries) {
    std::ofstream(session) << R"({"quillon_session": 1})"
                              "\n"
                           << R"({"action": {"click": 1007, "inputs": {"1064": "USB-UMS"}}})"
                              "\n";
    EXPECT_EQ(Replay("", session.string()), 1) << output;
    EXPECT_NE(output.find("combo box 1064 has no entry \"USB-UMS\"; its entries are \"All\", "
                          "\"Bluetooth\", \"Infrared (IrDA)\", \"USB-UMS (MSC)\", \"USB-MTP\""),
              std::string::npos)
        << output;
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
    // A header alone is a valid session, so each refusal below comes from the command line and not
    // from the file.
    std::ofstream(session) << R"({"quillon_session": 1})"
                              "\n";
    const std::string file = "'" + session.string() + "'";
    // Hides the fixture's Case within this test. Arguments are shell text: one row lets printf
    // build a path with the byte 0xFF, which cannot occur in UTF-8. A reason that ends in ": "
    // leaves open the loader's own words after it.
    struct Case {
        std::string arguments, reason;
    } cases[] = {
        {"--replay", "option '--replay' needs a value (FILE)"},
        {"--replay " + file + " --colour", "unknown option '--colour'"},
        // One sentence for one mistake, with or without --record.
        {"--junit r.xml", "--junit belongs to --replay"},
        {"--component x.so", "--component needs --record or --replay"},
        {"--replay " + file + " --set 1", "--set needs NAME=VALUE"},
        {"--replay " + file + " --record " + file, "give either --record or --replay, once"},
        {"--record " + file + " --junit r.xml", "--junit belongs to --replay"},
        {"--record " + file + " --fail-fast", "--fail-fast belongs to --replay"},
        {"--replay " + file + " --component /nonexistent/libtessaro.so",
         "the component /nonexistent/libtessaro.so is not there"},
        {"--replay " + file + " --devices /nonexistent/devices.json",
         "the device list /nonexistent/devices.json is not there"},
        {"--record '" + (dir.path() / "new.jsonl").string() + "'",
         "cannot open the window to record in: there is no display"},
        // What a line names is refused before a window, a component or a step runs.
        {"--record " + file,
         "the session file " + session.string() + " is there already: record into a new file"},
        {"--record '" + (dir.path() / "new.jsonl").string() + "' --devices \"$(printf '" +
             dir.path().string() + "/\\377.json')\"",
         "the device list's path is not UTF-8"},
        {"--replay " + file + " --junit /nonexistent/r.xml",
         "the folder /nonexistent for the report /nonexistent/r.xml is not there"},
        {"--replay " + file + " --junit " + file,
         "the report " + session.string() + " would replace the session itself"},
        {"--replay " + file + " --component " + file,
         "the component " + session.string() + " cannot be loaded: "},
        // A shared library that loads, but serves no class.
        {"--replay " + file + " --component " + QUILLON_NOT_A_COMPONENT,
         "the component " + std::string(QUILLON_NOT_A_COMPONENT) + " is not a component"},
        {"--replay " + file + " --pace 1", "--pace belongs to --show"},
        {"--replay " + file + " --show --pace soon", "--pace needs a number of seconds"},
        {"--replay " + file + " --show --pace 61", "--pace needs a number of seconds"},
        {"--replay /dev/zero", "/dev/zero: is not a regular file"},
    };
    for (const Case& c : cases) {
        // RunQuillon takes the display away, which is what makes the plain --record row fail for
        // want of one.
        EXPECT_EQ(RunQuillon(c.arguments), 2) << c.arguments << "\n" << output;
        EXPECT_NE(output.find("quillon: " + c.reason), std::string::npos) << c.arguments << "\n"
                                                                          << output;
        EXPECT_EQ(output.find("Replaying"), std::string::npos) << c.arguments << ": it ran";
    }
    // Some rows name the session as the file to record into or as the report, so its content is
    // compared to show that it was not overwritten.
    std::ifstream in(session);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "{\"quillon_session\": 1}\n") << "a refused line touched the session";
    EXPECT_FALSE(fs::exists(dir.path() / "new.jsonl")) << "a refused recording left a file";
}
}  // namespace

namespace {
// A replay says which build it tests, before the first step and in the
// report: the library's path, size, time and build ID.
TEST_F(SessionEndToEnd, AReplayNamesTheComponentUnderTestInItsHeaderAndItsReport) {
    std::ofstream(session) << R"({"quillon_session": 1})"
                           << "\n";
    ASSERT_EQ(Replay("", session.string()), 0) << output;
    const std::string buildId = BuildIdOnDisk(TESSARO_LIBRARY);
    // A build ID of 20 bytes, written as 40 hexadecimal digits. An empty one would make the
    // searches below prove little.
    ASSERT_EQ(buildId.size(), 40u);
    const std::string size = std::to_string(fs::file_size(TESSARO_LIBRARY));
    const std::string header =
        "Component under test: " + std::string(TESSARO_LIBRARY) + " (" + size + " bytes, modified ";
    // The position is kept to check the order too: the component must be named before the first
    // "[1/". If no step line is printed, find gives npos, the largest value, and the comparison
    // holds as well.
    const size_t at = output.find(header);
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_LT(at, output.find("[1/")) << "named before the first step\n" << output;
    EXPECT_NE(output.find(", build ID " + buildId + ")\nFound through the --component option.\n"),
              std::string::npos)
        << output;

    std::map<std::string, std::string> properties;
    xmlDoc* doc = xmlReadFile(report.c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    // Looks for "properties" groups under each child of the root; text nodes between elements are
    // skipped by their type.
    for (xmlNode* suite = xmlDocGetRootElement(doc)->children; suite; suite = suite->next)
        for (xmlNode* group = suite->children; group; group = group->next)
            if (group->type == XML_ELEMENT_NODE &&
                xmlStrcmp(group->name, BAD_CAST "properties") == 0)
                for (xmlNode* p = group->children; p; p = p->next) {
                    if (p->type != XML_ELEMENT_NODE) continue;
                    xmlChar* name = xmlGetProp(p, BAD_CAST "name");
                    xmlChar* value = xmlGetProp(p, BAD_CAST "value");
                    // Both strings are copied into the map before the libxml2 originals are freed.
                    properties[reinterpret_cast<char*>(name)] = reinterpret_cast<char*>(value);
                    xmlFree(name);
                    xmlFree(value);
                }
    xmlFreeDoc(doc);
    EXPECT_EQ(properties["component.library"], TESSARO_LIBRARY);
    EXPECT_EQ(properties["component.size"], size);
    EXPECT_EQ(properties["component.build-id"], buildId);
    // The time differs from build to build, so only its form is checked, by length: 20 characters.
    EXPECT_EQ(properties["component.modified"].size(), std::string("2027-01-02T09:53:02Z").size())
        << properties["component.modified"];
    EXPECT_EQ(properties["component.registration"], "the --component option");
}
}  // namespace

namespace {
// The tester's own registration names a build that is gone: the replay tests
// the next registration's build, and says so before the first step (on the
// terminal twice: the replay's header, and the program's start).
TEST_F(SessionEndToEnd, AReplayPastABrokenRegistrationSaysWhichBuildItTestsInstead) {
    const fs::path own = dir.path() / "own-registry";
    // A registry is a folder tree here: a file named InprocServer32 under the class's ID holds the
    // path of the library.
    const fs::path entry =
        own / "CLSID" / "{A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FE}" / "InprocServer32";
    fs::create_directories(entry.parent_path());
    // Nothing creates this folder, so the first registration leads to a library that cannot be
    // loaded.
    const fs::path gone = dir.path() / "removed-build" / "libtessaro.so";
    std::ofstream(entry) << gone.string() << "\n";
    // Copied into a string at once, because the setenv below may invalidate the pointer that
    // getenv returned. The tester's own folder is then put in front of it, separated by a colon,
    // so it is tried first.
    const std::string system = std::getenv("COM_REGISTRY_PATH");
    ::setenv("COM_REGISTRY_PATH", (own.string() + ":" + system).c_str(), 1);
    std::ofstream(session) << R"({"quillon_session": 1})"
                           << "\n";
    // Run without --component, so that the program has to search the registrations. The child
    // inherits the changed variable, which is put back right after the run, before any assertion
    // can leave the test.
    const int code = RunQuillon("--replay '" + session.string() + "'");
    ::setenv("COM_REGISTRY_PATH", system.c_str(), 1);
    EXPECT_EQ(code, 0) << output;
    const std::string passedOver = "The library " + gone.string() + " that the registration in " +
                                   own.string() + " names cannot be loaded: ";
    // The searches that follow start at this position, so they match what the replay's header says
    // and not a message printed before it.
    const size_t header =
        output.find("Component under test: " + std::string(TESSARO_LIBRARY) + " (");
    ASSERT_NE(header, std::string::npos) << output;
    EXPECT_NE(output.find(passedOver, header), std::string::npos) << output;
    EXPECT_NE(
        output.find("Using the library that the registration in " + system + " names.", header),
        std::string::npos)
        << output;
    // The program's start reports the same thing in its own form, marked by the "quillon: "
    // prefix.
    EXPECT_NE(output.find("quillon: " + passedOver), std::string::npos) << output;
    EXPECT_NE(output.find("quillon: using " + std::string(TESSARO_LIBRARY)), std::string::npos)
        << output;
}
}  // namespace

/*
 * Runs detections through the component's COM interface on a simulated device list and checks
 * which devices are found, the result code, the phases reported and the text of the device list. A
 * test writes devices.json into its own folder, either through Devices or by hand, and sets
 * options before starting a detection, then polls until the operation number falls to 0. Only then
 * are the code, the names and the list text read. Code 0 goes with a clean detection that found
 * something, 20 with one that found nothing, and 2 with a list that was wrong in whole or in part.
 */
#include <sys/stat.h>

#include <fstream>

#include "tests/tessaro/ComponentFixture.h"

namespace {
using Detection = ComponentFixture;
using nlohmann::json;

// Walks the found devices in the component's own order, so comparisons with the result check order
// too. It reads a name by selecting the device, which leaves the last one selected afterwards.
std::vector<std::string> Names(ComponentFixture& f) {
    LONG count = 0;
    f.device->GetDeviceCount(&count);
    std::vector<std::string> names;
    for (LONG i = 0; i < count; ++i) {
        f.device->SelectDevice(i);
        names.push_back(f.Text(&IMobileDevice::GetDeviceName));
    }
    return names;
}

TEST_F(Detection, MaskAndStartOptionsDecideWhatIsFound) {
    Devices({Phone("usb", 4), Phone("bt", 1), Phone("irda", 2), Phone("mtp", 8), Phone("sync", 16),
             Phone("iphone", 64, 18)});
    struct Case {
        LONG mask;
        bool options;
        std::vector<std::string> found;
    };
    // The mask's bits match the connection numbers given above: 1 finds "bt", 2 "irda", 64
    // "iphone". 4096 alone searches as widely as 0, and 4097 (4096 + 1) as narrowly as 1. The last
    // case shows that a mask does not stand in for the option: with the options off, 1 finds
    // nothing. The expected order is not that of the device list, where "usb" comes first.
    const Case cases[] = {
        {0, false, {"usb"}},
        {0, true, {"bt", "irda", "usb", "mtp", "sync", "iphone"}},
        {4096, true, {"bt", "irda", "usb", "mtp", "sync", "iphone"}},
        {1, true, {"bt"}},
        {4097, true, {"bt"}},
        {2, true, {"irda"}},
        {64, true, {"iphone"}},
        {1, false, {}},
    };
    for (const Case& c : cases) {
        // One component serves all the cases and keeps its options, so each case sets the flags
        // both on and off.
        for (const char* flag : {"NeedWireless", "NeedMTP", "NeedActiveSync", "NeediDevice"})
            SetFlag(flag, c.options);
        EXPECT_EQ(Detect(c.mask), c.found.empty() ? 20 : 0) << "mask " << c.mask;
        EXPECT_EQ(Names(*this), c.found) << "mask " << c.mask << " options " << c.options;
    }
}

TEST_F(Detection, PhasesFollowTheTransportsSearched) {
    // At 60 ms for each search, the 2 ms polling below has ample time to see both phases.
    Devices({Phone("bt", 1)}, {{"bluetooth_search_ms", 60}, {"infrared_search_ms", 60}});
    SetFlag("NeedWireless");
    device->DetectDevices(0);
    std::vector<LONG> phases;
    for (LONG operation = 1; operation != 0;) {
        LONG phase = 0;
        device->GetOperation(&operation);
        device->GetPhase(&phase);
        // Keeps changes only: polls seeing 0, 1, 1, 2, 2 leave 1, 2.
        if (operation == 1 && phase != 0 && (phases.empty() || phases.back() != phase))
            phases.push_back(phase);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An assertion that stops the test, since the next lines index the first two entries.
    ASSERT_GE(phases.size(), 2u);
    EXPECT_EQ(phases[0], 1) << "Bluetooth first";
    EXPECT_EQ(phases[1], 2) << "then infrared";
}

TEST_F(Detection, TheDeviceListFileAndAWrongEntry) {
    // Devices would make this folder; here the list is written by hand.
    std::filesystem::create_directories(Storage("good"));
    std::ofstream(dir.path() / "devices.json") << R"({"devices": [
        {"name": "good", "connection": 4, "category": 3, "folder": "good"},
        {"name": "bad", "connection": "usb", "category": 3, "folder": "good"},
        {"connection": 4, "category": 3, "folder": "good"}]})";
    // A bare file name, which lands in the component's state folder, as the last check on the file
    // shows.
    ASSERT_EQ(device->SetOption(_bstr_t("MobileListFilepath").get(),
                                _variant_t::AttachBstr(SysAllocString(u"List.log"))),
              S_OK);
    EXPECT_EQ(Detect(), 2);
    EXPECT_EQ(Names(*this), std::vector<std::string>{"good"}) << "the good entry still counts";
    _variant_t list;
    ASSERT_EQ(device->GetOption(_bstr_t("MobileList").get(), list.GetAddress()), S_OK);
    ASSERT_EQ(list.vt, VT_BSTR);
    const std::string text = _bstr_t(list.bstrVal, true).narrow();
    EXPECT_NE(text.find("good\t4\t3"), std::string::npos) << text;
    // Entries are counted from 0, so the second is "device 1". The third has no name to show, so
    // its message gives the number alone.
    EXPECT_NE(text.find(R"(device 1 (bad): field "connection" must be a whole number)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"(device 2: field "name" is missing)"), std::string::npos) << text;
    EXPECT_EQ(ReadAll(dir.path() / "state" / "tessaro" / "List.log"), text);

    // A list that cannot be parsed also clears what the detection before it had found.
    std::ofstream(dir.path() / "devices.json") << "{ not json";
    EXPECT_EQ(Detect(), 2);
    EXPECT_TRUE(Names(*this).empty());
}

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. A wrong type
// therefore gives empty text instead of reading the variant as a string.
std::string MobileList(ComponentFixture& f) {
    _variant_t list;
    EXPECT_EQ(f.device->GetOption(_bstr_t("MobileList").get(), list.GetAddress()), S_OK);
    EXPECT_EQ(list.vt, VT_BSTR);
    return list.vt == VT_BSTR ? _bstr_t(list.bstrVal, true).narrow() : std::string();
}
// Marks a last line that lacks its line break, so "a\nb" gives "a" and "b (no line break)" and a
// comparison with whole lines fails.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start) + " (no line break)");
    return lines;
}

// A name is outside input: whatever it holds, a device stays one line of the
// list file, with its four fields, and nothing of the name is lost.
TEST_F(Detection, ControlCharactersInANameAreEscapedInTheListFile) {
    std::filesystem::create_directories(Storage("good"));
    // The length is given (3 + 1 + 5) because a plain literal would end at the NUL.
    const std::string nul("cut\0short", 9);
    Devices(
        {{{"name", "two\nlines\t4\t3\t0"}, {"connection", 4}, {"category", 3}, {"folder", "good"}},
         {{"name", nul}, {"connection", 4}, {"category", 3}, {"folder", "good"}},
         {{"name", "back\\slash\r\x07\x7f ü"},
          {"connection", 4},
          {"category", 3},
          {"folder", "good"}},
         {{"name", "bad\nentry"}, {"connection", "usb"}, {"category", 3}, {"folder", "good"}}});
    EXPECT_EQ(Detect(), 2);
    const std::string text = MobileList(*this);
    // In each pair the raw string is the escaped name and the plain one holds the real tabs
    // between fields. A backslash is doubled, so an escape cannot be confused with the same
    // characters in a name, and ü passes unchanged.
    EXPECT_EQ(Lines(text),
              (std::vector<std::string>{
                  R"(two\nlines\t4\t3\t0)"
                  "\t4\t3\t0",
                  R"(cut\x00short)"
                  "\t4\t3\t0",
                  R"(back\\slash\r\x07\x7F ü)"
                  "\t4\t3\t0",
                  R"(error: device 3 (bad\nentry): field "connection" must be a whole number)",
              }));
    EXPECT_EQ(ReadAll(dir.path() / "state" / "tessaro" / "MobileList.log"), text);
}

// A FIFO where the component reads or writes a list is never waited on: the
// device list is refused, the list file is replaced, and reading it back
// answers at once.
TEST_F(Detection, AFifoInPlaceOfAListHoldsNothingUp) {
    std::filesystem::create_directories(Storage("good"));
    const auto listFile = dir.path() / "state" / "tessaro" / "MobileList.log";
    std::filesystem::create_directories(listFile.parent_path());
    ASSERT_EQ(::mkfifo(listFile.c_str(), 0600), 0);
    Devices({{{"name", "good"}, {"connection", 4}, {"category", 3}, {"folder", "good"}}});
    EXPECT_EQ(Detect(), 0);
    // False for a FIFO, so the file was replaced rather than written through.
    EXPECT_TRUE(std::filesystem::is_regular_file(listFile));
    EXPECT_EQ(MobileList(*this), "good\t4\t3\t0\n");

    // The option is read from the file each time: with the file gone, the list just reported is
    // not repeated.
    std::filesystem::remove(listFile);
    ASSERT_EQ(::mkfifo(listFile.c_str(), 0600), 0);
    EXPECT_EQ(MobileList(*this), "") << "a FIFO there now reads as no list";

    std::filesystem::remove(dir.path() / "devices.json");
    ASSERT_EQ(::mkfifo((dir.path() / "devices.json").c_str(), 0600), 0);
    EXPECT_EQ(Detect(), 2);
    EXPECT_TRUE(Names(*this).empty());
    EXPECT_NE(MobileList(*this).find("it is not a regular file"), std::string::npos);
}

TEST_F(Detection, ANumberNoDoubleHoldsIsAnErrorInTheListFile) {
    std::filesystem::create_directories(Storage("good"));
    // Written as text because 1e400 exceeds the largest double, about 1.8e308, and a json value
    // could not carry it.
    std::ofstream(dir.path() / "devices.json") << R"({"devices": [
        {"name": "good", "connection": 4, "category": 3, "folder": "good"},
        {"name": "big", "connection": 4, "category": 3, "folder": "good", "unread": 1e400}]})";
    EXPECT_EQ(Detect(), 2);
    _variant_t list;
    ASSERT_EQ(device->GetOption(_bstr_t("MobileList").get(), list.GetAddress()), S_OK);
    ASSERT_EQ(list.vt, VT_BSTR);
    const std::string text = _bstr_t(list.bstrVal, true).narrow();
    EXPECT_NE(text.find(R"(error: device list )"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(at device 1, field "unread")"), std::string::npos) << text;
    // The component lives on.
    WriteFile(
        dir.path() / "devices.json",
        R"({"devices": [{"name": "good", "connection": 4, "category": 3, "folder": "good"}]})");
    EXPECT_EQ(Detect(), 0);
}

TEST_F(Detection, OptionsAreCheckedByNameAndValue) {
    // Refuses names that leave the state folder or name no file.
    for (const char16_t* bad : {u"../escape.log", u"/tmp/x.log", u"", u".."})
        EXPECT_EQ(device->SetOption(_bstr_t("MobileListFilepath").get(),
                                    _variant_t::AttachBstr(SysAllocString(bad))),
                  E_INVALIDARG);
    EXPECT_EQ(device->SetOption(_bstr_t("NoSuchOption").get(), _variant_t::Long(1)), E_INVALIDARG);
    _variant_t value;
    EXPECT_EQ(device->GetOption(_bstr_t("NoSuchOption").get(), value.GetAddress()), E_INVALIDARG);
    SetFlag("iTunesSync");
    ASSERT_EQ(device->GetOption(_bstr_t("iTunesSync").get(), value.GetAddress()), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);
}

TEST_F(Detection, RemoveDevicesStopsADetectionWithoutAnIdleGap) {
    // Left alone, this search would last 5 s, well past the 2 s allowed below.
    Devices({Phone("bt", 1)}, {{"bluetooth_search_ms", 5000}});
    SetFlag("NeedWireless");
    device->DetectDevices(4097);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    device->RemoveDevices();
    LONG operation = -1;
    device->GetOperation(&operation);
    // 256 is the removal still running, 0 the removal already over; 1 would be the detection.
    EXPECT_TRUE(operation == 256 || operation == 0) << "never the detection again: " << operation;
    EXPECT_EQ(Wait(), 0) << "the removal's result, not the stopped detection's";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
        << "the search stopped at once";
    LONG count = -1;
    device->GetDeviceCount(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(Detection, AnOperationIsRefusedWhileAnotherRuns) {
    Devices({Phone("bt", 1)}, {{"bluetooth_search_ms", 300}});
    SetFlag("NeedWireless");
    device->DetectDevices(1);
    EXPECT_NE(device->Refresh(), S_OK);
    EXPECT_NE(device->Connect(1), S_OK);
    LONG operation = 0;
    device->GetOperation(&operation);
    EXPECT_EQ(operation, 1) << "the running detection is left alone";
    // The refused calls changed neither the detection's result code nor its one found device.
    EXPECT_EQ(Wait(), 0);
    LONG count = 0;
    device->GetDeviceCount(&count);
    EXPECT_EQ(count, 1);
}
}  // namespace

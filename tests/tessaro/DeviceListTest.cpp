// The device list is outside input: whatever the file holds, reading it
// answers devices and error lines, and never throws.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>

#include "tessaro/shared/DeviceList.h"
#include "tests/support/TempDir.h"
#include "tests/tessaro/Mutator.h"

namespace {
namespace stdfs = std::filesystem;
using tessaro::DeviceList;
using tessaro::ReadDeviceList;

// Feeds good, broken, out-of-range and randomly changed lists to ReadDeviceList and checks the
// devices and error lines it answers. Text goes through Read, which writes it as devices.json in
// the test's TempDir and reads it back, while the tests on special files pass a path directly.
// Text that does not parse must answer one error and no devices, and a field out of its range must
// keep its entry out. The list below serves twice: it must read whole, and it is the seed the
// mutation test starts from.
constexpr char kGoodList[] = R"({"devices": [
  {"name": "Phone", "connection": 1, "category": 1, "folder": "phone", "model": 2,
   "services": 17, "manufacturer": "Maker", "serial": "SN", "firmware": "1.0",
   "memory": "Phone memory", "inbox": "Inbox", "bytes_per_second": 40000,
   "latency_ms": 20, "faults": {"Connect": 21}},
  {"name": "Stick", "connection": 4, "category": 3, "folder": "/media/stick"}],
 "bluetooth_search_ms": 300, "infrared_search_ms": 200})";

DeviceList Read(const TempDir& dir, const std::string& text) {
    const stdfs::path file = dir.path() / "devices.json";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the reader opens the file. Truncating lets a loop reuse one folder without leftovers
    // of a longer earlier list.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return ReadDeviceList(file);
}

std::string Joined(const DeviceList& list) {
    std::string text;
    for (const auto& e : list.errors) text += e + "\n";
    return text;
}

TEST(DeviceList, TheGoodListReadsWhole) {
    TempDir dir;
    const DeviceList list = Read(dir, kGoodList);
    EXPECT_TRUE(list.errors.empty()) << Joined(list);
    ASSERT_EQ(list.devices.size(), 2u);
    EXPECT_EQ(list.devices[0].folder, dir.path() / "phone") << "relative to the list file";
    // An absolute folder is kept as written, where the relative one above is joined to the list's
    // own folder.
    EXPECT_EQ(list.devices[1].folder, "/media/stick");
    EXPECT_EQ(list.devices[0].faults.at("Connect"), 21);
    EXPECT_EQ(list.devices[0].link.bytesPerSecond, 40000u);
}

// Lists that cannot be read at all name the entry and field the reader stopped at.
TEST(DeviceList, AnUnreadableListIsAnErrorThatSaysWhere) {
    struct Case {
        const char* text;
        const char* where;
    };
    // 1e400 is well-formed JSON but beyond the largest double, about 1.8e308, so it stops the
    // parse even in a field nobody uses. Devices count from 0, so a fault in the second entry is
    // reported as device 1. The cut-off list names "folder" because that was the last field
    // reached, and the empty text has no place to name.
    const Case cases[] = {
        {R"({"devices": [{"name": "a", "unused": 1e400}]})", R"(device 0, field "unused")"},
        {R"({"devices": [{"name": "a", "connection": 4}, {"latency_ms": -1e400}]})",
         R"(device 1, field "latency_ms")"},
        {R"({"bluetooth_search_ms": 1e400, "devices": []})", R"(field "bluetooth_search_ms")"},
        {R"({"devices": [{"name": "a", "faults": {"Connect": 1e999}}]})",
         R"(device 0, field "faults")"},
        {"{\"devices\": [{\"name\": \"\xff\xfe\"}]}", R"(device 0, field "name")"},
        {R"({"devices": [{"name": "a", "folder": "b")", R"(device 0, field "folder")"},
        {"", "does not parse"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        DeviceList list;
        ASSERT_NO_THROW(list = Read(dir, c.text)) << c.text;
        // In the second case device 0 is closed before the bad number comes, yet nothing of it may
        // be answered.
        EXPECT_TRUE(list.devices.empty()) << c.text;
        ASSERT_EQ(list.errors.size(), 1u) << c.text;
        EXPECT_NE(list.errors[0].find("does not parse"), std::string::npos) << list.errors[0];
        EXPECT_NE(list.errors[0].find(c.where), std::string::npos) << list.errors[0];
    }
}

TEST(DeviceList, AFileThatCannotBeReadOrIsTooLargeIsAnError) {
    TempDir dir;
    // The folder exists under a list's name, so a check for existence alone would let it through.
    stdfs::create_directories(dir.path() / "folder.json");
    // 16 << 20 is 16777216 spaces, exactly the size named in the error, and the 16 characters
    // after them take the file over it. Spaces before a value are valid JSON, so size is the only
    // ground for refusal.
    std::ofstream(dir.path() / "huge.json") << std::string(16 << 20, ' ') << R"( {"devices": []})";
    struct Case {
        const char* file;
        const char* error;
    };
    for (const Case& c :
         {Case{"missing.json", "cannot be read"}, Case{"folder.json", "cannot be read"},
          Case{"huge.json", "is larger than 16777216 bytes"}}) {
        const DeviceList list = ReadDeviceList(dir.path() / c.file);
        EXPECT_TRUE(list.devices.empty()) << c.file;
        ASSERT_EQ(list.errors.size(), 1u) << c.file;
        EXPECT_NE(list.errors[0].find(c.error), std::string::npos) << list.errors[0];
    }
}

// A FIFO or a device in the list's place is refused at once: nothing is
// waited for (a FIFO nobody writes would hold detection for ever).
TEST(DeviceList, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
    // /dev/zero never runs out of bytes, so a reader that went on to the end of the file would not
    // come back.
    for (const stdfs::path& file : {dir.path() / "fifo.json", stdfs::path("/dev/zero")}) {
        const DeviceList list = ReadDeviceList(file);
        EXPECT_TRUE(list.devices.empty()) << file;
        ASSERT_EQ(list.errors.size(), 1u) << file;
        EXPECT_NE(list.errors[0].find("cannot be read: it is not a regular file"),
                  std::string::npos)
            << list.errors[0];
    }
}

TEST(DeviceList, ValuesOutOfTheirRangeAreWrongFields) {
    struct Case {
        const char* entry;
        const char* field;
    };
    // Several numbers would look harmless if they were merely cut to 32 bits: 4294967317 is 2^32 +
    // 21 and would become 21, the very fault code of the good list, and -2147483649 would wrap to
    // 2147483647. 256 is one past the largest value of a byte.
    const Case cases[] = {
        {R"("connection": 18446744073709551615)", "connection"},
        {R"("connection": 9223372036854775807)", "connection"},
        {R"("connection": -1)", "connection"},
        {R"("services": 256)", "services"},
        {R"("latency_ms": 1.5)", "latency_ms"},
        {R"("faults": {"Connect": 4294967317})", "faults"},
        {R"("faults": {"Connect": -2147483649})", "faults"},
        {R"("faults": [21])", "faults"},
        {R"("name": 5)", "name"},
        {R"("folder": null)", "folder"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // The entry is complete but for the field under test, so only that field can be at fault.
        // Some cases repeat a key already given here, such as "connection", and count on the later
        // value being the one judged.
        std::string entry = R"({"name": "x", "connection": 4, "category": 3, "folder": "x", )";
        entry += c.entry;
        entry += "}";
        const DeviceList list = Read(dir, R"({"devices": [)" + entry + "]}");
        EXPECT_TRUE(list.devices.empty()) << c.entry;
        ASSERT_EQ(list.errors.size(), 1u) << c.entry;
        EXPECT_NE(list.errors[0].find(std::string("field \"") + c.field + "\""), std::string::npos)
            << list.errors[0];
    }
}

TEST(DeviceList, MutatedListsNeverThrowAndKeepOnlyWholeEntries) {
    TempDir dir;
    test::Mutator mutator(20261216);
    for (int round = 0; round < 1000; ++round) {
        const std::string text = mutator.Mutate(kGoodList);
        DeviceList list;
        ASSERT_NO_THROW(list = Read(dir, text)) << "round " << round;
        // Fails only when the answer is empty on both sides and the text no longer holds the
        // "devices" key. A mutation that keeps the key may leave an empty list, which is allowed
        // to answer neither devices nor errors.
        EXPECT_FALSE(list.devices.empty() && list.errors.empty() &&
                     text.find("\"devices\"") == std::string::npos)
            << "a list without devices is an error; round " << round;
        for (const auto& d : list.devices) {
            EXPECT_GE(d.identity.connection, 0) << "round " << round;
            EXPECT_LE(d.identity.connection, 255) << "round " << round;
            EXPECT_GE(d.identity.services, 0) << "round " << round;
            EXPECT_LE(d.link.latencyMs, 600000) << "round " << round;
        }
        // EXPECT failures do not end the test, so without this one fault could be repeated for up
        // to 1000 rounds.
        if (HasFailure()) break;
    }
}
}  // namespace

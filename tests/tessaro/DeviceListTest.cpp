// The device list is outside input: whatever the file holds, reading it
// answers devices and error lines, and never throws.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>

#include "tessaro/shared/DeviceList.h"
#include "tests/support/TempDir.h"

namespace {
namespace stdfs = std::filesystem;
using tessaro::DeviceList;
using tessaro::ReadDeviceList;

// The first entry fills the optional fields and has a relative folder. The second has only the
// four basic fields and an absolute folder. The mutation test starts from this text too.
constexpr char kGoodList[] = R"({"devices": [
  {"name": "Phone", "connection": 1, "category": 1, "folder": "phone", "model": 2,
   "services": 17, "manufacturer": "Maker", "serial": "SN", "firmware": "1.0",
   "memory": "Phone memory", "inbox": "Inbox", "bytes_per_second": 40000,
   "latency_ms": 20, "faults": {"Connect": 21}},
  {"name": "Stick", "connection": 4, "category": 3, "folder": "/media/stick"}],
 "bluetooth_search_ms": 300, "infrared_search_ms": 200})";

// Binary mode keeps broken bytes and line ends exactly as given, and trunc replaces the file of
// the previous case. The temporary stream closes before the reader opens the file.
DeviceList Read(const TempDir& dir, const std::string& text) {
    const stdfs::path file = dir.path() / "devices.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return ReadDeviceList(file);
}

std::string Joined(const DeviceList& list) {
    std::string text;
    for (const auto& e : list.errors) text += e + "\n";
    return text;
}

// The folder "phone" is never created, so reading the list does not depend on the folders being
// there.
TEST(DeviceList, TheGoodListReadsWhole) {
    TempDir dir;
    const DeviceList list = Read(dir, kGoodList);
    EXPECT_TRUE(list.errors.empty()) << Joined(list);
    ASSERT_EQ(list.devices.size(), 2u);
    EXPECT_EQ(list.devices[0].folder, dir.path() / "phone") << "relative to the list file";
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
    // A number nested in "faults" is reported under "faults", not under "Connect". Text that
    // breaks off is reported at the last field reached, here "folder".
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
        // The list is declared outside the macro so that its contents can be checked after the
        // assignment.
        ASSERT_NO_THROW(list = Read(dir, c.text)) << c.text;
        EXPECT_TRUE(list.devices.empty()) << c.text;
        // A parse failure gives exactly one error and no devices, even when an earlier entry was
        // complete. The assertion also guards the indexing below.
        ASSERT_EQ(list.errors.size(), 1u) << c.text;
        EXPECT_NE(list.errors[0].find("does not parse"), std::string::npos) << list.errors[0];
        EXPECT_NE(list.errors[0].find(c.where), std::string::npos) << list.errors[0];
    }
}

TEST(DeviceList, AFileThatCannotBeReadOrIsTooLargeIsAnError) {
    TempDir dir;
    stdfs::create_directories(dir.path() / "folder.json");
    // 16 << 20 is 16777216 spaces, so the text after them takes the file over the limit. Leading
    // spaces are legal JSON, which leaves the size as the only reason to refuse it.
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

TEST(DeviceList, ValuesOutOfTheirRangeAreWrongFields) {
    struct Case {
        const char* entry;
        const char* field;
    };
    // Several values would look valid after a careless narrowing: 4294967317 is 2^32 + 21 and
    // would become 21 in 32 bits, and 256 would become 0 in 8 bits. -2147483649 is one below the
    // smallest 32-bit integer.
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
        // The entry is valid before the case's field is added. For most cases that field is then
        // present twice, as in "connection": 4 followed by "connection": -1, and the later value
        // is the one that counts.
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

// A seeded mutation loop over the good list: the same cases on every run.
class Mutator {
  public:
    explicit Mutator(uint32_t seed) : random_(seed) {}

    // Applies one to three changes on top of each other, so a later change may work on text that
    // is already broken or empty.
    std::string Mutate(std::string text) {
        const int rounds = 1 + static_cast<int>(Next(3));
        for (int i = 0; i < rounds; ++i) text = Once(std::move(text));
        return text;
    }

  private:
    // The bound must not be 0. A plain remainder is used because the standard fixes the numbers of
    // mt19937 but not those of its distributions, so the cases stay the same with another library.
    uint32_t Next(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }
    // The answer runs from 0 to the size inclusive, so pieces can also be inserted at the very
    // end. substr accepts a position equal to the size but throws beyond it.
    size_t At(const std::string& text) { return text.empty() ? 0 : Next(text.size() + 1); }

    std::string Once(std::string text) {
        static const char* const kValues[] = {"1e400",
                                              "-1e400",
                                              "18446744073709551616",
                                              "-9223372036854775809",
                                              "1e-400",
                                              "null",
                                              "true",
                                              "\"\xc3\x28\"",
                                              "\"\xed\xa0\x80\"",
                                              "{}",
                                              "[]",
                                              "\"\\ud800\"",
                                              "0.0",
                                              "\"\"",
                                              "9223372036854775807",
                                              "2147483648",
                                              "\"folder\""};
        switch (Next(7)) {
            case 0:  // cut short
                return text.substr(0, At(text));
            case 1:  // flip a byte
                // The mask is 1 to 255 and never 0, so the chosen byte really changes.
                if (!text.empty()) text[Next(text.size())] ^= static_cast<char>(1 + Next(255));
                return text;
            case 2: {  // a value replaced by a huge, wrong-typed or broken one
                // Takes the first colon after a random place, and the value ends at the next comma
                // or brace. "latency_ms": 20, becomes "latency_ms":1e400, for example. After
                // "devices" the cut runs to the first comma inside the first entry, which leaves
                // the brackets unbalanced.
                const size_t colon = text.find(':', At(text));
                if (colon == std::string::npos) return text;
                const size_t end = text.find_first_of(",}", colon);
                const std::string value = kValues[Next(std::size(kValues))];
                return text.substr(0, colon + 1) + value +
                       (end == std::string::npos ? "" : text.substr(end));
            }
            case 3: {  // deep nesting
                // Half the time only half of the brackets are closed: a depth of 5 then gets 2.
                // The depth reaches 20000, where a reader that recursed for each bracket could run
                // out of stack.
                const size_t depth = 1 + Next(20000);
                const size_t at = At(text);
                return text.substr(0, at) + std::string(depth, '[') +
                       std::string(Next(2) ? depth : depth / 2, ']') + text.substr(at);
            }
            case 4: {  // invalid UTF-8 inside the text
                static const char* const kBytes[] = {"\x80", "\xc0\xaf", "\xf8\x88\x80\x80\x80",
                                                     "\xed\xb0\x80", "\xff"};
                const size_t at = At(text);
                return text.substr(0, at) + kBytes[Next(std::size(kBytes))] + text.substr(at);
            }
            case 5: {  // a piece repeated
                // With "abcd", from 1 and length 2, the result is "a" + "bc" + "bcd". A length
                // that runs past the end is cut off by substr.
                const size_t from = At(text);
                const size_t length = Next(64);
                return text.substr(0, from) + text.substr(from, length) + text.substr(from);
            }
            default: {  // a NUL
                const size_t at = At(text);
                // The count is given because a "\0" literal would be taken as an empty string and
                // insert nothing.
                return text.substr(0, at) + std::string(1, '\0') + text.substr(at);
            }
        }
    }

    std::mt19937 random_;
};

TEST(DeviceList, MutatedListsNeverThrowAndKeepOnlyWholeEntries) {
    TempDir dir;
    Mutator mutator(20261216);
    for (int round = 0; round < 1000; ++round) {
        // Each round starts again from the good list, so damage does not pile up from round to
        // round.
        const std::string text = mutator.Mutate(kGoodList);
        DeviceList list;
        ASSERT_NO_THROW(list = Read(dir, text)) << "round " << round;
        // Both lists may be empty only if the text still contains "devices", since an empty array
        // there is no error.
        EXPECT_FALSE(list.devices.empty() && list.errors.empty() &&
                     text.find("\"devices\"") == std::string::npos)
            << "a list without devices is an error; round " << round;
        // Devices that survive a mutation must still have their numbers within range, whatever
        // value was put in.
        for (const auto& d : list.devices) {
            EXPECT_GE(d.identity.connection, 0) << "round " << round;
            EXPECT_LE(d.identity.connection, 255) << "round " << round;
            EXPECT_GE(d.identity.services, 0) << "round " << round;
            EXPECT_LE(d.link.latencyMs, 600000) << "round " << round;
        }
        // The EXPECT checks do not leave the loop themselves, so this stops at the first bad round
        // instead of reporting hundreds.
        if (HasFailure()) break;
    }
}
}  // namespace

#pragma once
// A scripted stand-in for the transfer component, served from a shared library
// that tests register like the real one. Every accessor answers from a table,
// every operation runs as a script of polls, and every call is logged with its
// arguments. The state lives in one shared script object, so it outlives the
// component the dialog creates and releases.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "component/MobileDevice.h"

namespace fake {
struct Poll {
    LONG operation;
    LONG phase = 0;
    double progress = 0.0;
};

// What one operation does: the polls it answers, one per GetOperation, then
// idle with `result`. With `repeatLast`, the last poll repeats for ever.
// `actions` run at the poll of that index (0 = the first poll after the call).
struct Operation {
    Operation() = default;
    Operation(std::vector<Poll> polls_, LONG result_ = 0, bool repeatLast_ = false)
        : polls(std::move(polls_)), result(result_), repeatLast(repeatLast_) {}

    std::vector<Poll> polls;
    LONG result = 0;
    bool repeatLast = false;
    std::map<int, std::function<void()>> actions;
    // When set, the last poll repeats for as long as this answers true.
    std::function<bool()> runsWhile;
};

struct Answers {
    LONG deviceCount = 0;
    LONG currentDevice = -1;
    std::u16string deviceName;
    LONG connectionType = 0;
    LONG category = 0;
    SHORT services = 0;
    std::u16string manufacturer;
    std::u16string serialNumber;
    LONG model = 0;
    LONG memoryCount = 0;
    std::u16string memoryName;
    LONG memoryUsed = 0;
    LONG memoryFree = 0;
    VARIANT_BOOL connected = 0;
    LONG itemIndex = 0;
    std::u16string itemName;
    SHORT itemType = 0;
    LONG itemSize = 0;
    std::u16string itemAccess;
    DATE itemDate = 0;
    std::u16string itemMemoryType;
    std::u16string itemPath;
    LONG fileState = 0;
    std::u16string firmware;
};

// One answer of GetBlock: an array of these bytes, no array at all, or an
// array whose data cannot be reached (it cannot be locked).
struct Block {
    std::vector<BYTE> bytes;
    bool none = false;
    bool unreachable = false;
};

// One item of a level in the item table.
struct Item {
    SHORT type = 1;
    std::u16string name;
    std::optional<std::u16string> path;  // none: GetItemPath answers a null string
    LONG size = 0;
    DATE date = 0;
    std::u16string access;
    std::u16string memoryType;
};

struct Script {
    Answers answers;
    // The item table, for a device to browse: the items of each level by its
    // path ("/" the root, "/A/B" two levels down). While it holds any level,
    // FirstItem and NextItem walk the current level (ending with 48 on an empty
    // one unless scripted otherwise), GetItemIndex answers itemIndexBase plus
    // the cursor, which stays on the last item, the item accessors answer for
    // the item under the cursor, and GoToRoot, GoDown(row) and GoUp move
    // `level` when they end with result 0. Without it the single answers hold.
    std::map<std::string, std::vector<Item>> levels;
    std::string level = "/";
    size_t cursor = 0;
    LONG itemIndexBase = 0;

    // Operations by method name ("Connect", "Disconnect", ...); an operation
    // with no script is idle at its first poll with result 0.
    std::map<std::string, Operation> operations;
    // Operations (by method name) refused as a busy component refuses them:
    // the call is logged and answers 0x800700AA, and whatever runs goes on.
    std::set<std::string> refused;
    // What GetOption answers for a name, as a string; any other name is
    // answered with an empty variant.
    std::map<std::string, std::u16string> options;
    // Runs after each call is logged, with the log line (to change answers).
    std::function<void(const std::string&)> onCall;
    // How creation goes: QueryInterface for IMobileDevice may answer S_FALSE
    // (and still give the interface), and running may fail.
    HRESULT queryResult = S_OK;
    // A broken server: the factory's CreateInstance, or QueryInterface for
    // IMobileDevice, answers S_OK and hands out no object.
    bool createGivesNothing = false;
    bool queryGivesNothing = false;
    // Accessors (by name) that answer S_OK and leave their out-value as the
    // caller preset it.
    std::set<std::string> untouched;
    HRESULT runResult = S_OK;

    // GetBlock answers these in order, then no array.
    std::deque<Block> blocks;
    // The bytes of every WriteBlock, in order.
    std::vector<std::vector<BYTE>> written;

    std::vector<std::string> log;
    bool logging = true;  // benchmarks turn it off to measure the program alone
    int polls = 0;
    int liveObjects = 0;
    int created = 0;

    // Calls logged, without the polling accessors of the wait.
    std::vector<std::string> Calls() const;
};

// The one script of this process; Reset starts a test afresh.
Script& TheScript();
void Reset();
// The path of this library, to register it.
const char* LibraryPath();
}  // namespace fake

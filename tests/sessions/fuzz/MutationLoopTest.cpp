// The reader given thousands of sessions mutated from the examples and the
// corpus, deterministically (the same inputs every run, so a failure repeats):
// bytes flipped, inserted and cut, and JSON values swapped for values of other
// types, out of range, too deep or too long. CI runs it with AddressSanitizer
// and UBSan, which turn a crash into a failure; each input is written to
// fuzz-current.jsonl before it is read, so a crash leaves it behind for the
// corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "sessions/Json.h"
#include "tests/sessions/fuzz/ReaderTarget.h"

namespace {
namespace fs = std::filesystem;
using sessions::Json;

// Raw JSON put where a value was.
const std::string kHostile[] = {
    "1e400",
    "-1e400",
    "1e10",
    "-1",
    "0",
    "65536",
    "2147483648",
    "4294967296",
    "9223372036854775808",
    "18446744073709551616",
    "-9223372036854775809",
    "1.5",
    "true",
    "false",
    "null",
    "[]",
    "{}",
    "\"\"",
    "\"yes\"",
    "\"OK\"",
    "\"Save As\"",
    "\"Open\"",
    "\"${NOPE}/x\"",
    "\"${SESSION\"",
    "\"${SESSION}/" + std::string(300, 'x') + "\"",
    "\"/tmp/a\\u0000b\"",
    "\"\\ud800\"",
    "\"\xff\xfe\"",
    std::string(40, '[') + std::string(40, ']'),
    "{\"box\":\"x\",\"file\":\"Open\",\"path\":\"/tmp/a\"}",
    "{\"file\":\"Save As\",\"path\":7}",
    "{\"click\":\"yes\",\"select\":1004}",
    "[[\"a\",1]]",
    "\"" + std::string(5000, 'a') + "\"",
};

// Keys the reader knows, added where they do not belong.
const char* kKeys[] = {"step",   "action", "dialogs", "during",  "expect", "limit_seconds",
                       "click",  "select", "row",     "text",    "inputs", "box",
                       "file",   "path",   "answer",  "window",  "start",  "devices",
                       "result", "items",  "enabled", "command", "system", "quillon_session"};

class Mutator {
  public:
    explicit Mutator(unsigned seed) : random_(seed) {}

    std::string Mutate(std::string text) {
        const int rounds = 1 + Below(2);
        for (int i = 0; i < rounds; ++i) text = Below(3) == 0 ? Bytes(text) : Value(text);
        return text;
    }

  private:
    size_t Below(size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_);
    }

    std::string Bytes(std::string text) {
        const size_t at = Below(text.size() + 1);
        switch (Below(5)) {
            case 0:
                if (at < text.size()) text[at] = static_cast<char>(text[at] ^ (1 << Below(8)));
                break;
            case 1:
                text.insert(at, 1, static_cast<char>(Below(256)));
                break;
            case 2:
                text.erase(at, Below(16));
                break;
            case 3:
                text.insert(at, text.substr(Below(text.size() + 1), Below(64)));
                break;
            default:
                text.insert(at, kHostile[Below(std::size(kHostile))]);
                break;
        }
        return text;
    }

    // One value of one line, swapped for a hostile one (or a key added).
    std::string Value(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (lines.empty()) return text;
        std::string& line = lines[Below(lines.size())];
        Json parsed = Json::parse(line, nullptr, false);
        if (parsed.is_discarded()) return text;
        std::vector<Json*> nodes;
        Collect(parsed, nodes);
        Json* node = nodes[Below(nodes.size())];
        const std::string placeholder = "@@hostile@@";
        if (node->is_object() && Below(2) == 0)
            (*node)[kKeys[Below(std::size(kKeys))]] = placeholder;
        else
            *node = placeholder;
        line = sessions::LineText(parsed);
        line.replace(line.find("\"" + placeholder + "\""), placeholder.size() + 2,
                     kHostile[Below(std::size(kHostile))]);
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }

    static void Collect(Json& node, std::vector<Json*>& nodes) {
        nodes.push_back(&node);
        if (node.is_structured())
            for (Json& child : node) Collect(child, nodes);
    }

    std::mt19937 random_;
};

std::vector<std::string> Seeds() {
    std::vector<std::string> seeds = {
        "{\"quillon_session\": 1}\n",
        "{\"quillon_session\": 1, \"limit_seconds\": 5}\n"
        "{\"action\": {\"click\": 1007}, \"expect\": {\"result\": 0, \"enabled\": [1007]}}\n"
        "{\"action\": {\"select\": 1004, \"row\": 0, \"text\": \"a\", \"click\": true}}\n"
        "{\"action\": {\"click\": 1025}, \"dialogs\": [{\"file\": \"Save As\", \"path\": "
        "\"${OUT}/n.txt\"}, {\"box\": \"Error: 3\", \"answer\": \"OK\"}], \"during\": "
        "[{\"click\": 1014}]}\n",
    };
    for (const char* folder : {QUILLON_SESSION_EXAMPLES, QUILLON_SESSION_CORPUS})
        for (const auto& entry : fs::directory_iterator(folder)) {
            // The deepest input is a corpus case of its own; mutated, it says nothing new.
            if (fs::file_size(entry.path()) > (64u << 10)) continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            seeds.push_back(text.str());
        }
    return seeds;
}

TEST(SessionReaderFuzz, MutatedSessionsAreTakenOrRefusedWithTheirLine) {
    const char* given = std::getenv("QUILLON_FUZZ_INPUTS");
    const long inputs = given ? std::atol(given) : 20000;
    auto seeds = Seeds();
    ASSERT_GT(seeds.size(), 10u);
    // The seeds the reader takes come first.
    std::stable_partition(seeds.begin(), seeds.end(), [](const std::string& seed) {
        bool taken = false;
        return fuzz::CheckSessionInput(seed, &taken).empty() && taken;
    });
    size_t takenSeeds = 0;
    for (const std::string& seed : seeds) {
        bool taken = false;
        ASSERT_EQ(fuzz::CheckSessionInput(seed, &taken), "") << seed;
        takenSeeds += taken;
    }
    ASSERT_GE(takenSeeds, 3u) << "the examples are seeds the reader takes";

    const fs::path current = fs::current_path() / "fuzz-current.jsonl";
    Mutator mutator(20270102);
    long failures = 0, tried = 0, taken = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (long i = 0; i < inputs && std::chrono::steady_clock::now() < until; ++i) {
        // Mostly sessions the reader takes, whose every field a mutation can break.
        const size_t seed = i % 5 == 4 ? i % seeds.size() : i % takenSeeds;
        const std::string input = mutator.Mutate(seeds[seed]);
        std::ofstream(current, std::ios::binary | std::ios::trunc) << input;
        bool wasTaken = false;
        const std::string broken = fuzz::CheckSessionInput(input, &wasTaken);
        ++tried;
        taken += wasTaken;
        if (broken.empty()) continue;
        ADD_FAILURE() << "input " << i << ": " << broken << "\n" << input.substr(0, 2000);
        if (++failures >= 5) break;
    }
    std::error_code ec;
    if (failures == 0) fs::remove(current, ec);
    // Both ways through the reader are walked: mutants it takes (and that
    // must write back) as well as mutants it refuses.
    std::printf("%ld inputs, %ld taken\n", tried, taken);
    EXPECT_GT(taken, tried / 50) << "the mutations leave almost nothing the reader takes";
    EXPECT_LT(taken, tried - tried / 20) << "the mutations leave almost nothing to refuse";
}
}  // namespace

#pragma once
// A storage driver's recognition run as a program of its own: what a folder
// is, learnt without loading the driver's module and its libraries into the
// process. The program is given the folder and says one field a line.
#include <filesystem>
#include <optional>
#include <string>

#include "tessaro/shared/Recognised.h"

namespace tessaro {
struct RecognisedApart {
    Recognised what;
    std::string manufacturer;  // the maker shown where the device list names none
};

// How long a recognition may take before it counts as no answer.
inline constexpr int kRecogniserLimitMs = 5000;

// Null when the program says the folder is not its kind, fails, or overstays.
std::optional<RecognisedApart> RecogniseApart(const std::filesystem::path& program,
                                              const std::filesystem::path& folder,
                                              int limitMs = kRecogniserLimitMs);

// Reads what such a program printed.
std::optional<RecognisedApart> ParseRecognised(const std::string& text);
}  // namespace tessaro

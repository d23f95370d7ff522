#pragma once
#include <nlohmann/json.hpp>

namespace sessions {
// Keys keep the order they were written in, so a session reads as recorded.
using Json = nlohmann::ordered_json;
}  // namespace sessions

#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>

namespace sessions {
// Keys keep the order they were written in, so a session reads as recorded.
using Json = nlohmann::ordered_json;

// A whole number within [low, high] (a JSON number of any size, or not a
// number at all, is not); the reader checks every number it later converts.
inline bool WholeIn(const Json& value, std::int64_t low, std::int64_t high) {
    if (value.is_number_unsigned())
        return high >= 0 && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(high) &&
               static_cast<std::int64_t>(value.get<std::uint64_t>()) >= low;
    if (!value.is_number_integer()) return false;
    const std::int64_t number = value.get<std::int64_t>();
    return number >= low && number <= high;
}

// A session's text as one line of the file. Text that is not UTF-8 (a name
// the system gave) is written with replacement characters rather than lost
// with the whole line.
inline std::string LineText(const Json& line) {
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace sessions

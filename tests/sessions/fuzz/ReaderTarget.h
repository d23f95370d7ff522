#pragma once
#include <string>
#include <string_view>

namespace fuzz {
// Reads one input as a session file and checks what must hold for any
// input: nothing is thrown; a refusal names its line (or says the whole is
// too long); a session that is taken can be described, compared and written
// back, and what is written back reads again as the same steps. What broke,
// or empty when everything held.
// `taken`, when given, says whether the reader took the input as a session.
std::string CheckSessionInput(std::string_view text, bool* taken = nullptr);
}  // namespace fuzz

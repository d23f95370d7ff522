/*
 * Turns one well-formed text into a slightly damaged one, for tests that feed parsers bad input.
 * Mutate applies one to three rounds, and each round picks one of seven kinds of damage at a
 * random place. The choices all come from one generator, so a result depends on the seed and on
 * the calls made before it.
 */
#pragma once
// Mutations of a good input for the readers of outside input: truncations,
// flipped bytes, huge, wrong-typed or broken values, deep nesting, invalid
// UTF-8, repeats and NULs. Seeded, so every run tries the same cases.
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

namespace test {
class Mutator {
  public:
    explicit Mutator(uint32_t seed) : random_(seed) {}

    // Next(3) gives 0 to 2, so one to three rounds run, each on the output of the last. A round
    // may leave the text as it was, for example when it looks for a colon and finds none.
    std::string Mutate(std::string text) {
        const int rounds = 1 + static_cast<int>(Next(3));
        for (int i = 0; i < rounds; ++i) text = Once(std::move(text));
        return text;
    }

  private:
    // The result is 0 to bound - 1, and bound must not be 0. The standard fixes the output of
    // mt19937, and a plain remainder keeps it the same on all platforms, which
    // uniform_int_distribution does not promise.
    uint32_t Next(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }
    // The end of the text counts as a position: "abc" gives 0 to 3. substr accepts a start equal
    // to the size, so callers can insert after the last byte.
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
                // The mask is 1 to 255, never 0, so the chosen byte does change. Next(0) would
                // divide by zero, hence the test for empty text.
                if (!text.empty()) text[Next(text.size())] ^= static_cast<char>(1 + Next(255));
                return text;
            case 2: {  // a value replaced by a huge, wrong-typed or broken one
                // Keeps the colon and replaces what follows it up to the next comma or brace. In
                // {"a":1,"b":2} with the colon at 4 and the end at 6, null gives {"a":null,"b":2}.
                const size_t colon = text.find(':', At(text));
                if (colon == std::string::npos) return text;
                const size_t end = text.find_first_of(",}", colon);
                const std::string value = kValues[Next(std::size(kValues))];
                return text.substr(0, colon + 1) + value +
                       (end == std::string::npos ? "" : text.substr(end));
            }
            case 3: {  // deep nesting
                const size_t depth = 1 + Next(20000);
                const size_t at = At(text);
                // Half the time the closing brackets match. Otherwise there are half as many, so
                // depth 5 gets 5 opening and 2 closing ones.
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
                const size_t from = At(text);
                const size_t length = Next(64);
                // With "abcdef", from 2 and length 3, the result is "abcdecdef". substr clips a
                // length that runs past the end, and a length of 0 changes nothing.
                return text.substr(0, from) + text.substr(from, length) + text.substr(from);
            }
            default: {  // a NUL
                const size_t at = At(text);
                // The count and character form is needed: a "\0" literal would be read as an empty
                // C string and add nothing.
                return text.substr(0, at) + std::string(1, '\0') + text.substr(at);
            }
        }
    }

    std::mt19937 random_;
};

}  // namespace test

/*
 * Converts GUIDs to and from their braced text form. Both directions write Data1, Data2 and Data3
 * as numbers, high digits first, and Data4 byte by byte, so text from ToString parses back to an
 * equal GUID.
 */
#include "platform/com/Guid.h"

#include <cstdio>

namespace com {
std::string ToString(REFGUID g) {
    // 38 characters, "{8-4-4-4-12}", plus the terminator.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned{g.Data1}, unsigned{g.Data2}, unsigned{g.Data3}, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::optional<GUID> ParseGuid(std::string_view text) {
    // Hex digit positions of the 32 nibbles inside "{8-4-4-4-12}".
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    for (size_t dash : {9u, 14u, 19u, 24u})
        if (text[dash] != '-') return std::nullopt;
    uint8_t bytes[16];
    size_t nibble = 0;
    for (size_t i = 1; i < 37; ++i) {
        // A dash outside the four fixed places is skipped here too, but leaves fewer than 32
        // digits and fails the count below. With four dashes certain among 36 positions, at most
        // 32 digits reach bytes.
        if (text[i] == '-') continue;
        const char c = text[i];
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return std::nullopt;
        // The even nibble assigns and so initialises the byte; the odd one completes it: 'A'
        // stores 0xA0, then '6' makes 0xA6.
        if (nibble % 2 == 0)
            bytes[nibble / 2] = static_cast<uint8_t>(v << 4);
        else
            bytes[nibble / 2] |= static_cast<uint8_t>(v);
        ++nibble;
    }
    if (nibble != 32) return std::nullopt;
    GUID g{};
    g.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
              bytes[3];
    g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    return g;
}
}  // namespace com

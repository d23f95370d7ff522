#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ServerLoad.h"

// Which build of the component is under test, as the About box, a replay's
// header and its report name it: a tester who registered a build of their
// own, or lost it, must never test another one unknowingly.
struct ComponentUnderTest {
    bool loaded = false;
    std::string library;   // its path, or what stands for none
    std::string size;      // "1234567 bytes"
    std::string modified;  // local time, "2027-01-02 10:31:05 +0100"
    std::string buildId;   // hex, or a word for none
    // What the tester must know besides: a registration passed over, or why
    // there is no component.
    std::string note;
};

// `load` is how the component's library was found; nothing when it was never
// looked for.
ComponentUnderTest DescribeComponent(const std::optional<com::ServerLoad>& load);
// The component the program would create now (it loads its library).
ComponentUnderTest ComponentToBeTested();
// "/path/libtessaro.so (1234567 bytes, modified ..., build ID ...)", then the note.
std::string ComponentLine(const ComponentUnderTest& component);
// Name and value pairs for a report's properties; the time in UTC, ISO 8601.
std::vector<std::pair<std::string, std::string>> ComponentProperties(
    const std::optional<com::ServerLoad>& load);

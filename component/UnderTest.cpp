/*
 * Turns the way the component's library was found into text for people and for reports.
 * DescribeComponent sorts out the cases; ComponentToBeTested feeds it a fresh load and
 * ComponentLine joins its fields. ComponentProperties takes only the path and the note from it and
 * reads the rest from the load again, in a form for machines.
 */
#include "component/UnderTest.h"

#include <ctime>

#include "component/MobileDevice.h"

namespace {
using Clock = std::chrono::system_clock;

// Gives an empty string when the time cannot be broken into parts.
std::string Format(Clock::time_point when, bool utc) {
    const std::time_t seconds = Clock::to_time_t(when);
    std::tm parts{};
    if (utc ? gmtime_r(&seconds, &parts) == nullptr : localtime_r(&seconds, &parts) == nullptr)
        return {};
    char text[64];
    const size_t n = std::strftime(text, sizeof text,
                                   utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S %z", &parts);
    return std::string(text, n);
}

constexpr const char* kNoBuildId = "none (linked without a build ID)";
}  // namespace

// The cases run from least to most known: never looked for, no library identified, library
// identified. In the first two, size, modified and buildId stay empty.
ComponentUnderTest DescribeComponent(const std::optional<com::ServerLoad>& load) {
    ComponentUnderTest component;
    if (!load) {
        component.library = "none";
        component.note = "The component has not been created.";
        return component;
    }
    if (!load->identity) {
        component.library = "none";
        component.note = "Tessaro.dll not registered! " + load->failure;
        return component;
    }
    const com::ModuleIdentity& identity = *load->identity;
    // A library can be identified and still fail to load; its file is then described all the same,
    // and the note carries the failure.
    component.loaded = load->failure.empty();
    component.library = identity.path.string();
    component.size = identity.size ? std::to_string(*identity.size) + " bytes" : "unknown";
    component.modified = identity.modified ? Format(*identity.modified, false) : "unknown";
    component.buildId = identity.buildId.empty() ? kNoBuildId : identity.buildId;
    if (!load->failure.empty())
        component.note = load->failure;
    else if (!load->passedOver.empty())
        component.note =
            load->passedOver + "\nUsing the library that " + load->registration + " names.";
    else
        component.note = "Found through " + load->registration + ".";
    return component;
}

ComponentUnderTest ComponentToBeTested() {
    return DescribeComponent(com::LoadInprocServer(CLSID_MobileDevice));
}

std::string ComponentLine(const ComponentUnderTest& component) {
    std::string line = component.library;
    // An empty size marks the cases without a library, where the bracket would have nothing to
    // say.
    if (!component.size.empty())
        line += " (" + component.size + ", modified " + component.modified + ", build ID " +
                component.buildId + ")";
    if (!component.note.empty()) line += "\n" + component.note;
    return line;
}

std::vector<std::pair<std::string, std::string>> ComponentProperties(
    const std::optional<com::ServerLoad>& load) {
    const ComponentUnderTest component = DescribeComponent(load);
    std::vector<std::pair<std::string, std::string>> properties{
        {"component.library", component.library}};
    // A size or time that could not be read keeps its name with an empty value, where
    // DescribeComponent says "unknown".
    if (load && load->identity) {
        const com::ModuleIdentity& identity = *load->identity;
        properties.emplace_back("component.size",
                                identity.size ? std::to_string(*identity.size) : "");
        properties.emplace_back("component.modified",
                                identity.modified ? Format(*identity.modified, true) : "");
        properties.emplace_back("component.build-id", identity.buildId);
        properties.emplace_back("component.registration", load->registration);
    }
    if (!component.note.empty()) properties.emplace_back("component.note", component.note);
    return properties;
}

#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Template.h"
#include "sessions/Json.h"
#include "sessions/Variables.h"

namespace sessions {

// One step: one action and what followed it once the component was idle.
// Fields a step leaves out are not compared.
struct Step {
    int line = 0;    // in the session file
    int number = 0;  // as the step names itself, else its position
    Json action;     // {"click": 1007, "text": "Detect devices"}, {"select": 1004, ...}
    Json dialogs = Json::array();  // message boxes, file dialogs and windows, in order
    Json during = Json::array();   // actions taken while the step's operation ran
    Json expect = Json::object();  // what the window showed afterwards
    std::optional<double> limitSeconds;
};

struct Session {
    std::string path;
    std::optional<std::string> devices;  // the device list, as written (variables kept)
    int headerLine = 1;
    double limitSeconds = 60;
    std::vector<Step> steps;  // the first is always the start of the window
};

constexpr int kFormatVersion = 1;
constexpr double kDefaultLimitSeconds = 60;

// Reads and checks a whole session against the dialog it will drive; on a
// problem, nothing and "LINE: reason" in `problem`.
std::optional<Session> LoadSession(const std::string& path, const Variables& variables,
                                   const DialogTemplate& dialog, std::string& problem);

// The same for a session's text, as the file at `path` would hold it.
std::optional<Session> ReadSession(std::string_view text, const std::string& path,
                                   const Variables& variables, const DialogTemplate& dialog,
                                   std::string& problem);

// The header line a recorder writes first.
Json SessionHeader(const std::optional<std::string>& devices);
// A step as one line of the file.
Json StepLine(const Step& step);
}  // namespace sessions

#pragma once
#include <map>
#include <optional>
#include <string>

namespace sessions {
// Local paths in a session are written through variables (${SESSION},
// ${HOME}, and any the tester sets), so a session made on one machine replays
// on another.
class Variables {
  public:
    // A folder's trailing slashes are dropped, so ${NAME}/file reads as one path.
    void Set(const std::string& name, const std::string& value);
    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    // `path` with the longest variable value that starts it (at a folder
    // boundary) written as ${NAME}.
    std::string Contract(const std::string& path) const;
    // `text` with every ${NAME} replaced; nothing when a name is unknown or a
    // reference is not closed, with the reason in `problem`.
    std::optional<std::string> Expand(const std::string& text,
                                      std::string* problem = nullptr) const;

  private:
    std::map<std::string, std::string> values_;
};

// NAME=VALUE as the command line gives it; false when it is not of that form.
bool ParseAssignment(const std::string& text, std::string& name, std::string& value);
}  // namespace sessions

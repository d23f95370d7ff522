#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace sessions {
// Makes CoCreateInstance load the named build of the component for this
// process only, until this goes away: a registration held in memory, so a
// signal or a crash leaves nothing behind. The tester's own registration is
// left alone.
class ComponentChoice {
  public:
    ComponentChoice() = default;
    ~ComponentChoice();
    ComponentChoice(const ComponentChoice&) = delete;
    ComponentChoice& operator=(const ComponentChoice&) = delete;

    // Why it cannot be used, or empty.
    std::string Use(const std::filesystem::path& library);

  private:
    struct Unload {
        void operator()(void* handle) const;
    };
    using Library = std::unique_ptr<void, Unload>;

    Library library_;
    bool registered_ = false;
};
}  // namespace sessions

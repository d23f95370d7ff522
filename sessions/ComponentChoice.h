#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace sessions {
// Makes CoCreateInstance load the named build of the component for this
// process only: a registration of its own in a temporary folder, removed
// again when this goes away. The tester's own registration is left alone.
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

    std::optional<std::filesystem::path> root_;
    Library library_;
};
}  // namespace sessions

#pragma once
// What the rigs do with the helper processes behind them: start one with its
// own environment and file actions, read its one-line answers with a time
// limit, wait for it to end, read the logs it left.
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace rigprocess {

// The C form of `strings` for exec, pointing into them.
std::vector<char*> Pointers(std::vector<std::string>& strings);

// posix_spawn's file actions, destroyed with this.
class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// Starts args[0] (looked up on PATH) with `env`; in a process group of its
// own when `ownGroup`, so that what it starts in turn can go with it.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env,
            posix_spawn_file_actions_t* actions, bool ownGroup = false);

// A child whose stdin and stdout are pipes to this process: `input` writes
// to it, `output` reads what it says; the caller closes both.
struct PipedChild {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

// Starts args[0] as Spawn does, its stdin and stdout piped to this process
// and, unless `stderrTo` is empty, its stderr written to that file.
PipedChild SpawnPiped(std::vector<std::string> args, std::vector<std::string> env,
                      const std::string& stderrTo = {});

// Waits for a child at most `limit`, looking every `poll`; true when it
// ended, its status then in `status`.
bool Reap(pid_t pid, std::chrono::milliseconds limit, std::chrono::milliseconds poll,
          int* status = nullptr);

// Reads one line from fd, waiting at most `seconds`; `rig` names the rig in
// what it throws when no line comes.
std::string ReadLine(int fd, int seconds, const std::string& rig);

std::string Slurp(const std::filesystem::path& path);

}  // namespace rigprocess

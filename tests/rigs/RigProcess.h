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

// Starts args[0] (looked up on PATH) with `env`; in a process group of its
// own when `ownGroup`, so that what it starts in turn can go with it.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env,
            posix_spawn_file_actions_t* actions, bool ownGroup = false);

// Waits for a child at most `limit`, looking every `poll`; true when it
// ended, its status then in `status`.
bool Reap(pid_t pid, std::chrono::milliseconds limit, std::chrono::milliseconds poll,
          int* status = nullptr);

// Reads one line from fd, waiting at most `seconds`; `rig` names the rig in
// what it throws when no line comes.
std::string ReadLine(int fd, int seconds, const std::string& rig);

// Two pipes, both ends close-on-exec; none is left open when it throws.
void TwoPipes(int in[2], int out[2]);

std::string Slurp(const std::filesystem::path& path);

}  // namespace rigprocess

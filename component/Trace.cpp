#include "component/Trace.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "component/TracedDevice.h"
#include "platform/com/Runtime.h"
#include "platform/win/Files.h"

namespace calltrace {
namespace {
std::unique_ptr<Trace> g_trace;

std::string TimeMark(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "+%.1f ms  ", ms);
    return text;
}
}  // namespace

Trace::Trace() : start_(std::chrono::steady_clock::now()) {}

double Trace::NowMs() const {
    return MsSince(std::chrono::steady_clock::now());
}

double Trace::MsSince(std::chrono::steady_clock::time_point when) const {
    return std::chrono::duration<double, std::milli>(when - start_).count();
}

void Trace::Add(LineKind kind, bool failed, double atMs, std::string body) {
    Line line;
    line.number = ++written_;
    line.atMs = atMs;
    line.kind = kind;
    line.failed = failed;
    line.text = TimeMark(atMs) + body;
    if (failed) line.text += "  [FAILED]";
    if (lines_.size() == kKeptLines) lines_.pop_front();
    lines_.push_back(std::move(line));
    // A reader may add or remove readers while it is told (a window closing).
    const std::vector<Reader*> readers = readers_;
    for (Reader* reader : readers)
        if (std::find(readers_.begin(), readers_.end(), reader) != readers_.end())
            reader->Added(lines_.back());
}

void Trace::AddReader(Reader* reader) {
    if (std::find(readers_.begin(), readers_.end(), reader) == readers_.end())
        readers_.push_back(reader);
}

void Trace::RemoveReader(Reader* reader) {
    std::erase(readers_, reader);
}

Trace* Current() {
    return g_trace.get();
}

Trace& Start() {
    if (!g_trace) {
        g_trace = std::make_unique<Trace>();
        CoSetCreateHook(&StandInFront);
    }
    return *g_trace;
}

void Stop() {
    CoSetCreateHook(nullptr);
    g_trace.reset();
}

FileReader::~FileReader() {
    if (Current() == &trace_) trace_.RemoveReader(this);
    if (file_ != nullptr && file_ != stderr) std::fclose(file_);
}

void FileReader::Added(const Line& line) {
    if (stopped_) return;
    // A pipe or FIFO whose reader went away would end the program with
    // SIGPIPE: the write fails instead, and a signal it raised is taken off.
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    errno = 0;
    const bool written = std::fputs(line.text.c_str(), file_) >= 0 &&
                         std::fputc('\n', file_) != EOF && std::fflush(file_) == 0;
    const int error = errno;
    // Only a failed write raises SIGPIPE. Where the caller blocked it
    // already, one that waits is the caller's to take.
    if (!written && sigismember(&previous, SIGPIPE) != 1) {
        const timespec none{};
        while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (written) return;
    // The rest of the trace has nowhere to go; the program goes on.
    stopped_ = true;
    if (file_ != stderr)
        std::fprintf(stderr, "quillon: the trace file stopped after line %llu: %s\n",
                     static_cast<unsigned long long>(line.number - 1),
                     error != 0 ? std::strerror(error) : "it cannot be written");
}

std::unique_ptr<FileReader> OpenFileReader(Trace& trace, const std::string& path,
                                           std::string& problem) {
    if (path == "-") return std::make_unique<FileReader>(trace, stderr);
    // Opened without waiting: a FIFO nobody reads yet would hold the program
    // before its window, with nothing said. Once open, writes wait for the
    // reader as they would on any pipe.
    win::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!fd.valid()) {
        problem = errno == ENXIO ? "nothing reads the FIFO " + path + " (start its reader first)"
                                 : std::string(std::strerror(errno)) + ": " + path;
        return nullptr;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    std::FILE* file = flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0
                          ? nullptr
                          : ::fdopen(fd.get(), "w");
    if (file == nullptr) {
        problem = std::string(std::strerror(errno)) + ": " + path;
        return nullptr;
    }
    fd.release();  // the stream owns it now
    return std::make_unique<FileReader>(trace, file);
}
}  // namespace calltrace

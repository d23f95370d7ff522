#pragma once
// The record of what the program asked the component and what it answered:
// one line per call, per wait and per listing of a level, kept in order with
// the last lines held for the window and every line handed to the readers
// (a file, the window, a replay's report) as it is written. It is off until
// a front starts it; while off nothing is wrapped and nothing is written.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace calltrace {
enum class LineKind {
    Call,       // an accessor or a call that starts nothing
    Operation,  // a call that starts an operation
    Wait,       // the polls of one wait, folded
    Listing,    // the listing of a level, folded
    Note,       // the trace's own word (component created, let go)
};

struct Line {
    uint64_t number = 0;  // counted from 1 since the trace began
    double atMs = 0;      // when the call began, since the trace began
    LineKind kind = LineKind::Call;
    bool failed = false;  // a failing HRESULT or a result code that is a failure
    std::string text;     // the whole line as written: time, body, failure mark
};

// Told of each line as it is written.
class Reader {
  public:
    virtual ~Reader() = default;
    virtual void Added(const Line& line) = 0;
};

class Trace {
  public:
    // What the window keeps; older lines still went to the other readers.
    static constexpr size_t kKeptLines = 100000;

    Trace();
    double NowMs() const;
    double MsSince(std::chrono::steady_clock::time_point when) const;
    void Add(LineKind kind, bool failed, double atMs, std::string body);

    const std::deque<Line>& Lines() const { return lines_; }
    uint64_t Written() const { return written_; }

    void AddReader(Reader* reader);
    void RemoveReader(Reader* reader);

  private:
    std::chrono::steady_clock::time_point start_;
    std::deque<Line> lines_;
    uint64_t written_ = 0;
    std::vector<Reader*> readers_;
};

// The trace of this process, or null while it is off.
Trace* Current();
// Turns the trace on (once; later calls give the same one) and stands it in
// front of every component created from now on.
Trace& Start();
// Turns it off again and forgets its lines; components already wrapped go
// on writing nowhere. For tests.
void Stop();

// Writes every line of `trace` to `file` while it lives, flushed line by
// line so that a crash leaves everything up to it. Closes the file when it
// goes, unless it is stderr.
class FileReader : public Reader {
  public:
    FileReader(Trace& trace, std::FILE* file) : trace_(trace), file_(file) {
        trace_.AddReader(this);
    }
    ~FileReader() override;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    void Added(const Line& line) override;

  private:
    Trace& trace_;
    std::FILE* file_;
    bool stopped_ = false;  // a write failed: the reader went away, the disk filled
};

// Opens `path` ("-" for standard error) for a FileReader of `trace`; null
// with the system's reason in `problem` when it cannot be written.
std::unique_ptr<FileReader> OpenFileReader(Trace& trace, const std::string& path,
                                           std::string& problem);

// The lines the trace writes while it lives, for a replay's step.
class Capture : public Reader {
  public:
    explicit Capture(Trace& trace) : trace_(trace) { trace_.AddReader(this); }
    ~Capture() override {
        if (Current() == &trace_) trace_.RemoveReader(this);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    void Added(const Line& line) override { lines_.push_back(line.text); }
    std::vector<std::string> Take() { return std::exchange(lines_, {}); }

  private:
    Trace& trace_;
    std::vector<std::string> lines_;
};
}  // namespace calltrace

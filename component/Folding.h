#pragma once
// Turns the calls on the component into trace lines: each call its own line,
// except the polls of a wait, which fold into one line when the wait reads
// its result, and the calls of a level's listing (one wait per item) and of
// the blocks of an open file (one wait per block), which fold into one line
// each when they end.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "component/Trace.h"
#include "platform/com/Types.h"

namespace calltrace {
using Clock = std::chrono::steady_clock;

// What a call is to the folding.
enum class CallKind {
    Accessor,   // answers at once
    Poll,       // GetOperation, GetPhase, GetProgress: part of a wait
    Result,     // GetErrorCode: ends a wait
    Operation,  // starts an operation
    Listing,    // FirstItem, NextItem: an operation that steps through a level
    Stop,       // asks what runs to stop
};

// One call as it returned. `describe` gives the line's body ("Name(args) =
// S_OK -> outs") and is asked only when the call gets a line of its own.
struct CallRecord {
    const char* name;
    CallKind kind;
    HRESULT hr;
    Clock::time_point start;
    Clock::time_point end;
    const std::function<std::string()>& describe;
};

class Folding {
  public:
    // `reason` asks the component why its last operation failed ("" when it
    // cannot say).
    explicit Folding(std::function<std::string()> reason) : reason_(std::move(reason)) {}

    void Called(Trace& trace, const CallRecord& call);
    // The values the polls and the listing read, told before Called.
    void OperationRead(LONG operation) { operation_ = operation; }
    void PhaseRead(LONG phase) { phase_ = phase; }
    void ProgressRead(double progress) { progress_ = progress; }
    void ResultRead(LONG code) { result_ = code; }
    void IndexRead(LONG index) { index_ = index; }
    // The bytes of a block the program took from the open file.
    void BlockRead(uint64_t bytes) {
        if (blocks_) blocks_->bytes += bytes;
    }
    // Bytes a transfer about to start moves, when known at its start, or the
    // local file whose size tells them once it has ended.
    void TransferStarts(std::optional<uint64_t> bytes, std::string localResult = {});
    // Writes what is still open (a wait that never read its result, a
    // listing cut short): the component is let go.
    void Flush(Trace& trace, const std::string& why);

  private:
    struct Wait {
        std::string op;  // the call that started it; empty when none was seen
        bool inListing = false;
        bool inBlocks = false;
        bool Folded() const { return inListing || inBlocks; }
        Clock::time_point start;
        double atMs = 0;
        int polls = 0;
        LONG operation = -1;
        LONG shownOperation = -1;  // the operation and phase last written down
        LONG shownPhase = -1;
        bool idle = false;
        Clock::time_point last;  // the end of its last poll
        double progress = 0;
        // The wait's own count of polls without progress, by its rule, so
        // that a wait that gives up is written when it does.
        double previousProgress = 0;
        int unchangedPolls = 0;
        std::string changes;
        std::optional<uint64_t> bytes;
        std::string localResult;
    };
    struct Listing {
        Clock::time_point start;
        double atMs = 0;
        int items = 0;
        int waits = 0;
        int polls = 0;
        int calls = 0;
        std::optional<LONG> lastIndex;
        bool afterStep = false;  // a NextItem's wait ended; the next index tells
    };
    struct Blocks {
        std::string op;  // ReadBlock or WriteBlock
        Clock::time_point start;
        double atMs = 0;
        int blocks = 0;
        uint64_t bytes = 0;
        int waits = 0;
        int polls = 0;
        int calls = 0;
        std::optional<LONG> result;  // of the last block
    };
    struct Pending {
        std::string op;
        bool listing = false;
        std::optional<uint64_t> bytes;
        std::string localResult;
        Clock::time_point since;  // the operation runs from its call on
        bool blocks = false;
    };

    void Poll(Trace& trace, const CallRecord& call);
    void EndWait(Trace& trace, const CallRecord& call);
    void WriteWait(Trace& trace, Wait& wait, double lengthMs, std::optional<LONG> result,
                   bool givenUp = false);
    void GiveUp(Trace& trace, const CallRecord& call);
    void EndListing(Trace& trace, Clock::time_point end, std::optional<LONG> result,
                    const std::string& how);
    void FoldBlockStep(const CallRecord& call);
    void EndBlocks(Trace& trace, Clock::time_point end);
    void CloseAbandoned(Trace& trace);
    std::string Change(const Wait& wait, Clock::time_point when) const;

    std::function<std::string()> reason_;
    std::vector<Wait> waits_;
    std::optional<Pending> pending_;
    std::optional<Listing> listing_;
    std::optional<Blocks> blocks_;
    std::optional<uint64_t> nextBytes_;
    std::string nextLocalResult_;
    LONG operation_ = 0;
    LONG phase_ = 0;
    double progress_ = 0;
    LONG result_ = 0;
    LONG index_ = 0;
};
}  // namespace calltrace

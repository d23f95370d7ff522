/*
 * Sorts each reported call into a line of its own, a wait, a listing or a run of blocks, and works
 * out the counts, durations and speeds for the folded lines. A call that starts an operation is
 * noted in pending_; the next GetOperation poll turns the note into a wait on the waits_ stack,
 * and GetErrorCode takes the newest wait off again. A wait whose result is read inside an open
 * listing or run of blocks adds to that group's totals instead of writing a line. A listing and a
 * run of blocks are never open together, because opening one first ends the other.
 */
#include "component/Folding.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "component/CodeTexts.h"
#include "component/TraceText.h"

namespace calltrace {
namespace {
// The result a listing's wait reads when the level holds nothing. IsFailure in TraceText.cpp has
// its own copy of the number; if the two differed, an empty level would be marked as a failure.
constexpr LONG kEmptyLevel = 48;
// The program's wait gives up after this many polls in a row whose progress
// equals the one before (the first compared with 0).
constexpr int kStallLimit = 12000;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Whole megabytes a second with one decimal; a slow link with two
// significant digits, so that it never reads as nothing.
std::string Speed(double megabytesPerSecond) {
    // 12.34 reads 12.3 and 0.0347 reads 0.035. Below 0.0001 the %g form switches to an exponent,
    // such as 1.2e-05.
    if (megabytesPerSecond >= 1) return Fixed(megabytesPerSecond, 1);
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", megabytesPerSecond);
    return text;
}

std::optional<uint64_t> LocalSize(const std::string& path) {
    struct stat st {};
    // No size, rather than 0, for an empty path, a failed stat or anything but a regular file, so
    // that WriteWait leaves bytes and speed out.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool IsBlockStep(const char* name) {
    return std::strcmp(name, "ReadBlock") == 0 || std::strcmp(name, "WriteBlock") == 0;
}

// A call's own line: its body and how long it took.
std::string CallBody(const CallRecord& call) {
    return call.describe() + "  (" + Fixed(Ms(call.end - call.start), 3) + " ms)";
}
}  // namespace

// Held for the operation about to start: Called or FoldBlockStep moves the values into its Pending
// and clears them, so that a later operation is not credited with them.
void Folding::TransferStarts(std::optional<uint64_t> bytes, std::string localResult) {
    nextBytes_ = bytes;
    nextLocalResult_ = std::move(localResult);
}

// The order of the tests matters. Polls and a wait's result go first, because CloseAbandoned would
// otherwise close the idle wait they still belong to. Other calls are offered to the open run of
// blocks, then to the open listing, then may open a new group, and only then get a line of their
// own.
void Folding::Called(Trace& trace, const CallRecord& call) {
    if (call.kind == CallKind::Poll) return Poll(trace, call);
    if (call.kind == CallKind::Result && !waits_.empty()) return EndWait(trace, call);
    CloseAbandoned(trace);
    // A step that failed is not folded: it ends an open run of blocks and gets its own line
    // further down, with the failure mark.
    const bool blockStep = IsBlockStep(call.name) && !Failed(call.hr);
    if (blocks_) {
        if (call.kind == CallKind::Accessor || call.kind == CallKind::Result ||
            (blockStep && blocks_->op == call.name)) {
            ++blocks_->calls;
            if (blockStep) FoldBlockStep(call);
            return;
        }
        // Ended at the start of the interrupting call, so that its duration is not charged to the
        // blocks. The call itself goes on below.
        EndBlocks(trace, call.start);
    }
    const bool firstItem =
        call.kind == CallKind::Listing && std::strcmp(call.name, "FirstItem") == 0;
    if (listing_) {
        if (call.kind == CallKind::Accessor) {
            ++listing_->calls;
            if (std::strcmp(call.name, "GetItemIndex") != 0 || Failed(call.hr)) return;
            // An index that did not move after NextItem means the end of the level. Reading 1, 2,
            // 3 and then 3 again after one more step gives 3 items and result 0.
            if (listing_->afterStep && listing_->lastIndex == index_)
                return EndListing(trace, call.end, 0, {});
            // The first index counts, and after it only one that follows a step, so reading the
            // same item's index twice does not raise the count.
            if (listing_->afterStep || !listing_->lastIndex) ++listing_->items;
            listing_->lastIndex = index_;
            listing_->afterStep = false;
            return;
        }
        if (call.kind == CallKind::Listing && !firstItem && !Failed(call.hr)) {
            ++listing_->calls;
            pending_ = Pending{call.name, true, std::nullopt, {}, call.end};
            return;
        }
        // A call that gets this far ends the listing, a failed NextItem among them, and then goes
        // on below for its own line or, for FirstItem, a new listing.
        EndListing(
            trace, call.start, std::nullopt,
            firstItem ? "overtaken by a new listing" : std::string("cut short by ") + call.name);
    }
    if (firstItem && !Failed(call.hr)) {
        listing_ = Listing{};
        listing_->start = call.start;
        listing_->atMs = trace.MsSince(call.start);
        listing_->calls = 1;
        pending_ = Pending{call.name, true, std::nullopt, {}, call.end};
        return;
    }
    if (blockStep) {
        blocks_ = Blocks{};
        blocks_->op = call.name;
        blocks_->start = call.start;
        blocks_->atMs = trace.MsSince(call.start);
        blocks_->calls = 1;
        FoldBlockStep(call);
        return;
    }
    const bool starts = call.kind == CallKind::Operation || call.kind == CallKind::Listing;
    trace.Add(starts ? LineKind::Operation : LineKind::Call, Failed(call.hr),
              trace.MsSince(call.start), CallBody(call));
    if (starts && !Failed(call.hr))
        pending_ = Pending{call.name, false, nextBytes_, nextLocalResult_, call.end};
    // Cleared even when the call failed, or the size would be credited to the next operation.
    if (starts) {
        nextBytes_.reset();
        nextLocalResult_.clear();
    }
}

void Folding::Poll(Trace& trace, const CallRecord& call) {
    const bool operation = std::strcmp(call.name, "GetOperation") == 0;
    // A pending start opens a new wait even while another is open, which then lies beneath it on
    // the stack. With nothing pending, GetOperation belongs to the newest wait, or opens an
    // unnamed one if there is none.
    if (operation && (pending_ || waits_.empty())) {
        Wait wait;
        // A wait lasts from the call that started its operation, whose end
        // it notices only at a poll.
        wait.start = call.start;
        if (pending_) {
            wait.op = pending_->op;
            wait.inListing = pending_->listing && listing_;
            wait.bytes = pending_->bytes;
            wait.localResult = pending_->localResult;
            wait.inBlocks = pending_->blocks && blocks_;
            wait.start = pending_->since;
            // Used up, so that the next GetOperation adds to this wait instead of opening another.
            pending_.reset();
        }
        wait.atMs = trace.MsSince(wait.start);
        waits_.push_back(std::move(wait));
    }
    if (waits_.empty()) {
        // A progress read outside any wait is a call like any other.
        trace.Add(LineKind::Call, Failed(call.hr), trace.MsSince(call.start), CallBody(call));
        return;
    }
    Wait& wait = waits_.back();
    wait.last = call.end;
    if (operation) {
        ++wait.polls;
        wait.operation = operation_;
        wait.idle = operation_ == 0;
        // Setting shownOperation to 0 keeps further idle polls from repeating the entry. Folded
        // waits collect no changes, since their group's line shows none.
        if (wait.idle && wait.shownOperation != 0 && !wait.Folded()) {
            wait.changes += (wait.changes.empty() ? "" : ", ") + Change(wait, call.start);
            wait.shownOperation = 0;
        }
    } else if (std::strcmp(call.name, "GetPhase") == 0) {
        // A running operation is written down here and not at GetOperation, so that its name and
        // phase come as a pair.
        if (wait.Folded() || wait.operation == 0) return;
        if (wait.operation == wait.shownOperation && phase_ == wait.shownPhase) return;
        wait.shownOperation = wait.operation;
        wait.shownPhase = phase_;
        wait.changes += (wait.changes.empty() ? "" : ", ") + Change(wait, call.start);
    } else {
        // The line shows the highest progress seen. With the old value as first argument, std::max
        // also passes over a NaN.
        wait.progress = std::max(wait.progress, progress_);
        if (wait.operation == 0) return;
        // An exact comparison, as the wait makes it: a NaN is a change.
        if (!(progress_ == wait.previousProgress)) {
            wait.previousProgress = progress_;
            wait.unchangedPolls = 0;
        } else if (++wait.unchangedPolls >= kStallLimit) {
            // GiveUp takes the wait off the stack, so `wait` must not be used after this call. If
            // progress reaches 37.5 and stays there, the first read of 37.5 resets the count and
            // the 12000th equal read after it arrives here.
            GiveUp(trace, call);
        }
    }
}

// Ends the group the wait was part of, if it is still open, and then writes the wait's own line as
// well, so that a stall shows even for a folded wait.
void Folding::GiveUp(Trace& trace, const CallRecord& call) {
    Wait wait = std::move(waits_.back());
    waits_.pop_back();
    if (wait.inListing && listing_)
        EndListing(trace, call.end, std::nullopt, "its wait given up");
    else if (wait.inBlocks && blocks_)
        EndBlocks(trace, call.end);
    WriteWait(trace, wait, Ms(call.end - wait.start), std::nullopt, true);
}

// Takes the phase from phase_ and not from the wait, so it has to run right after the phase was
// read. Operation 0 gets no phase, as phase_ may still hold the one before.
std::string Folding::Change(const Wait& wait, Clock::time_point when) const {
    std::string name = OperationName(wait.operation);
    if (wait.operation != 0) {
        const std::string phase = PhaseName(phase_);
        if (!phase.empty()) name += "/" + phase;
    }
    return name + " at +" + Fixed(Ms(when - wait.start), 0) + " ms";
}

void Folding::EndWait(Trace& trace, const CallRecord& call) {
    Wait wait = std::move(waits_.back());
    waits_.pop_back();
    // -1 stands for a result that could not be read: IsFailure counts it as a failure, so it ends
    // the open group. A wait outside a group passes no result instead.
    const LONG result = Failed(call.hr) ? -1 : result_;
    if (wait.inListing && listing_) {
        ++listing_->waits;
        listing_->polls += wait.polls;
        // The GetErrorCode call itself; polls are counted apart from calls.
        listing_->calls += 1;
        if (result == kEmptyLevel || IsFailure(result))
            return EndListing(trace, call.end, result, {});
        // Only NextItem arms the end-of-level test in Called. After FirstItem the flag stays
        // false, and the first index counts because lastIndex is empty.
        listing_->afterStep = wait.op == "NextItem";
        return;
    }
    if (wait.inBlocks && blocks_) {
        ++blocks_->waits;
        blocks_->polls += wait.polls;
        ++blocks_->calls;
        blocks_->result = result;
        if (result == 0) {
            ++blocks_->blocks;
            // A size told before the block counts only once the block has succeeded; BlockRead
            // adds its bytes directly.
            if (wait.bytes) blocks_->bytes += *wait.bytes;
        }
        if (IsFailure(result)) EndBlocks(trace, call.end);
        return;
    }
    WriteWait(trace, wait, Ms(call.end - wait.start),
              Failed(call.hr) ? std::nullopt : std::optional<LONG>(result));
}

void Folding::WriteWait(Trace& trace, Wait& wait, double lengthMs, std::optional<LONG> result,
                        bool givenUp) {
    std::string body = "wait";
    if (!wait.op.empty()) body += " for " + wait.op;
    body += ": " + Fixed(lengthMs, 1) + " ms, " + std::to_string(wait.polls) +
            (wait.polls == 1 ? " poll" : " polls");
    if (!wait.changes.empty()) body += "; " + wait.changes;
    body += "; progress " + Fixed(wait.progress, wait.progress == int(wait.progress) ? 0 : 1);
    bool failed = false;
    if (result) {
        body += "; result " + ResultText(*result);
        failed = IsFailure(*result);
        if (failed) {
            if (const std::string reason = reason_(); !reason.empty())
                body += "; reason " + Quoted(reason);
        } else if (*result == 0) {
            std::optional<uint64_t> bytes = wait.bytes;
            if (!bytes) bytes = LocalSize(wait.localResult);
            if (bytes && !wait.op.empty()) {
                body += "; " + std::to_string(*bytes) + " bytes";
                if (lengthMs > 0) {
                    // Bytes / 1e3 / ms gives megabytes of 1,000,000 bytes a second: 5,000,000
                    // bytes in 2000 ms are 2.5.
                    const double speed = static_cast<double>(*bytes) / 1e3 / lengthMs;
                    body += ", " + Speed(speed) + " MB/s";
                }
            }
        }
    } else if (givenUp) {
        // The operation may still run; the program said it failed.
        body +=
            "; given up after " + std::to_string(wait.unchangedPolls) + " polls without progress";
        failed = true;
    } else {
        body += "; no result read";
    }
    trace.Add(LineKind::Wait, failed, wait.atMs, body);
}

void Folding::EndListing(Trace& trace, Clock::time_point end, std::optional<LONG> result,
                         const std::string& how) {
    // Copied and cleared before the line is written, since Trace::Add runs the readers' code and
    // the listing is closed by then. listing_ must be set on entry.
    Listing listing = *listing_;
    listing_.reset();
    // A step not yet polled goes with its listing; otherwise the next GetOperation would open a
    // wait for it.
    pending_.reset();
    const double ms = Ms(end - listing.start);
    std::string body = "listing of the level: " + std::to_string(listing.items) +
                       (listing.items == 1 ? " item in " : " items in ") + Fixed(ms, 1) + " ms";
    // 40 items in 200 ms read 5.00 ms per item. With no items the figure is left out, which avoids
    // a division by zero.
    if (listing.items > 0) body += ", " + Fixed(ms / listing.items, 2) + " ms per item";
    body += "; " + std::to_string(listing.waits) + " waits, " + std::to_string(listing.polls) +
            " polls, " + std::to_string(listing.calls) + " calls";
    bool failed = false;
    if (result) {
        body += "; result " + ResultText(*result);
        if (*result == kEmptyLevel) body += " (an empty level)";
        failed = IsFailure(*result);
        if (failed)
            if (const std::string reason = reason_(); !reason.empty())
                body += "; reason " + Quoted(reason);
    }
    if (!how.empty()) body += "; " + how;
    trace.Add(LineKind::Listing, failed, listing.atMs, body);
}

// The last field marks the coming wait as part of the run, so that EndWait adds it to blocks_,
// which the caller has already opened.
void Folding::FoldBlockStep(const CallRecord& call) {
    pending_ = Pending{call.name, false, nextBytes_, {}, call.end, true};
    nextBytes_.reset();
    nextLocalResult_.clear();
}

// The count covers blocks that ended with result 0, while the result shown is that of the last
// block whose wait ended, so a failing block appears as the result but not in the count.
void Folding::EndBlocks(Trace& trace, Clock::time_point end) {
    Blocks blocks = *blocks_;
    blocks_.reset();
    if (pending_ && pending_->blocks) pending_.reset();
    const double ms = Ms(end - blocks.start);
    std::string body = "blocks of the open file: " + std::to_string(blocks.blocks) + " " +
                       blocks.op + ", " + std::to_string(blocks.bytes) + " bytes in " +
                       Fixed(ms, 1) + " ms";
    if (ms > 0 && blocks.bytes > 0)
        body += ", " + Speed(static_cast<double>(blocks.bytes) / 1e3 / ms) + " MB/s";
    body += "; " + std::to_string(blocks.waits) + " waits, " + std::to_string(blocks.polls) +
            " polls, " + std::to_string(blocks.calls) + " calls";
    bool failed = false;
    if (blocks.result) {
        body += "; result " + ResultText(*blocks.result);
        failed = IsFailure(*blocks.result);
        if (failed)
            if (const std::string reason = reason_(); !reason.empty())
                body += "; reason " + Quoted(reason);
    }
    trace.Add(LineKind::Wait, failed, blocks.atMs, body);
}

// Works from the newest wait down and stops at the first that is not idle, whose operation may
// still run. The length runs to the last poll, so time spent elsewhere since then is left out. A
// folded wait is dropped without a line, and its polls do not enter the group's totals.
void Folding::CloseAbandoned(Trace& trace) {
    // A wait that saw the component idle and went on without reading the
    // result (the closing wait does) has ended all the same.
    while (!waits_.empty() && waits_.back().idle) {
        Wait wait = std::move(waits_.back());
        waits_.pop_back();
        if (wait.Folded()) continue;
        WriteWait(trace, wait, Ms(wait.last - wait.start), std::nullopt);
    }
}

// Writes the waits newest first, busy ones too, and then the open group, whose time runs up to
// now. Only a listing's line carries `why`.
void Folding::Flush(Trace& trace, const std::string& why) {
    CloseAbandoned(trace);
    while (!waits_.empty()) {
        Wait wait = std::move(waits_.back());
        waits_.pop_back();
        if (wait.Folded()) continue;
        WriteWait(trace, wait, Ms(wait.last - wait.start), std::nullopt);
    }
    if (blocks_) EndBlocks(trace, Clock::now());
    if (listing_) EndListing(trace, Clock::now(), std::nullopt, why);
    pending_.reset();
}
}  // namespace calltrace

#pragma once
// Inputs that once crashed the session reader or a replay (tests/sessions/corpus),
// each with the line and reason it is refused with now. Every file of the
// corpus has its row here, so an input added without its reason fails.
#include <string>
#include <vector>

namespace corpus {
struct Case {
    const char* file;
    const char* reason;  // how the refusal starts, after "FILE: "
};

inline const std::vector<Case>& Cases() {
    static const std::vector<Case> kCases = {
        {"number-beyond-a-double.jsonl", "line 1: not JSON: number overflow parsing '1e400'"},
        {"result-beyond-a-double.jsonl", "line 2: not JSON: number overflow parsing '1e400'"},
        {"box-and-file.jsonl", "line 2: a dialog is one of \"box\", \"file\" or \"window\""},
        {"path-of-the-wrong-type.jsonl", "line 2: a file dialog needs \"path\""},
        {"devices-of-the-wrong-type.jsonl", "line 1: \"devices\" must be a path"},
        {"name-over-255-bytes.jsonl", "line 2: the path has a name longer than 255 bytes"},
        {"name-over-255-bytes-through-set.jsonl",
         "line 2: the path has a name longer than 255 bytes"},
        {"click-yes.jsonl", "line 3: \"click\" of a selection must be true or false"},
        {"nested-60000-deep.jsonl", "line 2: nested deeper than 32 levels"},
        {"limit-of-1e10-seconds.jsonl", "line 1: \"limit_seconds\" must be a number of seconds"},
        {"step-limit-of-1e10-seconds.jsonl",
         "line 2: \"limit_seconds\" must be a number of seconds"},
        {"row-beyond-an-int.jsonl", "line 2: \"row\" must be a whole number"},
        {"control-beyond-an-int.jsonl", "line 2: \"click\" must be a control ID"},
        {"step-beyond-an-int.jsonl", "line 2: \"step\" must be a whole number"},
    };
    return kCases;
}

// The value of ${LONG} the corpus is read with: a folder whose name is one
// byte over what Linux takes.
inline std::string LongFolder() {
    return "/tmp/" + std::string(256, 'x');
}
}  // namespace corpus

// Every option of `quillon`, in one place: the parser, --help and the
// manual page's test all read this table.
#include "app/CommandLine.h"

namespace cmdline {
namespace {
constexpr Option kOptions[] = {
    {"--help", "", "show this help and exit"},
    {"--version", "", "show the version and exit"},
};
}  // namespace

std::span<const Option> QuillonOptions() {
    return kOptions;
}
}  // namespace cmdline

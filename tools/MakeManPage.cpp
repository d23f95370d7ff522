// make-manpage TEMPLATE OUTPUT: completes the manual page quillon(1) from the
// option table that --help reads. An option without a manual entry is still
// listed (with its --help line), and named on stderr; the manual page's test
// fails on it.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/ManualPage.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-manpage TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "make-manpage: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream page;
    page << in.rdbuf();
    const auto options = cmdline::QuillonOptions();
    const auto manual = cmdline::QuillonManual();
    for (const std::string& name : cmdline::OptionsWithoutManual(options, manual))
        std::fprintf(stderr, "make-manpage: %s has no manual entry with an example\n",
                     name.c_str());
    std::ofstream out(argv[2], std::ios::trunc);
    out << cmdline::ManualPage(page.str(), options, manual);
    if (!out.flush()) {
        std::fprintf(stderr, "make-manpage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

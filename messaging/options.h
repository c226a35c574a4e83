// The one command-line parser of the system: the modules' options (module_main.h) and the
// switch's (switch/switch_options.h) are both read through it. A plain function over
// getopt(3); it keeps no state between calls.
#pragma once

#include <functional>

// Scans argv for the options in letters (getopt syntax, "dp:n:") and calls on(letter,
// argument) for each one found, in order; the argument is null for an option without one.
// Unknown options and missing arguments are skipped silently. Every call scans afresh.
// Returns the index of the first argument after the options.
int scan_options(int argc, char** argv, const char* letters, const std::function<void(int, const char*)>& on);

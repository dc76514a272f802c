// The command lines of the companion tools, read the same way in each: getopt_long, with
// long options as "--name value" or "--name=value", short ones as "-x value" or
// "-xvalue", options and operands in any order, and "--" ending the options.
#pragma once

#include <getopt.h>

// What next_option found.
enum OptionResult {
    option_end = -1,       // no option left: the operands are argv[optind .. argc)
    option_unknown = -2,   // an option the tool does not take: `arg` names it
    option_no_value = -3,  // an option given without its value: `arg` names it
};

// The next option of argv: the `val` of its entry in `longs` (or its letter in
// `shorts`), with its value in optarg; or one of the OptionResult values, with the
// argument as given in `arg` (for the tool's message). Prints nothing. Call it with
// optind at 1 for a new command line (reset_options).
int next_option(int argc, char** argv, const char* shorts, const struct option* longs, const char*& arg);

// The value of --version in every companion's table of long options (a value no letter
// takes; the tools' own options without a letter start at 256).
constexpr int option_version = 255;

// Starts reading a new command line (the tests read several in one process).
void reset_options();

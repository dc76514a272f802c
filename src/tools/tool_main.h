// What the companions' mains share to report a failure and stop, in the companions' own
// format: one line "TOOL: what went wrong" on standard error, status 1. Included by the
// mains only: the companions' library never prints an error or ends the process.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/state.h"
#include "tools/options.h"

// Bad usage: "TOOL: <the message>" and a pointer to the help, status 2.
[[noreturn]] inline __attribute__((format(printf, 2, 3))) void tool_usage_error(const char* tool, const char* fmt, ...)
{
    std::fprintf(stderr, "%s: ", tool);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n", tool);
    std::exit(2);
}

// What every companion does with the options they share and with a command line it
// cannot read: -h/--help prints `usage` and --version the version, both with status 0; an
// unknown option, or one without its value, is bad usage. Returns for any other option.
inline void tool_common_option(const char* tool, int c, const char* arg, const char* usage)
{
    if (c == option_unknown) tool_usage_error(tool, "unknown option '%s'", arg);
    if (c == option_no_value) tool_usage_error(tool, "option '%s' needs a value", arg);
    if (c == 'h') {
        std::fputs(usage, stdout);
        std::exit(0);
    }
    if (c == option_version) {
        std::printf("%s (dunvale 1.3)\n", tool);
        std::exit(0);
    }
}

// "TOOL: WHAT NAME: <the reason in errno>", status 1.
[[noreturn]] inline void tool_fail(const char* tool, const char* what, const char* name)
{
    std::fprintf(stderr, "%s: %s %s: %s\n", tool, what, name, std::strerror(errno));
    std::exit(1);
}

// A refusal of the program's library (the record check, a spectrum run's guard) on the
// record `s`, as one line, status 1.
[[noreturn]] inline void tool_stop(const char* tool, const RunState& s, const Refusal& why)
{
    if (why.kind == refusal_spectrum && why.run) {
        const int j = why.where.j;
        std::fprintf(stderr, "%s: the response at %g Hz reaches %g, and dunvale's filter stops at 1e8; nothing was "
                             "written\n",
                     tool, s.bank.f[j], why.run->x[j]);
    } else {
        std::fprintf(stderr, "%s: %s\n", tool, why.kind == refusal_line ? why.line : "the record cannot be used");
    }
    std::exit(1);
}

// A run state for a companion (one thread), or the end of the tool when the memory for
// one cannot be had.
inline RunStatePtr tool_state(const char* tool)
{
    RunStatePtr s = make_run_state(1);
    if (!s) {
        std::fprintf(stderr, "%s: not enough memory for a record\n", tool);
        std::exit(1);
    }
    return s;
}

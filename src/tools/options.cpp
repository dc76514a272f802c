#include "tools/options.h"

#include <cstring>

void reset_options()
{
    optind = 0;  // glibc: 0 also resets its state within a cluster of short options
}

// "-x" for a short option letter.
static const char* short_name(int letter)
{
    static char name[3] = "-?";
    name[1] = static_cast<char>(letter);
    return name;
}

// A long option as given, without a "=value".
static const char* long_name(const char* given)
{
    static char name[128];
    std::size_t len = std::strcspn(given, "=");
    if (len >= sizeof name) len = sizeof name - 1;
    std::memcpy(name, given, len);
    name[len] = '\0';
    return name;
}

int next_option(int argc, char** argv, const char* shorts, const struct option* longs, const char*& arg)
{
    // A leading ':' makes a missing value ':' instead of '?'; opterr 0 keeps getopt quiet.
    char optstring[64] = ":";
    std::strncat(optstring, shorts, sizeof optstring - 2);
    opterr = 0;
    const int c = getopt_long(argc, argv, optstring, longs, nullptr);
    if (c == -1) return option_end;
    if (c != '?' && c != ':') return c;
    // The option just taken is argv[optind - 1]; an unknown letter, even inside a
    // cluster of short options ("-xv"), is named by its letter. Long options that have
    // no letter use values from 256 on.
    const char* taken = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    const bool is_long = std::strncmp(taken, "--", 2) == 0;
    if (c == ':') {
        arg = is_long ? long_name(taken) : short_name(optopt);
        return option_no_value;
    }
    // optopt is also set for a long option given a value it does not take
    // ("--json=1"): then the argument taken holds '='.
    const bool letter = optopt > 0 && optopt < 256 && !(is_long && std::strchr(taken, '='));
    arg = letter ? short_name(optopt) : long_name(taken);
    return option_unknown;
}

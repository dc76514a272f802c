#include "tools/record_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/reader.h"
#include "run/state.h"
#include "spectrum/band.h"

void tool_fail(const char* tool, const char* what, const char* name)
{
    std::fprintf(stderr, "%s: %s %s: %s\n", tool, what, name, std::strerror(errno));
    std::exit(1);
}

// Copies a stream into an unnamed temporary file and returns it rewound.
static FILE* copy_to_temporary(const char* tool, FILE* from, const char* name)
{
    FILE* to = std::tmpfile();
    if (!to) tool_fail(tool, "cannot create a temporary file for", name);
    char buf[65536];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, from)) > 0) {
        if (std::fwrite(buf, 1, got, to) != got) tool_fail(tool, "cannot copy", name);
    }
    if (std::ferror(from)) tool_fail(tool, "cannot read", name);
    if (std::fflush(to) != 0) tool_fail(tool, "cannot copy", name);
    std::rewind(to);
    return to;
}

FILE* open_record(const char* tool, const char* name, struct stat& st)
{
    if (std::strcmp(name, "-") == 0) {
        FILE* in = copy_to_temporary(tool, stdin, "standard input");
        if (fstat(fileno(in), &st) != 0) tool_fail(tool, "cannot read", "standard input");
        return in;
    }
    FILE* in = std::fopen(name, "rb");
    if (!in) tool_fail(tool, "cannot open", name);
    if (fstat(fileno(in), &st) != 0) tool_fail(tool, "cannot read", name);
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        tool_fail(tool, "cannot read", name);
    }
    if (!S_ISREG(st.st_mode)) {
        FILE* copy = copy_to_temporary(tool, in, name);
        std::fclose(in);
        return copy;
    }
    // An unreadable regular file opens but fails at the first read.
    if (std::fgetc(in) == EOF && std::ferror(in)) tool_fail(tool, "cannot read", name);
    std::rewind(in);
    return in;
}

void read_record_file(RunState& s, const char* tool, const char* name, bool verbose)
{
    FILE* const quiet = verbose ? nullptr : std::fopen("/dev/null", "w");
    FILE* const was = s.con;
    s.con = quiet ? quiet : stderr;
    count_header_lines(s);
    read_samples(s);
    s.con = was;
    if (quiet) std::fclose(quiet);
    if (s.read_error != 0) {
        errno = s.read_error > 0 ? s.read_error : EIO;
        tool_fail(tool, "cannot read", name);
    }
    if (std::ferror(s.in)) tool_fail(tool, "cannot read", name);
}

long line_of_sample(FILE* in, long index)
{
    // The reader's pieces of at most 299 bytes, its header rule and its skipping of
    // blank lines, counted in whole lines of the file.
    char line[line_size];
    std::rewind(in);
    long header = 0, piece = 0;
    while (std::fgets(line, line_size, in)) {
        ++piece;
        if (is_header_line(line)) header = piece;
    }
    std::rewind(in);
    long file_line = 1, sample = 0;
    piece = 0;
    while (std::fgets(line, line_size, in)) {
        const long this_line = file_line;
        if (std::strchr(line, '\n')) ++file_line;
        if (++piece <= header) continue;
        if (sample >= max_samples) break;
        if (is_blank_line(line)) continue;
        if (sample == index) return this_line;
        ++sample;
    }
    return 0;
}

bool above_nyquist(double f, double sr)
{
    return f > sr / 2 * (1 + 1e-9);
}

GridAgainstRate grid_against_rate(const double* f, int count, double sr)
{
    GridAgainstRate g = {count, 0, 0};
    for (int k = 0; k < count; ++k) {
        if (f[k] <= band_top(sr)) ++g.within_eighth;
        if (above_nyquist(f[k], sr)) ++g.above_nyquist;
    }
    return g;
}

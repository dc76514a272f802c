/*
 * Opens a record for a reader that passes over its input twice, reads it with the reader's header
 * and sample passes, and maps a sample back to its line in the file. Regular files are used as
 * they are; standard input, pipes and devices are first copied into a rewound temporary file. The
 * reader's echo goes to /dev/null unless verbose. Every failure goes through fail, which formats
 * errno, so each caller sets or keeps errno before calling it.
 */
#include "tools/record_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/reader.h"
#include "run/state.h"
#include "spectrum/band.h"

// Refuses with "WHAT NAME: <the reason in errno>".
static bool fail(Refusal& why, const char* what, const char* name)
{
    return refuse(why, "%s %s: %s", what, name, std::strerror(errno));
}

// Copies a stream into an unnamed temporary file and rewinds it; null (with why) when
// that fails.
static FILE* copy_to_temporary(FILE* from, const char* name, Refusal& why)
{
    FILE* to = std::tmpfile();
    if (!to) {
        fail(why, "cannot create a temporary file for", name);
        return nullptr;
    }
    char buf[65536];
    std::size_t got;
    bool copied = true;
    while (copied && (got = std::fread(buf, 1, sizeof buf, from)) > 0) copied = std::fwrite(buf, 1, got, to) == got;
    if (copied && std::ferror(from)) {
        fail(why, "cannot read", name);
    } else if (!copied || std::fflush(to) != 0) {
        fail(why, "cannot copy", name);
    } else {
        std::rewind(to);
        return to;
    }
    std::fclose(to);
    return nullptr;
}

FILE* open_record(const char* name, struct stat& st, Refusal& why)
{
    if (std::strcmp(name, "-") == 0) {
        FILE* in = copy_to_temporary(stdin, "standard input", why);
        // fstat runs on the copy, so st describes the temporary file and not the terminal or pipe.
        if (in && fstat(fileno(in), &st) != 0) {
            fail(why, "cannot read", "standard input");
            std::fclose(in);
            return nullptr;
        }
        return in;
    }
    FILE* in = std::fopen(name, "rb");
    if (!in) {
        fail(why, "cannot open", name);
        return nullptr;
    }
    bool usable = true;
    if (fstat(fileno(in), &st) != 0) {
        usable = fail(why, "cannot read", name);
    } else if (S_ISDIR(st.st_mode)) {
        // errno is set by hand so that fail's strerror gives the folder as the reason.
        errno = EISDIR;
        usable = fail(why, "cannot read", name);
    } else if (!S_ISREG(st.st_mode)) {
        // The reader needs two passes, which a pipe or device cannot give, so it reads a copy; the
        // original is closed either way.
        FILE* copy = copy_to_temporary(in, name, why);
        std::fclose(in);
        return copy;
    } else if (std::fgetc(in) == EOF && std::ferror(in)) {
        // An unreadable regular file opens but fails at the first read.
        usable = fail(why, "cannot read", name);
    }
    if (!usable) {
        std::fclose(in);
        return nullptr;
    }
    // The rewind undoes the probing fgetc and clears its end-of-file flag.
    std::rewind(in);
    return in;
}

bool read_record_file(FILE* in, Record& rec, const char* name, bool verbose, Refusal& why)
{
    // If /dev/null cannot be opened, quiet is null and the report falls back to standard error
    // even when not verbose.
    FILE* const quiet = verbose ? nullptr : std::fopen("/dev/null", "w");
    FILE* const report = quiet ? quiet : stderr;
    count_header_lines(in, report, rec);
    read_samples(in, report, rec);
    if (quiet) std::fclose(quiet);
    if (rec.read_error != 0) {
        // A positive read_error is taken as an errno value; any negative one is reported as EIO.
        errno = rec.read_error > 0 ? rec.read_error : EIO;
        return fail(why, "cannot read", name);
    }
    if (std::ferror(in)) return fail(why, "cannot read", name);
    return true;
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
        // header ends up as the last piece that is_header_line accepts; every piece up to it is
        // skipped in the second pass.
        if (is_header_line(line)) header = piece;
    }
    std::rewind(in);
    long file_line = 1, sample = 0;
    piece = 0;
    while (std::fgets(line, line_size, in)) {
        const long this_line = file_line;
        // A piece without a newline is cut from a longer line, so file_line advances only on the
        // piece that ends a line, and all pieces of one line share its number.
        if (std::strchr(line, '\n')) ++file_line;
        if (++piece <= header) continue;
        // Samples past max_samples are not counted, so any index at or beyond it gives 0.
        if (sample >= max_samples) break;
        if (is_blank_line(line)) continue;
        if (sample == index) return this_line;
        ++sample;
    }
    return 0;
}

bool above_nyquist(double f, double sr)
{
    // The relative tolerance absorbs rounding: with sr 1000, 500.0000004 Hz is not above, because
    // the limit is 500.0000005.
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

/*
 * Collects the input options that dunvale-prep and its companions share into one option table and
 * one parser, and opens a companion's INPUT either directly or through dunvale-prep's readers.
 * take_input_option fills a PrepOptions. open_input copies it and hands it to prep_run, then
 * writes prep_run's first record back as two-column text into an unnamed temporary file, so the
 * program's own record reader reads it as it reads a plain record. load_input chains open_input,
 * read_record_file and check_record. reference_input_options derives a reference sensor's options
 * from INPUT's.
 */
#include "tools/prep_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "input/reader.h"
#include "run/state.h"
#include "tools/prep.h"
#include "tools/record_file.h"

// The long-only values start at 512, above any short letter getopt can return and above the 256
// and 257 that dunvale-prep's own long-only options use, so one merged table never gives two
// options the same value.
enum { in_time_unit = 512, in_scale, in_zero, in_zero_from, in_pre, in_post, in_comma };

// The all-null last entry is what with_input_options stops at.
const struct option input_long_options[] = {
    {"channel", required_argument, nullptr, 'c'},
    {"time", required_argument, nullptr, 't'},
    {"time-unit", required_argument, nullptr, in_time_unit},
    {"rate", required_argument, nullptr, 'r'},
    {"scale", required_argument, nullptr, in_scale},
    {"zero", required_argument, nullptr, in_zero},
    {"zero-from", required_argument, nullptr, in_zero_from},
    {"pre", required_argument, nullptr, in_pre},
    {"post", required_argument, nullptr, in_post},
    {"decimal-comma", no_argument, nullptr, in_comma},
    {nullptr, 0, nullptr, 0},
};

std::vector<struct option> with_input_options(const struct option* longs)
{
    std::vector<struct option> all;
    // Each loop stops at its table's null-named entry without copying it; a single terminator is
    // appended after both tables, since getopt_long finds the end of the table by it.
    for (const struct option* o = longs; o->name; ++o) all.push_back(*o);
    for (const struct option* o = input_long_options; o->name; ++o) all.push_back(*o);
    all.push_back(option{nullptr, 0, nullptr, 0});
    return all;
}

// A whole argument that strtod reads as a finite number.
static bool number(const char* text, double& v)
{
    char* end = nullptr;
    v = std::strtod(text, &end);
    // An empty text is refused even though strtod would give 0. '12x' fails because end stops at
    // 'x', and 'inf' or '1e999' (which overflows to infinity) fail the finiteness test. Leading
    // blanks are accepted, as strtod skips them.
    return *text != '\0' && *end == '\0' && std::isfinite(v);
}

int take_input_option(int c, const char* value, PrepOptions& o, std::string& bad)
{
    double v = 0;
    // Every branch returns directly. Values that are not input options fall to the default and
    // leave o and bad untouched.
    switch (c) {
    case 'c': o.channel = value; return 1;
    case 't': o.time = value; return 1;
    case in_time_unit:
        if (std::strcmp(value, "s") != 0 && std::strcmp(value, "ms") != 0 && std::strcmp(value, "us") != 0) {
            bad = std::string("--time-unit takes s, ms or us, not '") + value + "'";
            return -1;
        }
        o.time_unit = value;
        return 1;
    case 'r':
        // Both 0 and negative rates are refused: '0' and '-50' give the usage error, while '2e3'
        // is taken as 2000 Hz.
        if (!number(value, v) || !(v > 0)) {
            bad = std::string("--rate needs a sample rate above 0 Hz, not '") + value + "'";
            return -1;
        }
        o.rate = v;
        return 1;
    case in_scale:
        // Negative factors pass, so -1 can flip a sensor mounted upside down; only 0 is refused.
        if (!number(value, v) || v == 0) {
            bad = std::string("--scale needs a number other than 0, not '") + value + "'";
            return -1;
        }
        o.scale = v;
        return 1;
    case in_zero:
        // The words are tested before the number, so 'auto' and 'none' are never read as times.
        // Any finite number, negative included, becomes an explicit zero time in s.
        if (std::strcmp(value, "auto") == 0) {
            o.zero = zero_auto;
        } else if (std::strcmp(value, "none") == 0) {
            o.zero = zero_none;
        } else if (number(value, v)) {
            o.zero = zero_at;
            o.zero_time = v;
        } else {
            bad = std::string("--zero takes auto, none or a time in s, not '") + value + "'";
            return -1;
        }
        return 1;
    case in_zero_from: o.zero_from = value; return 1;
    case in_pre:
    case in_post:
        // --pre and --post share one check that allows 0 and refuses negatives. The conditional
        // expression picks the field to store into by c.
        if (!number(value, v) || v < 0) {
            bad = std::string(c == in_pre ? "--pre" : "--post") + " needs a time of 0 s or more, not '" + value + "'";
            return -1;
        }
        (c == in_pre ? o.pre : o.post) = v;
        return 1;
    // This option takes no value, and value is not read.
    case in_comma: o.decimal_comma = true; return 1;
    default: return 0;
    }
}

FILE* open_input(const char* name, const InputOptions& in, struct stat& st, std::vector<std::string>& notes,
                 Refusal& why)
{
    // Standard input is handed to open_record only, which then also fills st.
    const bool stdin_name = std::strcmp(name, "-") == 0;
    if (stdin_name) {
        if (in.given) {
            refuse(why, "the input options need a file: standard input is read as a two-column record");
            return nullptr;
        }
        return open_record(name, st, why);
    }
    if (!in.given) {
        // The program's own input stays the program's reader's; only another format is
        // read through dunvale-prep's readers.
        char head[65536];
        // Without input options, up to 64 KiB of the file's start is read so prep_detect can judge
        // its format.
        std::size_t got = 0;
        const int fd = open(name, O_RDONLY);
        if (fd >= 0) {
            struct stat fst;
            // Only a regular file is read ahead. A FIFO or device is left unread, so open_record
            // still gets its contents from the start.
            if (fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode)) {
                const ssize_t r = read(fd, head, sizeof head);
                if (r > 0) got = static_cast<std::size_t>(r);
            }
            close(fd);
        }
        // got stays 0 when the file cannot be opened, is not regular or is empty. Those cases,
        // like text, go to open_record, which then gives any error.
        if (got == 0 || prep_detect(head, got, name) == prep_text) return open_record(name, st, why);
    }
    // st is taken from the named file here, so it describes INPUT and not the temporary copy made
    // below.
    if (stat(name, &st) != 0) {
        refuse(why, "cannot open %s: %s", name, std::strerror(errno));
        return nullptr;
    }
    // The copy is cut down to one record: list, all and output are cleared so prep_run produces
    // the record read from r.rec[0] below.
    PrepOptions o = in.prep;
    o.input = name;
    o.list = false;
    o.all = false;
    o.output = nullptr;
    PrepResult r;
    if (!prep_run(o, r, why)) return nullptr;
    // std::tmpfile gives a file without a name that is removed when it is closed or when the
    // program ends.
    FILE* tmp = std::tmpfile();
    if (!tmp) {
        refuse(why, "cannot create a temporary file for %s: %s", name, std::strerror(errno));
        return nullptr;
    }
    const std::string text = prep_record_text(r.rec[0]);
    // On a short write or failed flush, the temporary file is closed before refusing, so it is not
    // left open.
    if (std::fwrite(text.data(), 1, text.size(), tmp) != text.size() || std::fflush(tmp) != 0) {
        refuse(why, "cannot write a temporary copy of %s: %s", name, std::strerror(errno));
        std::fclose(tmp);
        return nullptr;
    }
    // The file is rewound so the reader starts at the title line. notes are replaced only on
    // success, so a refusal leaves the caller's notes as they were.
    std::rewind(tmp);
    notes = r.notes;
    return tmp;
}

bool load_input(const char* name, const InputOptions& in, bool verbose, Record& rec, std::vector<std::string>& notes,
                Refusal& why)
{
    struct stat st;
    FILE* f = open_input(name, in, st, notes, why);
    if (!f) return false;
    // check_record runs only when the read succeeded; the file is closed in either case.
    const bool ok = read_record_file(f, rec, name, verbose, why) && check_record(rec, name, why);
    std::fclose(f);
    return ok;
}

InputOptions reference_input_options(const InputOptions& input, const char* channel, bool same_file)
{
    InputOptions r;
    // Without a channel, the result is default options with zero none and given 0. open_input then
    // converts the reference only when its content is not plain text, and keeps its own times.
    r.prep.zero = zero_none;
    if (!channel) return r;
    r = input;
    r.prep.channel = channel;
    // Only the scale is reset, because INPUT's factor belongs to INPUT's sensor; time, zero, pre,
    // post and the rest stay as INPUT gave them.
    r.prep.scale = 1;
    // Example: '-c acc' with a reference channel of the same file, auto zero and no --zero-from
    // gives zero_from acc, so both records share one time zero. Without -c on INPUT, nothing is
    // set.
    if (same_file && r.prep.zero == zero_auto && !r.prep.zero_from && input.prep.channel)
        r.prep.zero_from = input.prep.channel;
    // given is raised so open_input passes even a plain-text file through prep_run, which is where
    // the channel gets picked.
    ++r.given;
    return r;
}

#include "input/reader.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "run/state.h"

bool is_header_line(const char* line)
{
    const bool big_e_exempt = std::strstr(line, "E+") || std::strstr(line, "E-");
    const bool small_e_exempt = std::strstr(line, "e+") || std::strstr(line, "e-");
    for (const char* p = line; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'A' && c <= 'Z') {
            if (c != 'E' || !big_e_exempt) return true;
        } else if (c >= 'a' && c <= 'z') {
            if (c != 'e' || !small_e_exempt) return true;
        } else if (std::strchr("!@#$%^&*/><?=;", c)) {
            return true;
        }
    }
    return false;
}

bool is_blank_line(const char* line)
{
    // A line that was cut by the 299-byte limit has no line feed of its own yet;
    // it still counts as blank when it holds only blanks and tabs.
    std::size_t k = std::strspn(line, " \t");
    if (line[k] == '\r') ++k;
    if (line[k] == '\n') ++k;
    return line[k] == '\0';
}

void skip_utf8_bom(FILE* in)
{
    unsigned char head[3];
    if (std::fread(head, 1, 3, in) == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) return;
    if (std::ferror(in)) return;  // rewind would clear the error, which the reading that follows reports
    std::rewind(in);
}

// Keeps why reading the input failed, when it did: a record cut short by a read error is
// not the record in the file, and check_record refuses it. `error` is the errno of the
// failed read, 0 when unknown. Returns true when it failed.
static bool note_read_error(Record& rec, bool failed, int error)
{
    if (failed && rec.read_error == 0) rec.read_error = error != 0 ? error : -1;
    return failed;
}

// The same after fgets gave no line: a read that failed, not the end of the file. errno
// still holds the failed read's reason, since the call that failed was the last one.
static bool plain_read_failed(FILE* in, Record& rec)
{
    const int error = errno;
    return note_read_error(rec, std::ferror(in) != 0, error);
}

// Header and sample passes of the reference reader.

void count_header_lines_reference(FILE* in, FILE* con, Record& rec)
{
    char line[line_size];
    long line_number = 1;
    long header_count = 0;
    skip_utf8_bom(in);
    errno = 0;
    while (std::fgets(line, line_size, in)) {
        if (is_header_line(line)) header_count = line_number;
        ++line_number;
    }
    if (plain_read_failed(in, rec)) return;
    std::rewind(in);
    skip_utf8_bom(in);
    std::fprintf(con, "\n %ld header lines detected \n\n", header_count);
    for (long k = 0; k < header_count; ++k) {
        errno = 0;
        if (!std::fgets(line, line_size, in)) {
            plain_read_failed(in, rec);
            break;
        }
        std::fprintf(con, " %s ", line);
    }
}

int scan_sample_line(const char* line, double* t, double* a)
{
    if (std::strchr(line, ','))
        return std::sscanf(line, "%lf, %lf", t, a);
    return std::sscanf(line, "%lf %lf", t, a);
}

// What both readers do once the samples are in: the sample interval and the report.
static void finish_samples(FILE* con, Record& rec, long j)
{
    rec.dt = (rec.t_last - rec.xa[0]) / static_cast<double>(j - 1);
    rec.xone = rec.xa[0];
    std::fprintf(con, "\n R2 xone = %8.4g  xa[0]=%8.4g \n", rec.xone, rec.xa[0]);
    rec.sr = 1 / rec.dt;
    std::fprintf(con, "\n delta t = %lf ", rec.dt);
    std::fprintf(con, "\n n = %ld \n", rec.n);
}

bool record_from_samples(const double* t, const double* a, long n, FILE* con, Record& rec, Refusal& why)
{
    if (n > max_samples)
        return refuse(why, "the record holds %ld samples; the program takes at most %ld. Cut it to the shock.", n,
                      max_samples);
    rec.n = n < 0 ? 0 : n;
    for (long i = 0; i < rec.n; ++i) {
        rec.xa[i] = t[i];
        rec.amp[i] = a[i];
        rec.amp_base[i] = a[i];
    }
    if (rec.n == 0) return true;  // the record check refuses it
    rec.t_last = rec.xa[rec.n - 1];
    finish_samples(con, rec, rec.n);
    return true;
}

void read_samples_reference(FILE* in, FILE* con, Record& rec)
{
    if (rec.read_error != 0) return;
    char line[line_size];
    long j = 0;
    while (j < max_samples) {
        errno = 0;
        if (!std::fgets(line, line_size, in)) {
            if (plain_read_failed(in, rec)) return;
            break;
        }
        if (is_blank_line(line)) continue;
        scan_sample_line(line, &rec.xa[j], &rec.amp[j]);
        rec.amp_base[j] = rec.amp[j];
        rec.t_last = rec.xa[j];
        ++rec.n;
        ++j;
    }
    finish_samples(con, rec, j);
}

// The block reader. The stream is read through a fixed buffer in large blocks and cut
// into the pieces that fgets with a line_size buffer gives: up to and including the
// next line feed, at most line_size - 1 bytes, the rest of the stream at its end.

namespace {

constexpr std::size_t block_size = 1 << 16;

struct BlockReader {
    FILE* in;
    std::size_t pos, end;  // the bytes not yet taken are buf[pos, end)
    bool at_end;           // the stream has given all it has
    bool failed;           // ... because a read failed
    int error;             // the failed read's errno (0: unknown)
    char buf[block_size];
};

void start_blocks(BlockReader& r, FILE* in)
{
    r.in = in;
    r.pos = r.end = 0;
    r.at_end = false;
    r.failed = false;
    r.error = 0;
}

// Starts reading at the first byte of the file (the stream has just been opened or
// rewound). The only place where the reader looks at the start of the file.
void start_file(BlockReader& r, FILE* in)
{
    skip_utf8_bom(in);
    start_blocks(r, in);
}

// Moves the bytes not yet taken to the front and reads until the buffer is full or the
// stream ends or fails (its error flag is then set, as a failed fgets leaves it, and
// the reader keeps the reason).
void refill(BlockReader& r)
{
    const std::size_t left = r.end - r.pos;
    if (left > 0 && r.pos > 0) std::memmove(r.buf, r.buf + r.pos, left);
    r.pos = 0;
    r.end = left;
    const std::size_t want = block_size - r.end;
    errno = 0;
    const std::size_t got = std::fread(r.buf + r.end, 1, want, r.in);
    const int error = errno;
    r.end += got;
    if (got < want) r.at_end = true;
    if (std::ferror(r.in)) {
        r.at_end = true;
        r.failed = true;
        r.error = error;
    }
}

// The next piece, as fgets would read it; false at the end of the stream.
bool next_piece(BlockReader& r, const char*& piece, const char*& piece_end)
{
    if (r.end - r.pos < static_cast<std::size_t>(line_size - 1) && !r.at_end) refill(r);
    const std::size_t avail = r.end - r.pos;
    if (avail == 0) return false;
    const std::size_t most = avail < static_cast<std::size_t>(line_size - 1) ? avail : line_size - 1;
    piece = r.buf + r.pos;
    const void* feed = std::memchr(piece, '\n', most);
    const std::size_t len = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - piece) + 1 : most;
    piece_end = piece + len;
    r.pos += len;
    return true;
}

// Puts the stream back to just after the last piece taken, where fgets would have left it.
void give_back(BlockReader& r)
{
    if (r.end > r.pos) std::fseek(r.in, -static_cast<long>(r.end - r.pos), SEEK_CUR);
    r.pos = r.end;
}

// A piece as fgets leaves it in its buffer: a C string that ends at the first zero byte.
void copy_piece(char* line, const char* piece, const char* piece_end)
{
    const std::size_t len = static_cast<std::size_t>(piece_end - piece);
    std::memcpy(line, piece, len);
    line[len] = '\0';
}

}  // namespace

// Byte kinds for the header test: 1 a header character other than E and e, 2 'E',
// 3 'e', 4 a sign, 5 the zero byte that ends the C string.
static constexpr std::array<unsigned char, 256> make_header_kinds()
{
    std::array<unsigned char, 256> kinds{};
    for (int c = 'A'; c <= 'Z'; ++c) kinds[c] = 1;
    for (int c = 'a'; c <= 'z'; ++c) kinds[c] = 1;
    for (const char* m = "!@#$%^&*/><?=;"; *m; ++m) kinds[static_cast<unsigned char>(*m)] = 1;
    kinds['E'] = 2;
    kinds['e'] = 3;
    kinds['+'] = 4;
    kinds['-'] = 4;
    kinds[0] = 5;
    return kinds;
}

static constexpr std::array<unsigned char, 256> header_kinds = make_header_kinds();

bool piece_is_header(const char* begin, const char* end)
{
    bool big_e = false, small_e = false, big_e_exempt = false, small_e_exempt = false;
    unsigned prev = 0;
    for (const char* p = begin; p < end; ++p) {
        const unsigned k = header_kinds[static_cast<unsigned char>(*p)];
        if (k == 0) {
            prev = 0;
            continue;
        }
        if (k == 1) return true;
        if (k == 5) break;
        if (k == 2) big_e = true;
        if (k == 3) small_e = true;
        if (k == 4) {
            if (prev == 2) big_e_exempt = true;
            if (prev == 3) small_e_exempt = true;
        }
        prev = k;
    }
    return (big_e && !big_e_exempt) || (small_e && !small_e_exempt);
}

bool piece_is_blank(const char* begin, const char* end)
{
    const char* p = begin;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
    return p == end || *p == '\0';
}

// White space to the number conversion (isspace in the C locale).
static inline bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static inline const char* skip_space(const char* p, const char* end)
{
    while (p < end && is_space(*p)) ++p;
    return p;
}

// Converts the plain decimal number at p: an optional minus sign, digits with at most one
// point (at least one digit), an optional exponent of e or E, an optional sign and
// digits. Only such a number followed by white space, a comma or the end of the string
// is taken: std::from_chars then gives the correctly rounded value, as strtod and "%lf"
// do. Returns the end of the number, or nullptr for any other form and for values out
// of range, which are left to sscanf (from_chars reads hexadecimal, inf and nan
// differently from "%lf", and takes no leading '+').
static const char* plain_number(const char* p, const char* end, double* value)
{
    const char* q = p;
    if (q < end && *q == '-') ++q;
    int digit_count = 0;
    while (q < end && is_digit(*q)) {
        ++digit_count;
        ++q;
    }
    if (q < end && *q == '.') {
        ++q;
        while (q < end && is_digit(*q)) {
            ++digit_count;
            ++q;
        }
    }
    if (digit_count == 0) return nullptr;
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        const char* exponent_digits = q;
        while (q < end && is_digit(*q)) ++q;
        if (q == exponent_digits) return nullptr;
    }
    if (q < end && *q != '\0' && *q != ',' && !is_space(*q)) return nullptr;
    const std::from_chars_result r = std::from_chars(p, q, *value);
    if (r.ec != std::errc() || r.ptr != q) return nullptr;
    return q;
}

// True when the C string [p, end) (which ends at its first zero byte if it has one) holds
// a comma.
static bool has_comma(const char* p, const char* end)
{
    for (; p < end && *p != '\0'; ++p)
        if (*p == ',') return true;
    return false;
}

// The plain forms of a sample line, converted without sscanf; false for any other line.
// The line is read once: the numbers and what lies between them hold no comma, so the
// form ("%lf, %lf" when the line holds a comma, else "%lf %lf") shows at the comma after
// the time or in what follows the last number taken.
static bool parse_plain_line(const char* begin, const char* end, double* t, double* a)
{
    double first, second;
    const char* p = plain_number(skip_space(begin, end), end, &first);
    if (!p) return false;
    if (p < end && *p == ',') {
        // "%lf, %lf", the comma directly after the time: then white space and the amplitude.
        p = skip_space(p + 1, end);
        if (p < end && *p != '\0') {
            if (!plain_number(p, end, &second)) return false;
            *a = second;
        }
        *t = first;
        return true;
    }
    // White space or the end after the time.
    p = skip_space(p, end);
    if (p == end || *p == '\0') {
        *t = first;  // one number in either form
        return true;
    }
    p = plain_number(p, end, &second);
    if (!p) return false;
    *t = first;
    // A comma after the amplitude makes the line "%lf, %lf", whose comma had to follow the
    // time directly: the amplitude is then not taken.
    if (!has_comma(p, end)) *a = second;
    return true;
}

void parse_sample_line(const char* begin, const char* end, double* t, double* a)
{
    if (parse_plain_line(begin, end, t, a)) return;
    char line[line_size];
    const std::size_t len = static_cast<std::size_t>(end - begin);
    if (len < static_cast<std::size_t>(line_size)) {
        copy_piece(line, begin, end);
        scan_sample_line(line, t, a);
        return;
    }
    // Longer than any line the reader makes: the same through a copy of its own.
    std::string copy(begin, end);
    scan_sample_line(copy.c_str(), t, a);
}

void count_header_lines(FILE* in, FILE* con, Record& rec)
{
    BlockReader r;
    const char* piece;
    const char* piece_end;
    long line_number = 1;
    long header_count = 0;
    start_file(r, in);
    while (next_piece(r, piece, piece_end)) {
        if (piece_is_header(piece, piece_end)) header_count = line_number;
        ++line_number;
    }
    if (note_read_error(rec, r.failed, r.error)) return;
    std::rewind(in);
    std::fprintf(con, "\n %ld header lines detected \n\n", header_count);
    start_file(r, in);
    char line[line_size];
    for (long k = 0; k < header_count; ++k) {
        if (!next_piece(r, piece, piece_end)) break;
        copy_piece(line, piece, piece_end);
        std::fprintf(con, " %s ", line);
    }
    if (note_read_error(rec, r.failed, r.error)) return;
    give_back(r);
}

void read_samples(FILE* in, FILE* con, Record& rec)
{
    if (rec.read_error != 0) return;
    BlockReader r;
    const char* piece;
    const char* piece_end;
    long j = 0;
    start_blocks(r, in);
    while (j < max_samples && next_piece(r, piece, piece_end)) {
        if (piece_is_blank(piece, piece_end)) continue;
        parse_sample_line(piece, piece_end, &rec.xa[j], &rec.amp[j]);
        rec.amp_base[j] = rec.amp[j];
        rec.t_last = rec.xa[j];
        ++rec.n;
        ++j;
    }
    if (note_read_error(rec, r.failed, r.error)) return;
    give_back(r);
    finish_samples(con, rec, j);
}

void read_time_history(FILE* in, FILE* con, Record& rec, bool plain)
{
    if (plain) {
        count_header_lines_reference(in, con, rec);
        read_samples_reference(in, con, rec);
    } else {
        count_header_lines(in, con, rec);
        read_samples(in, con, rec);
    }
}

bool check_record(const Record& rec, const char* in_name, Refusal& why)
{
    if (rec.read_error != 0)
        return refuse(why, "the input file %s could not be read to its end (%s); nothing was written. Check the file and the disk or device it is on.",
                 in_name, rec.read_error > 0 ? std::strerror(rec.read_error) : "read error");
    if (rec.n < 7)
        return refuse(why, "the record holds %ld samples; at least 7 are needed. Check the input file.", rec.n);
    // A number too large for a double (such as 1e+999) is read as infinite; nothing in
    // the run can use it.
    for (long i = 0; i < rec.n; ++i) {
        if (!std::isfinite(rec.xa[i]) || !std::isfinite(rec.amp[i]))
            return refuse(why, "sample %ld of the record holds a number too large to use (%g, %g). Check the input file.",
                     i + 1, rec.xa[i], rec.amp[i]);
    }
    if (!(rec.dt > 0.0) || !std::isfinite(rec.dt))
        return refuse(why, "the sample interval is not a positive number; the last time must be above the first. Check the times in the input file.");
    // The ring-out tail of a spectrum run is counted in 32 bits.
    if ((0.05 / rec.dt) * 0.75 > 2147483647.0)
        return refuse(why, "the sample interval %g s is too small to compute a spectrum. Check the times in the input file.", rec.dt);
    return true;
}

// The block reader against the reference one (fgets and sscanf): every sample line
// gives the same stored values, bit for bit, and whole files give the same console,
// tables and stream position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "input/reader.h"
#include "run/state.h"
#include "state_helpers.h"

namespace {

// Copies the object bytes of a double into an integer, so comparisons tell -0 from 0 and one NaN
// payload from another, which == on doubles cannot do.
uint64_t bits_of(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The reverse of bits_of: builds a double from a 64-bit pattern, used here to seed both readers'
// outputs with the same sentinel values.
double from_bits(uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Values a line may leave untouched: NaNs with payloads no conversion gives.
const uint64_t untouched_t = 0x7ff4000000000123u;
// Time and amplitude get different sentinels, so a value stored in the wrong slot, or left
// unstored by one reader only, shows up in the bit comparison.
const uint64_t untouched_a = 0xfff4000000000456u;

// Compares the fast conversion of the line [line, line + len) with sscanf on the C string
// that fgets would leave (the bytes up to the first zero byte).
void expect_same_values(const std::string& line)
{
    // Both pairs start from identical sentinels, so a value that one reader writes and the other
    // leaves untouched is caught.
    double t_ref = from_bits(untouched_t), a_ref = from_bits(untouched_a);
    double t_fast = t_ref, a_fast = a_ref;
    // The reference sees the line only up to its first zero byte, while the fast parser gets the
    // full length, so equal results mean the fast parser has to stop at an embedded zero as well.
    scan_sample_line(line.c_str(), &t_ref, &a_ref);
    parse_sample_line(line.data(), line.data() + line.size(), &t_fast, &a_fast);
    EXPECT_EQ(bits_of(t_fast), bits_of(t_ref)) << "time of line [" << line << "]";
    EXPECT_EQ(bits_of(a_fast), bits_of(a_ref)) << "amplitude of line [" << line << "]";
    // The blank and header tests are checked on the same two views of the line: a C string for the
    // reference, a byte range for the fast reader.
    EXPECT_EQ(piece_is_blank(line.data(), line.data() + line.size()), is_blank_line(line.c_str()))
        << "line [" << line << "]";
    EXPECT_EQ(piece_is_header(line.data(), line.data() + line.size()), is_header_line(line.c_str()))
        << "line [" << line << "]";
}

// Number forms, plain and odd: what from_chars converts and what it must leave to sscanf.
const char* const numbers[] = {
    "0", "-0", "1", "-1", "007", "-007.50", "0.5", ".5", "-.5", "5.", "-5.", "123456.789",
    "+1", "+.5", "+0", ".", "-", "+", "-.", "+.", "--1", "-+1", "..5", "1..5", "1.5.5",
    "1e5", "1E5", "1e+5", "1e-5", "-1.5E-05", "1e", "1e+", "1e-", "1E", "1.5e", "1.5E+", ".e1", "e5", "-e5",
    "1e0000000000000000005", "1e-0000000000000000400", "0e999999999999", "1e400", "-1e400", "1e-400", "-1e-400",
    "1e308", "1e309", "1e-320", "1e-330",
    "4.9e-324", "5e-324", "2.4703282292062327e-324", "2.4703282292062328e-324", "2.2250738585072011e-308",
    "2.2250738585072014e-308", "2.225073858507201136057409796709131975934819546351645648e-308",
    "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "179769313486231580793728971405301e276",
    "9007199254740993", "9007199254740993.0000000000000000001", "9007199254740995",
    "1.00000000000000011102230246251565404236316680908203125",
    "1.00000000000000011102230246251565404236316680908203124",
    "1.00000000000000011102230246251565404236316680908203126",
    "0.1000000000000000055511151231257827021181583404541015625",
    "123456789012345678901234567890123456789012345678901234567890",
    "0.000000000000000000000000000000000000000000000000000000000000000000000000000001",
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000.5",
    "0x1p3", "0X1A", "-0x.8", "0x", "0x1p", "0xg", "0x1.fffffffffffffp1023", "0x1p-1074", "0x1p-1075",
    "inf", "INF", "-inf", "+Infinity", "infinity", "infinit", "iNfInItY", "in", "i",
    "nan", "NaN", "-nan", "+NAN", "nan(123)", "nan(abc_1)", "nan(", "nan()", "na", "n",
    "1,5", "1_000", "1'000", "१",
};

// Besides spaces and tabs, these include the other whitespace bytes \v, \f and \r, commas in
// several mixes, bytes that are neither (; : x), and a newline, which ends an fgets line.
const char* const separators[] = {"", " ", "  ", "\t", ",", ", ", " ,", ",\t", " , ", ",,", "\v", "\f",
                                  "\r", " \r ", ";", ":", "x", "\t,", ",\n", "\n"};
const char* const prefixes[] = {"", " ", "\t", "  \t ", "\r", "\v", "\f", ",", "\n"};
// Endings after the second number: extra fields, junk, comment marks, a dangling exponent, and a
// bare \r or \v with no newline after it.
const char* const suffixes[] = {"", "\n", "\r\n", " \n", " junk\n", ",\n", " 3 4\n", "e\n", "x\n",
                                ", 7\n", " ,\n", "\t\r\n", "#\n", ";comment\n", "\r", "\v\n", "E+\n"};

// A random digit string with an optional point and exponent, most of them plain.
std::string random_decimal(std::mt19937_64& rng)
{
    // The empty sign appears three times in five, so 60% of strings are unsigned, 20% start with
    // '-' and 20% with '+'.
    static const char* const signs[] = {"", "", "", "-", "+"};
    std::string s = signs[rng() % 5];
    // From 0 to 24 integer digits; with no digits and no point the string can be just a sign, or
    // empty.
    const int before = static_cast<int>(rng() % 25);
    // One time in three the point is left out (after = -1); otherwise it is followed by 0 to 24
    // digits, so forms such as "5." and a lone "." come up.
    const int after = rng() % 3 == 0 ? -1 : static_cast<int>(rng() % 25);
    for (int k = 0; k < before; ++k) s += static_cast<char>('0' + rng() % 10);
    if (after >= 0) {
        s += '.';
        for (int k = 0; k < after; ++k) s += static_cast<char>('0' + rng() % 10);
    }
    // Half the strings get an exponent from 0 to 699, so both overflow (1e600) and underflow
    // (1e-600) occur, and an exponent can follow an empty mantissa, as in "e5".
    if (rng() % 2) {
        s += rng() % 2 ? 'e' : 'E';
        static const char* const exp_signs[] = {"", "+", "-"};
        s += exp_signs[rng() % 3];
        s += std::to_string(static_cast<int>(rng() % 700));
    }
    return s;
}

// A double written the ways a record holds them: %.17g, %.6f, %e, subnormals and all.
std::string random_printed(std::mt19937_64& rng)
{
    // A random bit pattern covers NaNs, infinities, subnormals and huge values.
    const uint64_t b = rng();
    double v = from_bits(b);
    // One time in three, a short exact value is used instead, such as a record holds: for example,
    // a draw of 1000003 with a shift of 2 gives (1000003 - 1e6) * 2^-2 = 0.75.
    if (rng() % 3 == 0) v = std::ldexp(static_cast<double>(rng() % 2000000) - 1e6, -static_cast<int>(rng() % 30));
    static const char* const formats[] = {"%.17g", "%.6f", "%e", "%.3e", "%g", "%.20g", "%.40e", "%a"};
    // 400 bytes hold the longest result, %.6f of a value near the double maximum: 309 integer
    // digits, a point, 6 decimals and a sign.
    char text[400];
    std::snprintf(text, sizeof text, formats[rng() % 8], v);
    return text;
}

std::string pick(std::mt19937_64& rng, const char* const* list, std::size_t count)
{
    return list[rng() % count];
}

// sizeof list / sizeof list[0] gives the element count only for a true array, so PICK works on the
// tables here and not on a pointer.
#define PICK(list) pick(rng, list, sizeof list / sizeof list[0])

std::string random_number(std::mt19937_64& rng)
{
    switch (rng() % 3) {
    case 0: return PICK(numbers);
    case 1: return random_decimal(rng);
    default: return random_printed(rng);
    }
}

// A random sample line as the reader may cut it: forms, separators, trailing junk,
// zero bytes, at most line_size - 1 bytes.
std::string random_line(std::mt19937_64& rng)
{
    std::string line;
    // One line in eight is 0 to 39 random bytes from number-like characters, with about one byte
    // in thirty a zero byte.
    if (rng() % 8 == 0) {
        // sizeof alphabet - 1 drops the literal's terminating zero from the choices, so zero bytes
        // come only from the one-in-thirty branch.
        static const char alphabet[] = "0123456789.-+eExXpPinfatyINFATY(), \t\r\n\v\f#;";
        const std::size_t len = rng() % 40;
        for (std::size_t k = 0; k < len; ++k)
            line += rng() % 30 == 0 ? '\0' : alphabet[rng() % (sizeof alphabet - 1)];
    } else {
        line = PICK(prefixes) + random_number(rng) + PICK(separators) + random_number(rng) + PICK(suffixes);
    }
    // One line in twenty gets a zero byte at any of size + 1 positions, both ends included.
    if (rng() % 20 == 0) line.insert(rng() % (line.size() + 1), 1, '\0');
    // One line in ten is cut to a random length, possibly to empty, which drops the newline as a
    // line cut by the buffer would.
    if (rng() % 10 == 0) line.resize(rng() % (line.size() + 1));
    // The cap is the most that fgets stores with a buffer of line_size bytes.
    if (line.size() > static_cast<std::size_t>(line_size - 1)) line.resize(line_size - 1);
    return line;
}

}  // namespace

TEST(FastReaderLine, OddFormsTable)
{
    // Literals holding a zero byte go through std::string(ptr, n), since a plain literal would
    // stop at the zero; "\0002" uses a three-digit octal escape, and "\0" "1 2\n" is split, so
    // that the digit after the zero is not taken into the escape.
    const std::string lines[] = {
        "0.001,0.5\n", "0.001, 0.5\n", "0.001 ,0.5\n", "0.001\t,0.5\n", "0.001 0.5 ,\n", "0.001\n", "--\n", ",\n",
        "1,2,3\n", "1, 2 ; x\n", "1 2;\n", "1,,2\n", ",1,2\n", " ,1\n", "1,\n", "1, \n", "1 \n", "\n", "",
        "1 2\r\n", "1\r2\n", "1\v2\n", "1\f2\n", "-0 -0\n", "+1 +2\n", "1 +2\n", ". 1\n", "1 .\n", "- 1\n", "1 -\n",
        "1e 2\n", "1e+ 2\n", "1 2e\n", "1 2e+\n", "1 2E-x\n", "0x10 1\n", "1 0x10\n", "1 0x\n", "inf nan\n",
        "1 -nan(12)\n", "1 infinity\n", "1 infx\n", "1 2x\n", std::string("1\0 2\n", 5), std::string("1 \0002\n", 5),
        std::string("1\0,2\n", 5), std::string("\0" "1 2\n", 5), std::string("1,\0 2\n", 6),
        std::string("1 2,\0\n", 6), "1e-400 1e400\n", "4e-320 -4e-320\n", "1e5,1e-5\n",
        std::string(298, '1'), "0." + std::string(297, '0'), "1 " + std::string(297, '9'),
        std::string(150, ' ') + "1" + std::string(146, ' ') + "2",
    };
    for (const std::string& line : lines) expect_same_values(line);
}

// Every number form alone, after a blank and after a comma, and as the second value.
TEST(FastReaderLine, EveryNumberFormInEveryPlace)
{
    for (const char* n : numbers) {
        for (const char* sep : separators) {
            // The form comes first, then second after -1.25, then second with no newline at all,
            // and finally in both places before a third field and a CRLF.
            expect_same_values(std::string(n) + sep + "2.5\n");
            expect_same_values(std::string("-1.25") + sep + n + "\n");
            expect_same_values(std::string("1") + sep + n);
            expect_same_values(std::string(n) + sep + n + " 9\r\n");
        }
    }
}

TEST(FastReaderLine, GeneratedLinesGiveTheValuesOfSscanf)
{
    // A fixed seed makes a failing line reproducible from run to run.
    std::mt19937_64 rng(20240611);
    for (int k = 0; k < 400000; ++k) expect_same_values(random_line(rng));
}

namespace {

// A run state for each reader, reset between files.
struct TwoStates {
    // Each reader has its own state, so tables written by one reader can never satisfy the
    // comparison for the other.
    RunStatePtr fast = make_run_state();
    RunStatePtr plain = make_run_state();
};

void reset_samples(RunState& s)
{
    // Index n is compared as well, so n + 1 entries are cleared, capped at max_samples; for
    // example, n = 3 clears entries 0 through 3.
    const long used = s.rec.n < max_samples ? s.rec.n + 1 : max_samples;
    // Zero bytes make every entry +0.0, so both states start out identical bit for bit.
    for (double* table : {s.rec.xa, s.rec.amp, s.rec.amp_base}) std::memset(table, 0, sizeof(double) * static_cast<std::size_t>(used));
    s.rec.n = 0;
    // The scalars are zeroed too, so any value left in them comes from this read and not from the
    // previous file.
    s.rec.dt = s.rec.sr = s.rec.xone = s.rec.t_last = 0;
}

struct Outcome {
    std::string console;
    long position;  // where the stream was left
    bool error;
};

Outcome read_with(RunState& s, const std::string& content, bool fast)
{
    reset_samples(s);
    FILE* in = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), in);
    // Rewinding makes the reader start at byte 0 of what was just written.
    std::rewind(in);
    ConsoleCapture console;
    s.io.in = in;
    s.io.con = console.stream;
    // The reference reader runs when fast is false, because the last argument is !fast.
    read_time_history(s.io.in, s.io.con, s.rec, !fast);
    // The position and the error flag are taken before fclose, so ftell reports where the reader
    // left the stream.
    Outcome o{console.text(), std::ftell(in), std::ferror(in) != 0};
    std::fclose(in);
    // The file is closed, so the state's stream pointers are cleared and hold no closed FILE*.
    s.io.in = nullptr;
    s.io.con = nullptr;
    return o;
}

void expect_same_reading(TwoStates& states, const std::string& content, const std::string& what)
{
    const Outcome plain = read_with(*states.plain, content, false);
    const Outcome fast = read_with(*states.fast, content, true);
    const RunState& p = *states.plain;
    const RunState& f = *states.fast;
    EXPECT_EQ(fast.console, plain.console) << what;
    EXPECT_EQ(fast.position, plain.position) << what;
    EXPECT_EQ(fast.error, plain.error) << what;
    // This is an ASSERT, so a count mismatch stops here before the table loop, which sizes itself
    // from the reference count.
    ASSERT_EQ(f.rec.n, p.rec.n) << what;
    EXPECT_EQ(bits_of(f.rec.dt), bits_of(p.rec.dt)) << what;
    EXPECT_EQ(bits_of(f.rec.sr), bits_of(p.rec.sr)) << what;
    EXPECT_EQ(bits_of(f.rec.xone), bits_of(p.rec.xone)) << what;
    EXPECT_EQ(bits_of(f.rec.t_last), bits_of(p.rec.t_last)) << what;
    const long used = p.rec.n < max_samples ? p.rec.n + 1 : max_samples;
    long differ = 0;
    for (long i = 0; i < used; ++i) {
        if (bits_of(f.rec.xa[i]) != bits_of(p.rec.xa[i]) || bits_of(f.rec.amp[i]) != bits_of(p.rec.amp[i]) ||
            bits_of(f.rec.amp_base[i]) != bits_of(p.rec.amp_base[i])) {
            // Only the first five differing samples are reported; the total is checked after the
            // loop.
            if (++differ <= 5) ADD_FAILURE() << what << ": sample " << i << " differs";
        }
    }
    EXPECT_EQ(differ, 0) << what;
}

// A file of header lines, sample lines, blank lines, long lines cut in pieces and zero
// bytes, long enough to cross many read blocks.
std::string random_file(std::mt19937_64& rng, std::size_t min_size)
{
    std::string text;
    while (text.size() < min_size) {
        // Case 1 repeats one character up to 899 times, longer than a read line; case 3 puts 290
        // to 309 spaces before a sample, so the line gets cut; case 4 hides a zero byte inside a
        // sample line; the other 35 of 40 draws give random lines.
        switch (rng() % 40) {
        case 0: text += "time (s), accel (G)\r\n"; break;
        case 1: text += std::string(rng() % 900, "0123456789 .e-,"[rng() % 15]) + "\n"; break;
        case 2: text += std::string(rng() % 4, ' ') + (rng() % 2 ? "\r\n" : "\n"); break;
        case 3: text += std::string(290 + rng() % 20, ' ') + "1.5 2.5\n"; break;
        case 4: text += random_decimal(rng) + std::string(1, '\0') + " 7\n"; break;
        default: {
            std::string line = random_line(rng);
            // A generated line can be empty, or cut without its newline; adding one keeps it a
            // separate line of the file.
            if (line.empty() || line.back() != '\n') line += '\n';
            text += line;
        }
        }
    }
    return text;
}

}  // namespace

TEST(FastReaderFile, SmallFilesAsTheReferenceReader)
{
    TwoStates states;
    // Taking sizeof - 1 bytes keeps the embedded zeros but drops the literal's own terminator.
    static const char with_zero_bytes[] = "1 2\n\0\n3 4\nx\0y\n5 6\n";
    const std::string files[] = {
        "",
        "\n",
        "1 2",
        "1 2\n3 4",
        "1 2\n3 4\r",
        "title\n",
        std::string(5, '\0'),
        "0 1\n0.001 2\n0.002 3\n0.003 4\n",
        "time(sec)  accel(G)\n0 1.5\n0.001 -2.5\n0.002 3\n0.003 0.25\n",
        "Test record\r\n0 1\r\n0.5 2\r\n; calibrated\r\n1 3\r\n2 4\r\n",
        std::string(350, 'T') + "\n0 1\n1 2\n",
        std::string(299, ' ') + "x\n7 8\n9 10\n",
        "1.5" + std::string(296, ' ') + "  2.5\n3 4\n",
        std::string(1000, '7') + "\n1 2\n",
        "0.001 ,0.5\n1e400 2\n0x10 inf\n+1 +2\n",
        std::string(with_zero_bytes, sizeof with_zero_bytes - 1),
        "\xef\xbb\xbf" "0 1\n1 2\n",
    };
    for (const std::string& file : files) expect_same_reading(states, file, "file [" + file + "]");
}

TEST(FastReaderFile, GeneratedFilesAsTheReferenceReader)
{
    TwoStates states;
    std::mt19937_64 rng(7);
    for (int k = 0; k < 12; ++k) {
        // Six files of at least 5000 bytes, then six of at least 300000, so the larger ones cross
        // many read blocks.
        const std::string file = random_file(rng, k < 6 ? 5000 : 300000);
        expect_same_reading(states, file, "generated file " + std::to_string(k));
    }
}

// Lines that end exactly at a read block's edge, or cross it, in every position.
TEST(FastReaderFile, LinesAcrossBlockEdges)
{
    TwoStates states;
    // Each sample line is 18 bytes, and the shift moves in steps of 7 from 0 to 315, so line ends
    // fall at many different offsets relative to the block edges.
    for (std::size_t shift = 0; shift < 320; shift += 7) {
        std::string file = "t a\n" + std::string(shift, ' ') + "\n";
        while (file.size() < 3 * 65536) file += "0.001953125 -12.5\n";
        // The file ends with a 600-digit line, longer than a read line, and then one last sample
        // line.
        file += std::string(600, '5') + "\n1 2\n";
        expect_same_reading(states, file, "shift " + std::to_string(shift));
    }
}

// At the 1,000,000-sample limit the rest of the file is not read, and the stream is left
// after the last sample line in both readers.
TEST(FastReaderFile, MillionSampleLimit)
{
    TwoStates states;
    std::string text = "time amplitude\n";
    // Each line is at most 12 bytes (e.g. "1000049.5 6\n"), so 20 per line avoids any regrowth.
    text.reserve(20 * 1000100);
    char line[40];
    for (long k = 0; k < 1000050; ++k) {
        std::snprintf(line, sizeof line, "%ld.5 %ld\n", k, k % 7);
        text += line;
    }
    expect_same_reading(states, text, "over the limit");
    EXPECT_EQ(states.fast->rec.n, 1000000);
    // Line k holds the time k.5, and the header is not counted, so the 1,000,000th sample is k =
    // 999999, giving a time of 999999.5.
    EXPECT_EQ(states.fast->rec.t_last, 999999.5);
}

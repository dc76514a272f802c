// Header detection, sample reading and the record checks, on in-memory input files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "input/reader.h"
#include "tools/record_file.h"
#include "run/state.h"
#include "state_helpers.h"

namespace {

struct Read {
    RunStatePtr s;
    std::string console;
};

// Runs header detection and sample reading on a file holding `content`.
Read read_record(const std::string& content)
{
    Read r{make_run_state(), {}};
    FILE* in = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), in);
    std::rewind(in);
    ConsoleCapture console;
    r.s->io.in = in;
    r.s->io.con = console.stream;
    count_header_lines(r.s->io.in, r.s->io.con, r.s->rec);
    read_samples(r.s->io.in, r.s->io.con, r.s->rec);
    std::fclose(in);
    r.console = console.text();
    r.s->io.in = nullptr;
    r.s->io.con = nullptr;
    return r;
}

std::string header_report(long count) { return "\n " + std::to_string(count) + " header lines detected \n\n"; }

}  // namespace

TEST(HeaderLine, LinesJudgedByTheirCharacters)
{
    const struct {
        const char* line;
        bool header;
    } cases[] = {
        {"0.001 0.5\n", false},
        {"-0.02, -1.5e-3\r\n", false},
        {"1.0e-03, 2.5E+01\n", false},
        {"1.0E-03 2.5E+01\n", false},
        {"1e+5 2e+5 3e5\n", false},       // one e+ excuses every small e of the line
        {"1E-5 2E3\n", false},            // one E- excuses every capital E
        {"1.0e3 2.5\n", true},            // a small e without a sign counts
        {"1.0D+00 2.0\n", true},
        {"1.0E3 2.0e+01\n", true},        // the small e's sign does not excuse the capital E
        {"1.0e3 2.0E+01\n", true},        // nor the other way round
        {"E+\n", false},
        {"e-\n", false},
        {"E\n", true},
        {"e\n", true},
        {"time(sec)  accel(G)\n", true},
        {"---------------\n", false},
        {"12:30:45\n", false},
        {"()[]{}:\"'_~\\|+-.,\t \r\n", false},
        {"\xc3\xa9\xb5\xff\x80\n", false},  // bytes above 127
        {"\n", false},
        {"\r\n", false},
        {"", false},
        {"0.5 0.25 ; comment\n", true},
        {"# x y\n", true},
        {"0.1 0.2 <- peak\n", true},
        {"a\n", true},
        {"Z\n", true},
        {"1/2\n", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_header_line(c.line), c.header) << "line [" << c.line << "]";
}

// Exactly 66 single bytes mark a header line: the letters and ! @ # $ % ^ & * / > < ? = ;
TEST(HeaderLine, TheSixtySixHeaderCharacters)
{
    const std::string marks = "!@#$%^&*/><?=;";
    int count = 0;
    for (int c = 1; c < 256; ++c) {
        const char line[] = {static_cast<char>(c), '\n', '\0'};
        const bool expected = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || marks.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(is_header_line(line), expected) << "byte " << c;
        if (is_header_line(line)) ++count;
    }
    EXPECT_EQ(count, 66);
}

TEST(BlankLine, OnlyBlanksTabsAndALineEnding)
{
    const struct {
        const char* line;
        bool blank;
    } cases[] = {
        {"\n", true}, {"\r\n", true}, {"  \t \n", true}, {" \t\r\n", true}, {"   ", true}, {"", true},
        {"0\n", false}, {" .\n", false}, {" ,\n", false}, {"-\n", false}, {"\v\n", false}, {"\f\n", false},
        {" \r \n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_blank_line(c.line), c.blank) << "line [" << c.line << "]";
}

TEST(Reader, TitleLineIsEchoedAndSamplesFollowIt)
{
    const Read r = read_record("time(sec)  accel(G)\n0 1.5\n0.001 -2.5\n0.002 3\n0.003 0.25\n");
    EXPECT_EQ(r.console, header_report(1) + " time(sec)  accel(G)\n " +
                             "\n R2 xone =        0  xa[0]=       0 \n\n delta t = 0.001000 \n n = 4 \n");
    EXPECT_EQ(r.s->rec.n, 4);
    EXPECT_EQ(r.s->rec.amp[0], 1.5);
    EXPECT_EQ(r.s->rec.amp[1], -2.5);
    EXPECT_EQ(r.s->rec.xa[3], 0.003);
    EXPECT_EQ(r.s->rec.amp_base[3], 0.25);
    EXPECT_EQ(r.s->rec.t_last, 0.003);
    EXPECT_EQ(r.s->rec.xone, 0.0);
    EXPECT_EQ(r.s->rec.dt, (0.003 - 0.0) / 3.0);
    EXPECT_EQ(r.s->rec.sr, 1 / r.s->rec.dt);
    EXPECT_NEAR(r.s->rec.sr, 1000.0, 1e-9);
}

// The header is every line up to the last one holding a header character, whatever
// the lines above it hold; the echo keeps each line's own ending, CR included.
TEST(Reader, HeaderEndsAtTheLastMarkedLine)
{
    const std::string text = "Test record\r\n0 1\r\n0.5 2\r\n; calibrated\r\n1 3\r\n2 4\r\n";
    const Read r = read_record(text);
    EXPECT_EQ(r.console.substr(0, r.console.find("\n R2")),
              header_report(4) + " Test record\r\n  0 1\r\n  0.5 2\r\n  ; calibrated\r\n ");
    EXPECT_EQ(r.s->rec.n, 2);
    EXPECT_EQ(r.s->rec.xa[0], 1.0);
    EXPECT_EQ(r.s->rec.amp[1], 4.0);
    EXPECT_EQ(r.s->rec.dt, 1.0);
}

TEST(Reader, NoHeaderEchoesNothing)
{
    const Read r = read_record("-0.5 1\n0 2\n0.5 3\n");
    EXPECT_EQ(r.console.substr(0, r.console.find("\n R2")), header_report(0));
    EXPECT_EQ(r.s->rec.n, 3);
    EXPECT_EQ(r.s->rec.xone, -0.5);
    EXPECT_EQ(r.console.substr(r.console.find("\n R2")),
              "\n R2 xone =     -0.5  xa[0]=    -0.5 \n\n delta t = 0.500000 \n n = 3 \n");
}

// A 350-letter title is read as a line of 299 bytes and one of 52: two header lines.
TEST(Reader, LongTitleCountsAsTwoHeaderLines)
{
    const std::string title(350, 'T');
    const Read r = read_record(title + "\n0 1\n1 2\n");
    EXPECT_EQ(r.console.substr(0, r.console.find("\n R2")),
              header_report(2) + " " + title.substr(0, 299) + "  " + title.substr(299) + "\n ");
    EXPECT_EQ(r.s->rec.n, 2);
    EXPECT_EQ(r.s->rec.amp[0], 1.0);
}

// Where the cut falls: a line is one read while it holds at most 299 bytes with its
// line feed. The line feed left over by a cut is a blank line and gives no sample.
TEST(Reader, LongLineBoundaries)
{
    const struct {
        std::size_t letters;
        long headers;
    } cases[] = {{298, 1}, {299, 1}, {300, 2}, {598, 2}, {599, 3}};
    for (const auto& c : cases) {
        const std::string title(c.letters, 'h');
        const Read r = read_record(title + "\n0 1\n1 2\n");
        EXPECT_EQ(r.console.substr(0, r.console.find("\n R2")).find(header_report(c.headers)), 0u) << c.letters;
        EXPECT_EQ(r.s->rec.n, 2) << c.letters;
        EXPECT_EQ(r.s->rec.xa[0], 0.0) << c.letters;
        EXPECT_EQ(r.s->rec.dt, 1.0) << c.letters;
    }
    // a sample line of 299 characters and its line feed: one sample, the line feed skipped
    const std::string line = "0.5" + std::string(292, ' ') + "0.25";
    ASSERT_EQ(line.size(), 299u);
    const Read r = read_record("0 1\n" + line + "\n1 2\n");
    EXPECT_EQ(r.s->rec.n, 3);
    EXPECT_EQ(r.s->rec.xa[1], 0.5);
    EXPECT_EQ(r.s->rec.amp[1], 0.25);
    EXPECT_EQ(r.s->rec.xa[2], 1.0);
}

// Both passes cut a long line the same way: a letter after byte 299 marks the second
// piece, and the echo stops exactly after it.
TEST(Reader, LongLineIsCutTheSameWayInBothPasses)
{
    const std::string first = "0.5" + std::string(296, ' ');  // 299 bytes, no header character
    const Read r = read_record(first + "x\n7 8\n9 10\n");
    EXPECT_EQ(r.console.substr(0, r.console.find("\n R2")), header_report(2) + " " + first + "  x\n ");
    EXPECT_EQ(r.s->rec.n, 2);
    EXPECT_EQ(r.s->rec.xa[0], 7.0);
    EXPECT_EQ(r.s->rec.amp[1], 10.0);
}

// A sample line over 299 bytes gives two samples; the second piece holds only one number.
TEST(Reader, LongSampleLineGivesTwoSamples)
{
    const std::string line = "1.5" + std::string(296, ' ') + "  2.5\n";
    const Read r = read_record("1 0.25\n" + line + "3 4\n");
    EXPECT_EQ(r.s->rec.n, 4);
    EXPECT_EQ(r.s->rec.xa[1], 1.5);
    EXPECT_EQ(r.s->rec.amp[1], 0.0);
    EXPECT_EQ(r.s->rec.xa[2], 2.5);
    EXPECT_EQ(r.s->rec.amp[2], 0.0);
    EXPECT_EQ(r.s->rec.xa[3], 3.0);
}

// One record holding every form, one sample per line: each line is parsed on its own.
TEST(Reader, SampleLineForms)
{
    const struct {
        const char* line;
        double time, amp;
    } cases[] = {
        {"0.001,0.5\n", 0.001, 0.5},
        {"0.001, 0.5\n", 0.001, 0.5},
        {"0.001,\t 0.5\n", 0.001, 0.5},
        {"0.001\t0.5\n", 0.001, 0.5},
        {"  \t0.001   0.5\n", 0.001, 0.5},
        {"0.001 0.5 99 -- ::\n", 0.001, 0.5},
        {"0.001 0.5\r\n", 0.001, 0.5},
        {"0.001,0.5\r\n", 0.001, 0.5},
        {"1.0e-03, 2.5E+01\n", 0.001, 25.0},
        {"+1E-3 -.5\n", 0.001, -0.5},
        {"0.001 ,0.5\n", 0.001, 0.0},     // blank before the comma: amplitude 0
        {"0.001\t,0.5\n", 0.001, 0.0},
        {"0.001 0.5 ,\n", 0.001, 0.0},    // a comma anywhere selects the comma form
        {"0.001\n", 0.001, 0.0},          // one number: the amplitude keeps its zero
        {"--\n", 0.0, 0.0},               // no number: still a sample
        {",\n", 0.0, 0.0},
        {"0.002 0.75", 0.002, 0.75},      // last line without a line ending
    };
    std::string text;
    for (const auto& c : cases) text += c.line;
    const Read r = read_record(text);
    const long count = static_cast<long>(sizeof cases / sizeof cases[0]);
    ASSERT_EQ(r.s->rec.n, count);
    for (long k = 0; k < count; ++k) {
        EXPECT_EQ(r.s->rec.xa[k], cases[k].time) << "line [" << cases[k].line << "]";
        EXPECT_EQ(r.s->rec.amp[k], cases[k].amp) << "line [" << cases[k].line << "]";
        EXPECT_EQ(r.s->rec.amp_base[k], cases[k].amp) << "line [" << cases[k].line << "]";
    }
    EXPECT_EQ(r.s->rec.t_last, 0.002);
}

// A line yielding fewer than two numbers counts as a sample in the middle of a record.
TEST(Reader, ShortLinesStillCountAsSamples)
{
    const Read r = read_record("0 1\n0.001\n:\n0.003 4\n");
    EXPECT_EQ(r.s->rec.n, 4);
    EXPECT_EQ(r.s->rec.xa[1], 0.001);
    EXPECT_EQ(r.s->rec.amp[1], 0.0);
    EXPECT_EQ(r.s->rec.xa[2], 0.0);
    EXPECT_EQ(r.s->rec.amp[2], 0.0);
    EXPECT_EQ(r.s->rec.t_last, 0.003);
    EXPECT_EQ(r.s->rec.dt, 0.003 / 3.0);
}

// Blank lines after the header give no sample, wherever they are: a blank last line
// does not pull the last time back to 0.
TEST(Reader, BlankLinesAfterTheHeaderAreSkipped)
{
    const std::string plain = "t a\n0 1\n0.001 2\n0.002 3\n0.003 4\n";
    const std::string with_blanks = "t a\n\n0 1\n  \t\r\n0.001 2\n\n0.002 3\n0.003 4\n\n \t \n\r\n" +
                                    std::string(400, ' ') + "\n   ";
    const Read a = read_record(plain);
    const Read b = read_record(with_blanks);
    EXPECT_EQ(b.s->rec.n, 4);
    EXPECT_EQ(b.s->rec.t_last, 0.003);
    EXPECT_EQ(b.s->rec.dt, a.s->rec.dt);
    EXPECT_EQ(b.console, a.console);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(b.s->rec.xa[k], a.s->rec.xa[k]);
        EXPECT_EQ(b.s->rec.amp[k], a.s->rec.amp[k]);
    }
}

// Blank lines inside the header are header lines like any other and are echoed.
TEST(Reader, BlankLineInsideTheHeaderIsEchoed)
{
    const Read r = read_record("title\n\nunits\n0 1\n1 2\n");
    EXPECT_EQ(r.console.substr(0, r.console.find("\n R2")), header_report(3) + " title\n  \n  units\n ");
    EXPECT_EQ(r.s->rec.n, 2);
}

TEST(Reader, AtMostAMillionSamples)
{
    std::string text = "time amplitude\n";
    text.reserve(16 * 1000001);
    char line[40];
    for (long k = 0; k <= 1000000; ++k) {
        std::snprintf(line, sizeof line, "%ld %ld\n", k, k % 7);
        text += line;
    }
    const Read r = read_record(text);
    EXPECT_EQ(r.s->rec.n, 1000000);
    EXPECT_EQ(r.s->rec.t_last, 999999.0);
    EXPECT_EQ(r.s->rec.xa[999999], 999999.0);
    EXPECT_EQ(r.s->rec.amp[999999], 999999 % 7);
    EXPECT_EQ(r.s->rec.dt, 1.0);
    EXPECT_NE(r.console.find("\n delta t = 1.000000 \n n = 1000000 \n"), std::string::npos);
}

// Records that later stages cannot use are refused with one line saying why.
TEST(RecordCheck, UnusableRecordsAreRefused)
{
    const struct {
        long n;
        double dt;
        const char* what;
    } cases[] = {
        {0, NAN, "samples"},
        {1, NAN, "samples"},
        {6, 0.001, "holds 6 samples"},
        {7, 0.0, "sample interval"},
        {7, -0.001, "sample interval"},
        {100, NAN, "sample interval"},
        {100, INFINITY, "sample interval"},
        {100, -INFINITY, "sample interval"},
    };
    for (const auto& c : cases) {
        auto s = make_run_state();
        s->rec.n = c.n;
        s->rec.dt = c.dt;
        EXPECT_FALSE(check_record(s->rec, s->io.in_name, s->why)) << "n " << c.n << ", dt " << c.dt;
        EXPECT_EQ(s->why.kind, refusal_line);
        EXPECT_NE(std::string(s->why.line).find(c.what), std::string::npos) << s->why.line;
        EXPECT_EQ(std::string(s->why.line).find('\n'), std::string::npos) << s->why.line;
    }
}

TEST(RecordCheck, SevenSamplesWithAPositiveIntervalPass)
{
    auto s = make_run_state();
    s->rec.n = 7;
    s->rec.dt = 1e-6;
    EXPECT_TRUE(check_record(s->rec, s->io.in_name, s->why));
    s->rec.n = 1000000;
    s->rec.dt = 1.0;
    EXPECT_TRUE(check_record(s->rec, s->io.in_name, s->why));
    EXPECT_EQ(s->why.kind, refusal_none);
}

// A UTF-8 byte-order mark is skipped only when it stands whole at the start of the file;
// any other start is read from its first byte, also a mark that is cut short.
TEST(ByteOrderMark, SkippedOnlyWholeAtTheStart)
{
    const struct {
        std::string content;
        long next;  // where reading goes on
    } cases[] = {
        {"\xEF\xBB\xBF" "0.001 0.5\n", 3},
        {"\xEF\xBB\xBF", 3},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "1 2\n", 3},  // a second mark is data
        {"\xEF\xBB" "0.001 0.5\n", 0},
        {"\xEF\xBB", 0},
        {"\xBB\xBF" "1\n", 0},
        {"0.001 0.5\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        FILE* in = std::tmpfile();
        std::fwrite(c.content.data(), 1, c.content.size(), in);
        std::rewind(in);
        skip_utf8_bom(in);
        EXPECT_EQ(std::ftell(in), c.next) << c.content;
        EXPECT_FALSE(std::feof(in)) << c.content;
        std::fclose(in);
    }
    // Both passes skip it: the header count and echo, then the samples.
    const Read r = read_record("\xEF\xBB\xBF" "time accel\n0 1\n1 2\n2 3\n");
    EXPECT_EQ(r.console.substr(0, header_report(1).size() + 13), header_report(1) + " time accel\n ");
    EXPECT_EQ(r.s->rec.n, 3);
    EXPECT_EQ(r.s->rec.xa[0], 0.0);
    EXPECT_EQ(r.s->rec.amp[0], 1.0);
}

namespace {

// An input stream that fails as a bad disk does: every read that reaches the byte at
// `fail_at` from the `fail_from_visit`-th time on fails with EIO (a read before it
// stops short of it, so that the reading gets part way first). 0 never fails.
struct FailingFile {
    std::string content;
    long fail_at;
    int fail_from_visit;
    long pos;
    int visits;
};

ssize_t failing_read(void* cookie, char* buf, size_t size)
{
    FailingFile& f = *static_cast<FailingFile*>(cookie);
    const long end = static_cast<long>(f.content.size());
    long count = std::min(static_cast<long>(size), end - f.pos);
    if (f.fail_from_visit > 0) {
        if (f.pos == f.fail_at && count > 0 && ++f.visits >= f.fail_from_visit) {
            errno = EIO;
            return -1;
        }
        if (f.pos < f.fail_at && f.pos + count > f.fail_at) count = f.fail_at - f.pos;
    }
    if (count <= 0) return 0;
    std::memcpy(buf, f.content.data() + f.pos, static_cast<std::size_t>(count));
    f.pos += count;
    return count;
}

int failing_seek(void* cookie, off64_t* offset, int whence)
{
    FailingFile& f = *static_cast<FailingFile*>(cookie);
    const long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.pos : static_cast<long>(f.content.size());
    const long to = base + static_cast<long>(*offset);
    if (to < 0) return -1;
    f.pos = to;
    *offset = to;
    return 0;
}

FILE* open_failing(FailingFile& f)
{
    cookie_io_functions_t io = {};
    io.read = failing_read;
    io.seek = failing_seek;
    return fopencookie(&f, "rb", io);
}

// `title_lines` header lines followed by `samples` sample lines from -0.1 s.
std::string long_record(int title_lines, int samples)
{
    std::string text;
    for (int k = 0; k < title_lines; ++k) text += "A title line, long enough that many of them fill a block of the file\n";
    char line[64];
    for (int k = 0; k < samples; ++k) {
        std::snprintf(line, sizeof line, "%.4f %d\n", -0.1 + k * 0.0001, k % 9);
        text += line;
    }
    return text;
}

}  // namespace

// A read that fails part way (a bad disk, a device gone) ends the reading there and the
// record check refuses the record with one line naming the file and the reason, in
// either reader and in each of its passes: the header count, the header echo, the
// samples; nothing is printed after the failure. Without the failure the same stream
// reads the whole record.
TEST(ReadError, FailedReadStopsTheRunWithTheReason)
{
    const struct {
        const char* where;
        std::string content;
        long fail_at;
        int fail_from_visit;
        std::string printed;  // the console before the error
        bool then_error;      // the error follows it directly (else some of the echo comes between)
    } cases[] = {
        {"first byte", long_record(1, 2000), 0, 1, "", true},
        {"header count", long_record(1, 2000), 15000, 1, "", true},
        {"header echo", long_record(400, 200), 15000, 2, header_report(400) + " A title line", false},
        {"samples", long_record(1, 2000), 15000, 2,
         header_report(1) + " A title line, long enough that many of them fill a block of the file\n ", true},
    };
    const std::string error = "\n Error: the input file in.txt could not be read to its end (Input/output error); nothing was "
                              "written. Check the file and the disk or device it is on. \n";
    for (const bool plain : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(plain ? "reference reader, " : "program's reader, ") + c.where);
            {
                FailingFile whole = {c.content, c.fail_at, 0, 0, 0};
                RunState& s = fresh_state();
                ConsoleCapture console;
                s.io.con = console.stream;
                s.io.in = open_failing(whole);
                ASSERT_NE(s.io.in, nullptr);
                read_time_history(s.io.in, s.io.con, s.rec, plain);
                std::fclose(s.io.in);
                EXPECT_EQ(s.rec.read_error, 0);
                EXPECT_EQ(s.rec.n, c.where == std::string("header echo") ? 200 : 2000);
            }
            FailingFile failing = {c.content, c.fail_at, c.fail_from_visit, 0, 0};
            RunState& s = fresh_state();
            ConsoleCapture console;
            s.io.con = console.stream;
            std::strcpy(s.io.in_name, "in.txt");
            s.io.in = open_failing(failing);
            read_time_history(s.io.in, s.io.con, s.rec, plain);
            std::fclose(s.io.in);
            s.io.in = nullptr;
            EXPECT_FALSE(check_record(s.rec, s.io.in_name, s.why));
            const std::string printed = console.text();
            if (c.then_error)
                EXPECT_EQ(printed, c.printed);
            else
                EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << printed;
            EXPECT_EQ("\n Error: " + std::string(s.why.line) + " \n", error);
        }
    }
}

// The companion tools read through the same reader, with its report off the terminal:
// a failed read is theirs to report, with the reason.
TEST(ReadError, ToolsNameTheFileAndTheReason)
{
    for (const int visit : {1, 2}) {
        FailingFile failing = {long_record(1, 2000), 15000, visit, 0, 0};
        RunState& s = fresh_state();
        s.io.in = open_failing(failing);
        EXPECT_FALSE(read_record_file(s.io.in, s.rec, "in.txt", false, s.why)) << "failing from visit " << visit;
        std::fclose(s.io.in);
        s.io.in = nullptr;
        EXPECT_STREQ(s.why.line, "cannot read in.txt: Input/output error") << "failing from visit " << visit;
    }
}

// Feeds the same file to the block reader and to the reference one (fgets and
// sscanf) and requires the same console text, tables (bit for bit) and stream position;
// the values read also go through the number formatter, which must give printf's bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "input/reader.h"
#include "results/format.h"

namespace {

struct Reading {
    std::string console;
    long position;
};

Reading read_one(RunState& s, const std::vector<char>& bytes, std::size_t size, bool fast)
{
    char* text = nullptr;
    std::size_t text_size = 0;
    FILE* console = open_memstream(&text, &text_size);
    if (!console) fuzz_fail("open_memstream");
    s.in = fmemopen(const_cast<char*>(bytes.data()), size == 0 ? 1 : size, "rb");
    if (!s.in) fuzz_fail("fmemopen");
    if (size == 0) std::fgetc(s.in);  // an empty file: nothing to read
    s.con = console;
    read_time_history(s.io.in, s.io.con, s.rec, !fast);
    Reading r{std::string(), std::ftell(s.in)};
    std::fclose(s.in);
    s.in = nullptr;
    std::fclose(console);
    r.console.assign(text, text_size);
    std::free(text);
    return r;
}

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void check_format(double v)
{
    char ours[number_room];
    char theirs[number_room];
    std::size_t n = format_e(ours, v, 14, 7);
    int m = std::snprintf(theirs, sizeof theirs, "%14.7e", v);
    if (std::string(ours, n) != std::string(theirs, static_cast<std::size_t>(m))) fuzz_fail("%14.7e differs from printf");
    n = format_g(ours, v, 8, 4);
    m = std::snprintf(theirs, sizeof theirs, "%8.4g", v);
    if (std::string(ours, n) != std::string(theirs, static_cast<std::size_t>(m))) fuzz_fail("%8.4g differs from printf");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static RunState* plain_state = make_run_state(1).release();
    RunState& fast = fuzz_state();
    RunState& plain = *plain_state;
    FILE* fast_console = fast.con;
    fuzz_reset(fast);
    fuzz_reset(plain);
    std::vector<char> bytes(data, data + size);
    bytes.push_back('\0');  // fmemopen does not take an empty buffer; the terminator is not read

    const Reading a = read_one(fast, bytes, size, true);
    const Reading b = read_one(plain, bytes, size, false);
    fast.con = fast_console;
    if (a.console != b.console) fuzz_fail("console text differs");
    if (a.position != b.position) fuzz_fail("stream left at another position");
    if (fast.n != plain.n) fuzz_fail("sample count differs");
    if (!same_bits(fast.dt, plain.dt) || !same_bits(fast.sr, plain.sr) || !same_bits(fast.xone, plain.xone) ||
        !same_bits(fast.t_last, plain.t_last))
        fuzz_fail("dt, sr, xone or t_last differs");
    const long used = plain.n < max_samples ? plain.n + 1 : max_samples;
    for (long i = 0; i < used; ++i) {
        if (!same_bits(fast.xa[i], plain.xa[i]) || !same_bits(fast.amp[i], plain.amp[i]) ||
            !same_bits(fast.amp_base[i], plain.amp_base[i]))
            fuzz_fail("a sample differs");
        if (i < 64) {
            check_format(fast.xa[i]);
            check_format(fast.amp[i]);
        }
    }
    fuzz_reset(fast);
    fuzz_reset(plain);
    return 0;
}

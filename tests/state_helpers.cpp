/*
 * Test helpers that work on one shared run state. They reset the state and expose its first trial,
 * and they capture console text in a memory stream. They predict and steer the run's linear
 * congruential random stream, build synthetic records, and run a stage that is expected to refuse.
 * The draw helpers repeat the stream's step with the same multiplier and increment, and
 * set_draw_after walks the stream backwards with the multiplier's inverse modulo 2^32, so tests
 * can pick a draw without running the search.
 */
#include "state_helpers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include <gtest/gtest.h>

#include "run/engine.h"
#include "run/random.h"
#include "run/report.h"
#include "search/curve.h"

RunState& fresh_state()
{
    // Made once per process by a function-local static; every later call reuses the same
    // allocation.
    static RunStatePtr kept = make_run_state(1);
    static_assert(std::is_trivially_copyable<RunState>::value, "the reset clears the record bytewise");
    RunState& s = *kept;
    // The reset runs on every call, so each test starts from cleared tables even though the memory
    // is shared.
    reset_run_state(s);
    return s;
}

Trial& trial_of(RunState& s)
{
    // One curve table for the whole process, sized max_samples, assigned to slot 0 again on every
    // call so that a reset of the state in between does not leave the trial without it.
    static std::vector<double> curve(max_samples);
    Trial& t = *s.work.slots[0];
    t.curve = curve.data();
    return t;
}

const Trial& trial_of(const RunState& s)
{
    // Unlike the non-const overload, this one does not attach the curve table.
    return *s.work.slots[0];
}

void compute_levels_after_draw(RunState& s)
{
    Trial& t = trial_of(s);
    // Draws take 15 bits (0..32767), so dividing by 32767 maps them onto 0..1: a draw of 32767
    // gives exactly 1.0.
    t.last_draw = next_random(s.search) / 32767.0;
    compute_levels(s.rec, t, best_engine());
}

ConsoleCapture::ConsoleCapture()
{
    // open_memstream updates buf and size only when the stream is flushed or closed, which is why
    // text() flushes before reading them.
    stream = open_memstream(&buf, &size);
}

ConsoleCapture::~ConsoleCapture()
{
    // Closed before the free, because closing can still move or grow buf.
    std::fclose(stream);
    std::free(buf);
}

std::string ConsoleCapture::text()
{
    std::fflush(stream);
    // size excludes the terminating null byte that the memory stream keeps after the text.
    return std::string(buf, size);
}

// The random stream steps state -> state * mul + add (mod 2^32) and draws bits 16..30.
static constexpr uint32_t rand_mul = 214013u;
static constexpr uint32_t rand_add = 2531011u;

std::vector<int> peek_draws(const RunState& s, int count)
{
    std::vector<int> draws;
    uint32_t state = s.search.rand_state;
    for (int k = 0; k < count; ++k) {
        // Worked from state 0: the step gives 2531011, and 2531011 >> 16 is 38, so the first draw
        // is 38.
        state = state * rand_mul + rand_add;
        draws.push_back(static_cast<int>((state >> 16) & 0x7FFFu));
    }
    return draws;
}

uint32_t state_after(const RunState& s, int count)
{
    uint32_t state = s.search.rand_state;
    // Same steps as peek_draws without collecting the draws, so a test can compare the stream's
    // position after a stage.
    for (int k = 0; k < count; ++k) state = state * rand_mul + rand_add;
    return state;
}

static uint32_t inverse_of_mul()
{
    // Newton's iteration for the inverse of an odd number modulo 2^32.
    uint32_t inv = rand_mul;
    // Any odd number is its own inverse modulo 8, so the start is right in 3 low bits; each
    // iteration doubles that (3, 6, 12, 24, 48), and five reach all 32.
    for (int k = 0; k < 5; ++k) inv = inv * (2u - rand_mul * inv);
    return inv;
}

void set_draw_after(RunState& s, int before, int value)
{
    const uint32_t inv = inverse_of_mul();
    // A value of 0..32767 shifted by 16 fills exactly the bits 16..30 the draw reads; the other
    // bits are simply chosen as zero.
    uint32_t state = static_cast<uint32_t>(value) << 16;  // the state right after that draw
    // before + 1 inverse steps: one undoes the step that produces the wanted draw, and each
    // further one undoes a draw taken before it.
    for (int k = 0; k <= before; ++k) state = (state - rand_add) * inv;
    s.search.rand_state = state;
}

void set_next_draw(RunState& s, int value)
{
    set_draw_after(s, 0, value);
}

static void fill_record(RunState& s, long n, double (*fn)(double))
{
    // xa must already hold the first n times; only amp, amp_base and the derived fields are
    // written here.
    s.rec.n = n;
    for (long i = 0; i < n; ++i) {
        s.rec.amp[i] = fn ? fn(s.rec.xa[i]) : 0.0;
        // amp_base keeps a copy of the starting amplitudes alongside amp.
        s.rec.amp_base[i] = s.rec.amp[i];
    }
    s.rec.xone = s.rec.xa[0];
    s.rec.t_last = s.rec.xa[n - 1];
    // dt is the mean interval over the whole span; for xa of 0, 0.001, ..., 0.004 with n = 5 it is
    // 0.001 and sr is 1000.
    s.rec.dt = (s.rec.t_last - s.rec.xa[0]) / static_cast<double>(n - 1);
    s.rec.sr = 1 / s.rec.dt;
}

void make_record(RunState& s, double xone, double dt, long n, double (*fn)(double))
{
    for (long i = 0; i < n; ++i) s.rec.xa[i] = xone + static_cast<double>(i) * dt;
    fill_record(s, n, fn);
}

void make_record_decimal(RunState& s, long start_units, double scale, long n, double (*fn)(double))
{
    // Each time comes from an integer divided once by scale, not from repeated additions, so no
    // rounding accumulates; start_units -20 with scale 1000 gives -0.02.
    for (long i = 0; i < n; ++i) s.rec.xa[i] = static_cast<double>(start_units + i) / scale;
    fill_record(s, n, fn);
}

std::string literal_regex(const std::string& text)
{
    std::string re;
    for (char c : text) {
        // Each extended-regex metacharacter gets a backslash in front, so "a.b" becomes "a\.b".
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    return re;
}

std::string refused_console(RunState& s, const std::function<bool()>& stage)
{
    ConsoleCapture console;
    FILE* const was = s.io.con;
    s.io.con = console.stream;
    // Any earlier refusal is cleared so that only what this stage records gets printed.
    s.why = Refusal{};
    const bool went_on = stage();
    EXPECT_FALSE(went_on) << "the stage did not refuse";
    // The refusal's lines go to the same captured stream right after the stage's own output.
    if (!went_on) print_refusal(console.stream, s);
    // The earlier console is put back before returning; the capture's destructor then closes the
    // memory stream after its text has been copied.
    s.io.con = was;
    return console.text();
}

std::string engine_test_name(const ::testing::TestParamInfo<int>& info)
{
    std::string name;
    for (const char* c = engine_name(info.param); *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

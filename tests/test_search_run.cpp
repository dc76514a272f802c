// The search on a record held in memory (as a caller without files runs it) gives the
// program's numbers: the example's three result files, byte for byte, and its console
// from the date line on; a caller may stop it between two trials.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "input/reader.h"
#include "program_runner.h"
#include "results/results.h"
#include "run/engine.h"
#include "run/search_run.h"
#include "run/state.h"
#include "state_helpers.h"

namespace {

// The example's samples, as the program's reader reads them.
std::vector<std::vector<double>> example_samples()
{
    // The reader fills the record of a fresh state from shock.txt; its report goes to a capture
    // that is dropped, so only the first n values of xa and amp leave, as two vectors: times, then
    // amplitudes.
    RunState& s = fresh_state();
    s.io.in = std::fopen(example_path("shock.txt").c_str(), "rb");
    ConsoleCapture quiet;
    read_time_history(s.io.in, quiet.stream, s.rec, false);
    std::fclose(s.io.in);
    // The pointer is cleared after closing, so the state keeps no handle to a closed file.
    s.io.in = nullptr;
    return {std::vector<double>(s.rec.xa, s.rec.xa + s.rec.n), std::vector<double>(s.rec.amp, s.rec.amp + s.rec.n)};
}

// Runs a writer on a capture stream and returns its text, so a result file can be compared with
// the program's file as one string.
std::string text_of(const std::function<void(FILE*)>& write)
{
    ConsoleCapture out;
    write(out.stream);
    return out.text();
}

}  // namespace

TEST(SearchRun, GivesTheProgramsFilesOnEveryEngine)
{
    const TempFolder folder;
    const std::string dir = make_example_layout(folder.path);
    // The program runs in a copy of the example folder with the example's answers, and writes the
    // three result files the search must match byte for byte.
    const ProgramRun program = run_program_in(dir, read_file(example_path("answers.txt")));
    ASSERT_EQ(program.status, 0) << program.output;
    const std::vector<std::vector<double>> samples = example_samples();
    // The example's answers: 400 trials, 1 pass, 7, 40 points, 6 dB/octave, 100 Hz, 85.
    const SearchAnswers answers = {400, 1, 7, 40, 6, 100, 85};
    // Every engine this build supports must give the same bytes; the others are skipped, not
    // failed.
    for (int engine = 0; engine < engine_count; ++engine) {
        if (!engine_supported(engine)) continue;
        SCOPED_TRACE(engine_name(engine));
        RunStatePtr state = make_run_state(3, engine);
        RunState& s = *state;
        ConsoleCapture console;
        s.io.con = console.stream;
        // The record comes from the samples in memory, not from a file, then passes the same check
        // under the name shock.txt.
        ASSERT_TRUE(record_from_samples(samples[0].data(), samples[1].data(), static_cast<long>(samples[0].size()),
                                        s.io.con, s.rec, s.why));
        ASSERT_TRUE(check_record(s.rec, "shock.txt", s.why));
        ASSERT_TRUE(take_answers(s, answers)) << s.why.line;
        double err = 0;
        // A false result means a refusal, described in s.why.
        ASSERT_TRUE(run_search(s, err)) << s.why.line;
        EXPECT_EQ(text_of([&](FILE* f) { write_time_values(f, s.rec, s.search.best_curve); }),
                  read_file(dir + "/saturation.txt"));
        EXPECT_EQ(text_of([&](FILE* f) { write_time_values(f, s.rec, s.rec.amp); }), read_file(dir + "/corrected.txt"));
        EXPECT_EQ(text_of([&](FILE* f) { write_spectrum_lines(f, s.bank, s.spectrum); }), read_file(dir + "/srs.txt"));
        // The console from the reader's report on is the program's.
        const std::string mine = without_clock(console.text());
        const std::string theirs = without_clock(program.output);
        // The slice of the program's console runs from the reader's report to the end of the ref 3
        // line, marker included: b + until.size() - a counts both markers.
        const std::string from = "\n R2 xone";
        ASSERT_NE(theirs.find(from), std::string::npos);
        const std::string until = "\n ref 3 \n";
        const std::size_t a = theirs.find(from), b = theirs.find(until);
        ASSERT_NE(b, std::string::npos);
        const std::string expected = theirs.substr(a, b + until.size() - a);
        // The program prints the dialogue's prompts among these lines; the rest is the same.
        EXPECT_EQ(mine.substr(0, mine.find("\n delta t")), expected.substr(0, expected.find("\n delta t")));
        const std::string slope = "\n log-log slope =   0.9966 \n";
        EXPECT_NE(mine.find(slope), std::string::npos) << mine;
        const std::string date = "\n Current time and date:";
        ASSERT_NE(mine.find(date), std::string::npos) << mine;
        // From the date line to the end of the slice, the two consoles must agree exactly.
        EXPECT_EQ(mine.substr(mine.find(date)), expected.substr(expected.find(date)));
    }
}

// A caller's request to stop ends the search between two trials, with its threads.
TEST(SearchRun, StopsBetweenTrialsWhenAsked)
{
    const std::vector<std::vector<double>> samples = example_samples();
    // A single thread and three threads must both honour the request.
    for (const int threads : {1, 3}) {
        RunStatePtr state = make_run_state(threads);
        RunState& s = *state;
        ConsoleCapture console;
        s.io.con = console.stream;
        ASSERT_TRUE(record_from_samples(samples[0].data(), samples[1].data(), static_cast<long>(samples[0].size()),
                                        s.io.con, s.rec, s.why));
        // Two billion trials keep the search running well past the 200 ms wait, so only the stop
        // request can end it.
        ASSERT_TRUE(take_answers(s, {2000000000, 1, 0, 40, 6, 100, 85}));
        std::thread stopper([&s] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            s.work.stop_asked.store(1);
        });
        double err = 0;
        EXPECT_FALSE(run_search(s, err));
        // The thread is joined before the refusal is checked, so the check always sees the flag
        // already set.
        stopper.join();
        EXPECT_EQ(s.why.kind, refusal_stopped) << threads << " threads";
    }
}

TEST(SearchRun, RefusesWhatTheDialogueRefuses)
{
    const struct {
        SearchAnswers answers;
        const char* line;
    } cases[] = {
        {{10, 1, 0, 40, 1e308, 100, 85}, "the slope goal is not a usable number (inf)"},
        {{10, 1, 0, 40, 6, NAN, 85}, "the ending frequency is not a usable number (nan)"},
        {{10, 1, 0, 40, 6, 100, INFINITY}, "the amplitude is not a usable number (inf)"},
    };
    for (const auto& c : cases) {
        RunState& s = fresh_state();
        ConsoleCapture console;
        s.io.con = console.stream;
        EXPECT_FALSE(take_answers(s, c.answers));
        // An rfind at position 0 tests that the line starts with the expected text; the rest of
        // the line is free.
        EXPECT_EQ(std::string(s.why.line).rfind(c.line, 0), 0u) << s.why.line;
    }
    RunState& s = fresh_state();
    ConsoleCapture console;
    s.io.con = console.stream;
    // One sample more than max_samples, all zero, is refused on its count alone; the same zero
    // vector serves as both times and amplitudes.
    std::vector<double> t(max_samples + 1, 0.0);
    EXPECT_FALSE(record_from_samples(t.data(), t.data(), max_samples + 1, s.io.con, s.rec, s.why));
    EXPECT_STREQ(s.why.line, "the record holds 1000001 samples; the program takes at most 1000000. Cut it to the shock.");
}

// The run, stage by stage: the table of contents of the program. Every stage that can
// refuse returns false with the reason in s.why; only this file reports a refusal and
// ends the process.
#include "run/run.h"

#include <cstdio>

#include "input/reader.h"
#include "results/results.h"
#include "run/dialogue.h"
#include "run/engine.h"
#include "run/file_names.h"
#include "run/process.h"
#include "run/report.h"
#include "run/state.h"
#include "search/passes.h"
#include "spectrum/filter_bank.h"
#include "spectrum/spectrum.h"

// Prints why the run stopped, as the console has always shown it, and ends the process
// with status 1 (end_process removes any temporary result file).
[[noreturn]] static void stop(RunState& s)
{
    if (s.why.kind == refusal_console_gone) note_console_reader_gone();
    print_refusal(s.io.con, s);
    std::fflush(s.io.con);
    end_process(s, 1);
}

int run_program(RunState& s)
{
    print_banner(s);
    if (!open_files(s)) stop(s);
    std::fprintf(s.io.con, "\n");
    read_time_history(s.io.in, s.io.con, s.rec, s.work.engine == engine_reference);
    if (!check_record(s.rec, s.io.in_name, s.why) || !ask_parameters(s)) stop(s);
    fill_frequencies(s.bank);
    if (!check_search_targets(s)) stop(s);
    build_filter_bank(s.rec.dt, s.bank);
    start_clock(s.search, s.io.con);
    if (!check_search_span(s) || !create_scratch_file(s)) stop(s);
    if (!run_reference_spectrum(s.rec, s.bank, s.tg, s.spectrum, s.work.engine, s.why) || !run_passes(s)) stop(s);
    // A console that nobody reads any more leaves the older results as they are.
    if (console_reader_gone(s.io.con)) end_process(s, 1);
    if (!write_results(s)) stop(s);
    wait_for_key(s);
    return finish_process(s);
}

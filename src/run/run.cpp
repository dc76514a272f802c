#include "run/run.h"

#include <cstdio>

#include "input/reader.h"
#include "results/results.h"
#include "run/dialogue.h"
#include "run/file_names.h"
#include "run/process.h"
#include "run/state.h"
#include "search/passes.h"
#include "spectrum/filter_bank.h"
#include "spectrum/spectrum.h"

int run_program(RunState& s)
{
    print_banner(s);
    open_files(s);
    std::fprintf(s.con, "\n");
    count_header_lines(s);
    read_samples(s);
    check_record(s);
    ask_parameters(s);
    fill_frequencies(s);
    check_search_targets(s);
    build_filter_bank(s);
    check_search_span(s);
    create_scratch_file(s);
    run_reference_spectrum(s);
    run_passes(s);
    // A console that nobody reads any more leaves the older results as they are.
    if (console_reader_gone(s.con)) end_process(s, 1);
    write_results(s);
    wait_for_key(s);
    return finish_process(s);
}

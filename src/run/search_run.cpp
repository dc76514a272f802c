/*
 * Turns the dialogue's answers, given as numbers, into the run's targets, and runs the search's
 * stages in their fixed order on a record already in the state. take_answers stores the counts,
 * advances the random stream and bounds max_pts before the slope and ramp checks. run_search stops
 * at the first stage that returns false, leaving that stage's reason in s.why.
 */
#include "run/search_run.h"

#include <cmath>
#include <cstdio>

#include "run/dialogue.h"
#include "run/state.h"
#include "search/passes.h"
#include "spectrum/filter_bank.h"
#include "spectrum/spectrum.h"

bool take_answers(RunState& s, const SearchAnswers& a)
{
    s.tg.ntrials = a.ntrials;
    s.tg.npasses = a.npasses;
    take_seed(s.search, a.seed_skip);
    s.tg.max_pts = a.max_pts;
    take_max_pts(s.tg, s.io.con);
    if (!take_slope(s.tg, a.slope_db, s.io.con, s.why)) return false;
    const char* const what[2] = {"ending frequency", "amplitude"};
    const double value[2] = {a.f_ramp, a.amp_ramp};
    // Both ramp values are checked before either is stored, so a refusal leaves tg.f_ramp and
    // tg.amp_ramp unchanged.
    for (int k = 0; k < 2; ++k)
        if (!std::isfinite(value[k]))
            return refuse(s.why, "the %s is not a usable number (%g); nothing was computed. Run again with a finite value.",
                          what[k], value[k]);
    s.tg.f_ramp = a.f_ramp;
    s.tg.amp_ramp = a.amp_ramp;
    return true;
}

bool run_search(RunState& s, double& err)
{
    fill_frequencies(s.bank);
    if (!check_search_targets(s)) return false;
    build_filter_bank(s.rec.dt, s.bank);
    start_clock(s.search, s.io.con);
    // The || chain short-circuits: the reference spectrum runs only after the span check passes,
    // and the passes only after the reference spectrum succeeds.
    if (!check_search_span(s) || !run_reference_spectrum(s.rec, s.bank, s.tg, s.spectrum, s.work.engine, s.why) ||
        !run_passes(s))
        return false;
    std::fprintf(s.io.con, "\n ref 1 \n");
    std::fprintf(s.io.con, "\n ref 2 \n");
    if (!run_signal_spectrum(s.rec, s.bank, s.tg, s.spectrum, s.work.engine, err, s.why)) return false;
    std::fprintf(s.io.con, "\n ref 3 \n");
    return true;
}

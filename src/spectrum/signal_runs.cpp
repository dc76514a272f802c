// The stages that run the program's signal through its bank: the kernel of the run's
// engine, and the reference kernel to find where a guard tripped.
#include "run/engine.h"
#include "run/state.h"
#include "spectrum/spectrum.h"

bool spectrum_of_signal(const Record& r, const FilterBank& b, SpectrumRun& run, double* P, double* N, int engine,
                        Refusal& why)
{
    SpectrumStop stop = {0, 0};
    // The fast kernels only tell that a response reached 1e8; the reference run finds
    // the first sample and frequency where it did.
    if (engine != engine_reference &&
        spectrum_kernel_fast(b, r.amp, r.n, r.dt, run, P, N, 1, filter_view(b).nf, engine))
        return true;
    if (spectrum_kernel_reference(b, r.amp, r.n, r.dt, run, P, N, stop)) return true;
    why.kind = refusal_spectrum;
    why.where = stop;
    why.run = &run;
    return false;
}

bool run_reference_spectrum(const Record& r, const FilterBank& b, Targets& tg, SpectrumRun& run, int engine,
                            Refusal& why)
{
    return spectrum_of_signal(r, b, run, tg.ref_pos, tg.ref_neg, engine, why);
}

bool run_signal_spectrum(const Record& r, const FilterBank& b, const Targets& tg, SpectrumRun& run, int engine,
                         double& err, Refusal& why)
{
    if (!spectrum_of_signal(r, b, run, run.srs_pos, run.srs_neg, engine, why)) return false;
    err = spectrum_error(r, b, tg, run);
    return true;
}

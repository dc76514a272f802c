/*
 * Prints what the console shows when a stage refused to go on. print_refusal switches on the kind
 * of refusal in s.why and reads the line, trial or spectrum run it points to. The spectrum case
 * prints filter j at the sample where the response stopped, with its coefficients from the filter
 * bank.
 */
#include "run/report.h"

#include <cstdio>

#include "run/state.h"

// The four diagnostic lines of a spectrum run that a response of 1e8 or more stopped.
static void print_spectrum_stop(FILE* con, const FilterBank& b, const SpectrumRun& r, const SpectrumStop& stop)
{
    const int j = stop.j;
    std::fprintf(con, "\n Error:  i=%ld \n", stop.i);
    std::fprintf(con, "\n f[%ld]=%14.6g  x=%14.6g  xb=%14.6g  xbb=%14.6g\n", static_cast<long>(j), b.f[j], r.x[j],
                 r.xb[j], r.xbb[j]);
    std::fprintf(con, "\n y=%14.6g  yb=%14.6g  ybb=%14.6g \n", r.y, r.yb[j], r.ybb[j]);
    std::fprintf(con, "\n a1=%8.4g a2=%8.4g b1=%8.4g b2=%8.4g b3=%8.4g \n", b.a1[j], b.a2[j], b.b1[j], b.b2[j],
                 b.b3[j]);
}

void print_refusal(FILE* con, const RunState& s)
{
    const Refusal& why = s.why;
    switch (why.kind) {
    case refusal_line:
        std::fprintf(con, "\n Error: %s \n", why.line);
        break;
    case refusal_nn:
        std::fprintf(con, "\n nn error \n");
        break;
    case refusal_rms: {
        const Trial& t = *why.trial;
        std::fprintf(con, "\n rms=%8.4g \n\n", t.rms);
        // The range guard's trial is printed with the record's length n and its nn breakpoints.
        std::fprintf(con, "\n rms error  ms=%8.4g  n=%ld  nn=%ld\n", t.ms, s.rec.n, static_cast<long>(t.nn));
        // Each of the nn lines pairs a breakpoint with its level.
        for (int k = 0; k < t.nn; ++k) std::fprintf(con, " %12.6g \t %12.6g \n", t.bp[k], t.level[k]);
        break;
    }
    case refusal_spectrum:
        print_spectrum_stop(con, s.bank, *why.run, why.where);
        break;
    // Nothing is printed here, since nobody reads the console any more.
    case refusal_console_gone:
        break;
    default:
        break;
    }
}

/*
 * Draws a trial's breakpoint table. It sets the count nn, thirteen fixed points from xone to 0,
 * the last point at t_last, and random points between 0 and t_last. It then sorts the table and
 * redraws while any adjacent pair stays out of order.
 */
#include "search/breakpoints.h"

#include <cmath>

#include "run/random.h"
#include "run/state.h"

// Fixed breakpoints before time zero, as fractions of the span from the first sample to 0.
static const double fixed_fraction[13] = {0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.15, 0.1, 0.05, 0.01};

// One attempt; returns false when the sorted table is out of order.
static bool draw_attempt(SearchProgress& p, const Record& rec, const Targets& tg, Trial& t)
{
    int r = next_random(p);
    // For r from 0 to 32767 with max_pts 100, nn runs from 20 (r = 0) to 100 (r = 32767).
    t.nn = static_cast<int32_t>(static_cast<double>((tg.max_pts - 20) * r) / 32767.0) + 20;
    r = next_random(p);
    // expo lies between 1 and 1.5, and u^expo pushes the random breakpoints toward time zero.
    const double expo = ((r * 0.5) / 32767.0) + 1.0;

    t.bp[0] = rec.xone;
    // For example, with xone = -2, bp[1] = -1.8, bp[12] = -0.02, and onset = bp[11] = -0.1.
    for (int k = 1; k <= 12; ++k) t.bp[k] = 0.0 - std::fabs(0.0 - rec.xone) * fixed_fraction[k];
    t.bp[13] = 0.0;
    p.onset = t.bp[11];
    t.bp[t.nn - 1] = rec.t_last;

    for (int k = 14; k <= t.nn - 2; ++k) {
        do {
            const double u = next_random(p) / 32767.0;
            double rr = std::pow(u, expo);
            if (rr >= 1.0) rr = next_random(p) / 32767.0;
            t.bp[k] = (rec.t_last - 0.0) * rr + 0.0;
        } while (t.bp[k] > rec.t_last);
    }

    for (int i = 0; i <= t.nn - 2; ++i) {
        for (int j = i + 1; j <= t.nn - 1; ++j) {
            if (t.bp[j] < t.bp[i]) {
                const double b = t.bp[i];
                t.bp[i] = t.bp[j];
                t.bp[j] = b;
            }
        }
    }

    for (int i = 0; i <= t.nn - 2; ++i) {
        if (t.bp[i + 1] < t.bp[i]) return false;
    }
    return true;
}

void draw_breakpoints(SearchProgress& p, const Record& rec, const Targets& tg, Trial& t)
{
    t.redraws = 0;
    while (!draw_attempt(p, rec, tg, t)) ++t.redraws;
}

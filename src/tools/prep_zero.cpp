// The onset of a shock in a record: where dunvale-prep puts time zero.

#include <cmath>

#include "run/state.h"
#include "tools/prep.h"

bool find_onset(const double* x, long n, Onset& onset, Refusal& why)
{
    if (n < 16) return refuse(why, "%ld samples are too few to find the shock's onset in", n);
    long q = n / 8;
    if (q > 64) q = 64;
    if (q < 8) q = 8;
    double sum = 0;
    for (long i = 0; i < q; ++i) sum += x[i];
    const double mean = sum / static_cast<double>(q);
    double ss = 0;
    for (long i = 0; i < q; ++i) ss += (x[i] - mean) * (x[i] - mean);
    const double noise = std::sqrt(ss / static_cast<double>(q));
    double peak = 0;
    for (long i = 0; i < n; ++i) peak = std::fmax(peak, std::fabs(x[i] - mean));
    double threshold = 6 * noise;
    if (0.05 * peak > threshold) threshold = 0.05 * peak;
    if (!(peak > 0)) return refuse(why, "the record is flat: there is no shock to place time zero at");
    long at = -1;
    for (long i = 2; i < n; ++i) {
        const double avg = (x[i - 2] + x[i - 1] + x[i]) / 3;
        if (std::fabs(avg - mean) > threshold) {
            at = i;
            break;
        }
    }
    // Back to where the samples left the quiet band (three standard deviations).
    if (at >= 0)
        while (at > 0 && std::fabs(x[at - 1] - mean) > 3 * noise) --at;
    // A peak that the average of three never shows (a single spike at the very end).
    if (at < 0)
        return refuse(why,
                      "no shock stands out of the first %ld samples: the record has no quiet start (the shock at its "
                      "first samples) or no shock; give --zero T (the shock's time) or --zero none",
                      q);
    if (at < q)
        return refuse(why,
                      "the shock starts at sample %ld, within the first %ld samples: the record has no quiet start "
                      "to place time zero by; give --zero T (the shock's time) or --zero none",
                      at + 1, q);
    onset.index = at;
    onset.quiet = q;
    onset.mean = mean;
    onset.noise = noise;
    onset.threshold = threshold;
    return true;
}

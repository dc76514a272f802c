// Stand-in for the fast filter bank: runs the straightforward loop.
#include "spectrum/spectrum.h"

void run_filters_fast(const FilterView& fv, const double* y, long n, long tail, double* P, double* N)
{
    run_filters_plain(fv, y, n, tail, P, N);
}

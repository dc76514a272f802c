// The program with a given number of threads scoring trials and a given engine, for the
// tests:
//   dunvale_threads N [ENGINE]
// ENGINE is reference, SSE2 (NEON on arm64), AVX2 or AVX512; without it the best one the
// processor has. (The program itself takes as many threads as the processors the process
// may use, and the best engine.) An engine this processor lacks ends it with status 2.
#include <cstdio>
#include <cstdlib>

#include "run/engine.h"
#include "run/process.h"
#include "run/run.h"
#include "run/state.h"

int main(int argc, char** argv)
{
    int engine = -1;
    if (argc > 2) {
        engine = engine_of_name(argv[2]);
        if (engine < 0 || !engine_supported(engine)) {
            std::fprintf(stderr, "dunvale_threads: no engine %s on this processor\n", argv[2]);
            return 2;
        }
    }
    prepare_process();
    auto state = make_run_state(argc > 1 ? std::atoi(argv[1]) : 1, engine);
    if (!state) return 1;
    return run_program(*state);
}

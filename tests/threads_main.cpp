// The program with a given number of threads scoring trials, for the tests:
//   dunvale_threads N
// (the program itself takes as many as the processors the process may use).
#include <cstdlib>

#include "run/process.h"
#include "run/run.h"
#include "run/state.h"

int main(int argc, char** argv)
{
    prepare_process();
    auto state = make_run_state(argc > 1 ? std::atoi(argv[1]) : 1);
    return run_program(*state);
}

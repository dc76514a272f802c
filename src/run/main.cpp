#include <cstdio>

#include "run/process.h"
#include "run/run.h"
#include "run/state.h"

int main()
{
    prepare_process();
    auto state = make_run_state();
    return run_program(*state);
}

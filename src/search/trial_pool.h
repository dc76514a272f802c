// The threads that score trials, and where they meet the thread that runs the search.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "run/state.h"

// Trials are numbered over the whole run in the order they are drawn; trial g lives in
// slot g % nslots. The search draws trials ahead into free slots, the workers score them,
// each on its own trial record, and the search takes the results in trial order, which
// frees their slots.
struct TrialPool {
    std::mutex lock;
    std::condition_variable drawn;   // workers wait here for a trial to score, or the end
    std::condition_variable scored;  // the search waits here for the trial it takes next
    std::thread workers[max_threads];
    int nworkers;
    bool quit;             // the workers are to end
    long next_draw;        // trials drawn so far
    long next_claim;       // the next drawn trial that a worker takes
    bool done[max_slots];  // the slot's trial has been scored
};

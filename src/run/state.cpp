/*
 * Builds and resets the one run state. Everything lives in a single zeroed allocation aligned to
 * 64 bytes, which layout_for divides into the RunState, the trial pool, the trial records and
 * their residual tables. make_run_state chooses the engine and thread count and places each object
 * at its offset. RunStateRelease runs the pool's destructor and frees the block. reset_run_state
 * zeroes the state but keeps the allocation and its pointers.
 */
#include "run/state.h"

#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>

#include "run/engine.h"
#include "search/trial_pool.h"

const double PI = std::atan2(0.0, -1.0);
const double TPI = 2.0 * PI;

int available_cpus()
{
    long count = 0;
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#endif
    // This fallback is used when the affinity mask is unavailable or empty, or when the build is
    // not for Linux.
    if (count < 1) count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1) count = 1;
    // For example, 96 usable processors give 64, the value of max_threads.
    return count > max_threads ? max_threads : static_cast<int>(count);
}

// Where the parts of the one allocation lie: the state, the pool, the trial records and
// their residual tables, each on a 64-byte boundary.
struct Layout {
    std::size_t pool, slots, residuals, total;
};

static std::size_t round_up(std::size_t bytes)
{
    // For example, 100 bytes round to 128, and 64 stays 64.
    return (bytes + 63) / 64 * 64;
}

static Layout layout_for(int nslots)
{
    Layout l;
    l.pool = round_up(sizeof(RunState));
    l.slots = l.pool + round_up(sizeof(TrialPool));
    l.residuals = l.slots + static_cast<std::size_t>(nslots) * round_up(sizeof(Trial));
    // Each slot owns max_samples doubles, which is 8,000,000 bytes, so the total grows with
    // nslots.
    l.total = l.residuals + static_cast<std::size_t>(nslots) * sizeof(double) * max_samples;
    return l;
}

static void set_start_values(RunState& s)
{
    s.io.con = stdout;
    s.io.ask = stdin;
    s.search.rand_state = 1;
    s.search.best.curve = s.search.best_curve;
    s.search.best.residual = nullptr;
}

RunStatePtr make_run_state(int threads, int engine)
{
    if (engine < 0 || !engine_supported(engine)) engine = best_engine();
    if (engine == engine_reference) threads = 1;  // the reference code runs one trial after another
    if (threads < 1) threads = available_cpus();
    if (threads > max_threads) threads = max_threads;
    // A single thread gets one slot; otherwise there are threads + 2 slots. For example, 8 threads
    // give 10 slots, and the cap is max_slots because threads is at most 64.
    const int nslots = threads == 1 ? 1 : threads + 2;
    const Layout l = layout_for(nslots);
    // Zero pages from the system: a table costs memory only once the run writes it.
    char* block = static_cast<char*>(std::calloc(1, l.total + 64));
    if (!block) return RunStatePtr();
    // For example, an address with remainder 16 moves forward by 48 bytes; an address that is
    // already aligned gives (64 - 0) % 64 = 0.
    char* base = block + (64 - reinterpret_cast<std::uintptr_t>(block) % 64) % 64;
    RunState* s = new (base) RunState;  // every field as calloc left it: zero
    s->work.threads = threads;
    s->work.engine = engine;
    s->work.nslots = nslots;
    s->work.pool = new (base + l.pool) TrialPool;
    for (int k = 0; k < nslots; ++k) {
        Trial* t = new (base + l.slots + static_cast<std::size_t>(k) * round_up(sizeof(Trial))) Trial;
        t->residual = reinterpret_cast<double*>(base + l.residuals) + static_cast<std::size_t>(k) * max_samples;
        s->work.slots[k] = t;
    }
    s->work.block = block;
    set_start_values(*s);
    return RunStatePtr(s);
}

void RunStateRelease::operator()(RunState* s) const
{
    if (!s) return;
    // The block pointer is read first because s itself lies inside the block that is freed.
    void* block = s->work.block;
    // Only the pool is destroyed; the RunState and the Trial records go away with the freed block.
    s->work.pool->~TrialPool();
    std::free(block);
}

void reset_run_state(RunState& s)
{
    const int32_t threads = s.work.threads, nslots = s.work.nslots, engine = s.work.engine;
    TrialPool* pool = s.work.pool;
    void* block = s.work.block;
    Trial* slots[max_slots];
    std::memcpy(slots, s.work.slots, sizeof slots);
    // This clears every field, including stop_asked, so the work fields saved above are restored
    // afterwards.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.work.threads = threads;
    s.work.engine = engine;
    s.work.nslots = nslots;
    s.work.pool = pool;
    s.work.block = block;
    for (int k = 0; k < nslots; ++k) {
        Trial* t = slots[k];
        double* residual = t->residual;
        // The residual pointer is kept, but the contents of the residual table are not cleared.
        std::memset(static_cast<void*>(t), 0, sizeof *t);
        t->residual = residual;
        s.work.slots[k] = t;
    }
    set_start_values(s);
}

bool refuse(Refusal& why, const char* fmt, ...)
{
    why.kind = refusal_line;
    va_list args;
    va_start(args, fmt);
    // Text longer than 1023 characters is cut, and the line always ends with a terminator.
    std::vsnprintf(why.line, sizeof why.line, fmt, args);
    va_end(args);
    return false;
}

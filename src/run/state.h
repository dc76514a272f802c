// The one record of a run: every table and scalar that the stages share.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

constexpr long max_samples = 1000000;  // capacity of the sample tables
constexpr int max_freqs = 125;         // capacity of the spectrum tables (index 0 unused)
constexpr int max_bps = 1000;          // capacity of the breakpoint and level tables
constexpr int name_size = 260;         // file names: 259 characters and a terminator
constexpr int path_size = 4096;        // a name with its links and folders resolved

extern const double PI;
extern const double TPI;

// The record as read, and the signal that the passes correct. Read by every trial; written
// only between trials (by the reader and at the end of each pass).
struct Record {
    // samples (index from 0)
    double xa[max_samples];
    double amp[max_samples];       // the input, then after each pass the corrected signal
    double amp_base[max_samples];  // the signal the trials of the current pass work from
    long n;
    double dt, sr, xone, t_last;
    // 1 when the times xa[0..n-1] are known to rise (never fall, no NaN): set by
    // check_times_rise; 0 lets every search step scan all samples.
    int32_t times_rise;
    // 0, or why reading the input failed part way: the failed read's errno (-1 when
    // unknown). The reader stops there; the record is refused.
    int32_t read_error;
};

// The spectrum's filter bank (index from 1), built once from dt.
struct FilterBank {
    double f[max_freqs];
    double a1[max_freqs], a2[max_freqs], b1[max_freqs], b2[max_freqs], b3[max_freqs];
    int32_t nf;
    double damp;
    // frequencies the fit error reads, and a bound factor for the responses of the others
    // (set by prepare_trial_spectrum; trial_ready 0 until then)
    int32_t score_first, score_last, trial_ready;
    double skip_gain;
};

// The answers of the parameter dialogue, and the targets that the fit error holds a
// spectrum to: the ramp, and the input's own spectrum (the reference run).
struct Targets {
    int32_t ntrials, npasses, max_pts;
    double slope, f_ramp, amp_ramp;
    double ref_pos[max_freqs], ref_neg[max_freqs];
};

// Peaks and filter state of one spectrum run (index from 1).
struct SpectrumRun {
    double srs_pos[max_freqs], srs_neg[max_freqs];
    double x[max_freqs], xb[max_freqs], xbb[max_freqs], yb[max_freqs], ybb[max_freqs];
    double y;
};

// How a trial ended.
enum TrialOutcome { trial_scored = 0, trial_nn_error, trial_rms_error, trial_overflow };

// One trial: everything the thread that scores it writes. The breakpoints and the draw
// for the last level are taken in trial order by the thread that runs the search; the
// levels, the curve, the residual, its spectrum and the fit error by whichever thread
// scores the trial, from the shared records, which it only reads.
struct Trial : SpectrumRun {
    double bp[max_bps], level[max_bps];
    int32_t nn;
    int32_t redraws;    // breakpoint tables drawn again (one "warning 2" line each)
    double last_draw;   // the fraction drawn for the last level
    double* curve;      // the curve at every sample, or null when it is not kept
    double* residual;   // amp_base - curve at every sample, or null when it is not kept
    double ms, rms, err;
    // The largest |residual| over all n samples (NaN when one is not a number), when the
    // curve evaluation saw every sample held by a segment (largest_known 1); else the
    // spectrum run scans the residual for it.
    double largest;
    int32_t largest_known;
    int32_t outcome;    // a TrialOutcome
};

// The search's progress, kept by the thread that runs the search and takes the trials'
// results in trial order.
struct SearchProgress {
    double best_curve[max_samples];
    double best_err;
    double onset;
    int32_t pass, trial, progress;
    long start_time;
    uint32_t rand_state;  // the random stream: 1 at the start of every run
    // The tables of the trial whose curve best_curve is to become at the end of the pass
    // (its curve pointer is best_curve), and whether the pass accepted one.
    Trial best;
    int32_t accepted;
};

// The line of the answers being read (see run/answers.h).
constexpr int answer_line_size = 4096;  // bytes of one line held at once

struct AnswerLine {
    char text[answer_line_size + 1];  // text[0, len), then a zero byte
    int32_t len, pos;                 // the bytes held; the next byte to take
    int32_t cut;                      // the line's first bytes were dropped to make room
    int32_t ended;                    // the answers have ended
    int32_t terminal;                 // the answers are typed at a terminal (set by the file dialogue)
    long line;                        // lines of the answers finished before this one
    long answered_line;               // the line of the last answer taken
    const char* answered_what;        // what that answer was for (null: none yet)
};

// Why a stage refused to go on. Stages never print an error or end the process: they
// fill this record and return false, and the run order (or a companion's main) reports
// it and stops.
enum RefusalKind {
    refusal_none = 0,
    refusal_line,          // `line`: one line saying what is wrong and what to do
    refusal_nn,            // a trial with too few breakpoints (`trial`)
    refusal_rms,           // a trial whose residual's root mean square is out of range (`trial`)
    refusal_spectrum,      // a response of 1e8 or more: `where`, in the spectrum run `run`
    refusal_console_gone,  // nothing reads the console any more
    refusal_stopped,       // the caller asked the search to stop (Workers::stop_asked)
};

struct SpectrumRun;
struct Trial;

// Where a response reached 1e8 in magnitude: the sample and the frequency.
struct SpectrumStop {
    long i;
    int j;
};

struct Refusal {
    int32_t kind;  // a RefusalKind
    char line[1024];
    const Trial* trial;
    const SpectrumRun* run;
    SpectrumStop where;
};

// Fills `why` with a one-line refusal (the text of printf's `fmt`, cut to fit) and
// returns false, for `return refuse(why, ...)` in a stage.
bool refuse(Refusal& why, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

struct TrialPool;

// Trials that can be under way at once, and the threads that score them.
constexpr int max_threads = 64;
constexpr int max_slots = max_threads + 2;

// The streams of a run and the names they were opened from.
struct Streams {
    FILE* con;  // console output (standard output in the program)
    FILE* ask;  // where the answers are read from (standard input in the program)
    FILE* in;
    FILE* sat_out;
    FILE* sig_out;
    FILE* srs_out;
    FILE* scratch;
    char in_name[name_size];
    char sat_name[name_size];
    char sig_name[name_size];
    char srs_name[name_size];
    char scratch_name[name_size];
    // Where each result goes: the absolute path of the file its name leads to, links
    // and folders resolved (set by the file dialogue).
    char sat_path[path_size];
    char sig_path[path_size];
    char srs_path[path_size];
};

// The threads that score trials (1: the search runs them one after another itself), the
// trial records (each with its residual table, in the same allocation) and the threads'
// meeting point.
struct Workers {
    int32_t threads;
    int32_t engine;  // the engine of the numeric kernels (run/engine.h)
    int32_t nslots;
    Trial* slots[max_slots];
    TrialPool* pool;
    void* block;  // the allocation
    // Set by another thread to stop the search between two trials (a caller's interrupt);
    // the program never sets it.
    std::atomic<int32_t> stop_asked;
};

// The one record of a run, made of the records that the stages share, each named for
// what it holds. A stage takes the records it reads and writes; only the run order and
// the dialogue take the whole.
//
// Names the stages use:
//   xa, amp, amp_base  sample times; the working signal; the signal the pass's trials
//                      work from (rec)
//   n, dt, sr          samples read, sample interval, sample rate (rec)
//   xone, t_last       first and last sample time (rec)
//   f, a1 .. b3, nf    natural frequencies and filter coefficients, from index 1 (bank)
//   ref_pos, ref_neg   the input's spectrum, the reference of the fit error (tg)
//   srs_pos, srs_neg   peaks of the last spectrum run (spectrum, and each trial's own)
//   bp, level, nn      a trial's breakpoint times, levels and count (Trial)
//   best_curve         the pass's best curve, then with the pre-onset line (search)
//   onset              the end of the span the pre-onset line is fitted on (search)
struct RunState {
    Record rec;             // the record as read and the signal the passes correct
    FilterBank bank;        // the spectrum's filters
    Targets tg;             // the answers and the targets of the fit error
    SpectrumRun spectrum;   // the state's own spectrum run: the reference run, the final peaks
    SearchProgress search;  // the search's progress and the random stream
    Streams io;             // the streams and the names
    AnswerLine answer;      // the line the answers are read from
    Workers work;           // the threads that score trials and their trial records
    Refusal why;            // what stopped the run, when a stage refused
};

// Releases a run state made by make_run_state.
struct RunStateRelease {
    void operator()(RunState* s) const;
};
using RunStatePtr = std::unique_ptr<RunState, RunStateRelease>;

// The number of processors this process may run on (at most max_threads).
int available_cpus();

// Allocates a run state for `threads` threads that score trials (the processors the
// process may use when 0) on `engine` (the best the processor has when negative or not
// supported; the reference engine runs one thread): every field zero, the random state
// at its start value, the console on standard output and the answers on standard input.
// The state, its trial records and their residual tables are one allocation, made here
// once; tables are zero pages until a run writes them. This is the only allocation of a
// run. Empty when the memory cannot be had.
RunStatePtr make_run_state(int threads = 0, int engine = -1);

// Sets every field of the state as make_run_state leaves it, keeping its trial records.
void reset_run_state(RunState& s);


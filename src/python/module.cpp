// dunvale._dunvale: the program's reader and the companions' readers of recorder files,
// the spectra, the search, dunvale-check's reports and dunvale-baseline's correction on
// numpy arrays, inside the Python process. A thin layer over the libraries: they print
// nothing and never end the process, and a refusal comes back here as one line, raised
// as ValueError with the words the commands print. What a command says on standard
// error along its work comes back as notes, which the package gives as warnings.
//
// Every call makes its own run state, so calls from several Python threads at once share
// nothing; the long parts run with the GIL released.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "input/reader.h"
#include "results/results.h"
#include "run/engine.h"
#include "run/report.h"
#include "run/search_run.h"
#include "run/state.h"
#include "spectrum/band.h"
#include "spectrum/filter_bank.h"
#include "spectrum/response_filters.h"
#include "spectrum/spectrum.h"
#include "spectrum/ramp.h"
#include "tools/baseline_run.h"
#include "tools/check_run.h"
#include "tools/prep.h"
#include "tools/prep_input.h"
#include "tools/record_file.h"
#include "tools/srs_compute.h"
#include "tools/units.h"

namespace py = pybind11;

namespace {

// Arrays as the functions take them: any array that converts to float64, made
// contiguous; a contiguous float64 array is used as it is, without a copy.
using InArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using OutArray = py::array_t<double>;

// pybind11 turns py::value_error into a Python ValueError. Because the function is [[noreturn]],
// callers such as filter_of and type_of may end on a call to it without a return statement.
[[noreturn]] void raise_line(const std::string& line)
{
    throw py::value_error(line);
}

// A refusal of kind refusal_line carries the line the commands print, and that line is raised as
// it is. Any other kind of refusal is raised with the fixed words instead.
[[noreturn]] void raise_refusal(const Refusal& why)
{
    raise_line(why.kind == refusal_line ? why.line : "the record cannot be used");
}

// The text written to a stream in memory, and the stream.
struct MemoryText {
    // Set by open_memstream: a buffer that grows as the stream is written. It is freed by
    // MemoryTextClose and must not be freed while the stream is open.
    char* text = nullptr;
    // The byte count written so far, as of the last fflush or fclose of the stream.
    std::size_t size = 0;
    FILE* stream = nullptr;
};

// Closes the stream before freeing the buffer, because open_memstream may move the buffer until
// the stream is closed. A MemoryText whose stream never opened only has its (null) buffer freed.
struct MemoryTextClose {
    void operator()(MemoryText* m) const
    {
        if (m->stream) std::fclose(m->stream);
        std::free(m->text);
        delete m;
    }
};
using MemoryTextPtr = std::unique_ptr<MemoryText, MemoryTextClose>;

// open_memstream is the POSIX memory stream. A failure to open it is thrown as std::bad_alloc,
// which pybind11 raises as MemoryError.
MemoryTextPtr open_memory_text()
{
    MemoryTextPtr m(new MemoryText);
    m->stream = open_memstream(&m->text, &m->size);
    if (!m->stream) throw std::bad_alloc();
    return m;
}

// The fflush brings text and size up to date. The stream stays open, so more can be written and
// read again later. A stream that holds nothing and has no buffer yet gives an empty string.
std::string text_of(MemoryText& m)
{
    std::fflush(m.stream);
    return std::string(m.text ? m.text : "", m.size);
}

// make_run_state gives a null pointer when it cannot make the state. The threads value is passed
// on unchanged; correct passes 0 for None.
RunStatePtr new_state(int threads)
{
    RunStatePtr s = make_run_state(threads);
    if (!s) throw std::bad_alloc();  // raised as MemoryError
    return s;
}

// A one-dimensional array, or ValueError naming it.
void need_1d(const InArray& a, const char* name)
{
    // Arrays of any other rank are refused before their shape(0) is read. For example, a 2-D array
    // named "t" gives "t must be a one-dimensional array (it has 2 dimensions)".
    if (a.ndim() != 1)
        raise_line(std::string(name) + " must be a one-dimensional array (it has " + std::to_string(a.ndim()) +
                   " dimensions)");
}

// Copies n doubles into a new float64 array that Python owns. When n is 0 the copy is skipped,
// since the data pointer of an empty vector may be null.
OutArray array_of(const double* v, std::size_t n)
{
    OutArray out(static_cast<py::ssize_t>(n));
    if (n) std::memcpy(out.mutable_data(), v, n * sizeof(double));
    return out;
}

// The Python form of a spectrum: a tuple (f, pos, neg) of three new arrays, each a copy of its
// row.
py::tuple rows_tuple(const SpectrumRows& rows)
{
    return py::make_tuple(array_of(rows.f.data(), rows.f.size()), array_of(rows.pos.data(), rows.pos.size()),
                          array_of(rows.neg.data(), rows.neg.size()));
}

// A number as the messages show it.
std::string number_text(double v)
{
    // %g keeps six significant digits, so 0.0001234567 shows as "0.000123457" and 1e-7 as "1e-07".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// ---- reading ----

// The name of a channel as the input options take it: a str as it is, an int as its
// number (from 1, as dunvale-prep --list shows it).
std::string channel_text(const py::object& v, const char* what)
{
    // A bool is refused even though Python's bool is an int subclass. Without that test, True
    // would name channel "1". An int goes through __index__, so 3 becomes "3".
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    if (PyIndex_Check(v.ptr()) && !py::isinstance<py::bool_>(v))
        return std::to_string(py::int_(v).cast<long long>());
    throw py::type_error(std::string(what) + " must be a channel's name (str) or its number (int, from 1)");
}

// A number given for `what` (a Python number, not a string), finite.
double finite_number(const py::object& v, const char* what)
{
    // A str is refused with TypeError here rather than parsed as a number.
    if (!PyNumber_Check(v.ptr()) || py::isinstance<py::str>(v))
        throw py::type_error(std::string(what) + " must be a number");
    const double x = PyFloat_AsDouble(v.ptr());
    // PyFloat_AsDouble returns -1.0 both for a real -1.0 and on failure. Only a pending Python
    // error tells the two apart, and that error is re-raised as it stands.
    if (x == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    // NaN and infinities are refused. For example, rate=float('inf') gives "rate=inf: give a
    // finite number".
    if (!std::isfinite(x)) raise_line(std::string(what) + "=" + number_text(x) + ": give a finite number");
    return x;
}

// A record file read as the companions read their INPUT (dunvale-srs, dunvale-check,
// dunvale-baseline): without input options a two-column file with the program's reader
// and a file of another format through dunvale-prep's readers; with any, through those
// readers; then read back with the program's reader and checked as the program checks
// its input. (t, a, notes).
py::tuple read_record(const std::string& path, py::object channel, py::object time, py::object time_unit,
                      py::object rate, py::object scale, py::object zero, py::object zero_from, py::object pre,
                      py::object post, bool decimal_comma)
{
    // in.given counts every option the caller gave and goes to load_input with the options
    // themselves.
    InputOptions in;
    in.prep.zero = zero_none;  // the companions' default: the file's times
    // in.prep keeps c_str pointers into these strings, so they must live in this scope until
    // load_input has returned.
    std::string channel_s, time_s, time_unit_s, zero_from_s;
    if (!channel.is_none()) {
        channel_s = channel_text(channel, "channel");
        in.prep.channel = channel_s.c_str();
        ++in.given;
    }
    if (!time.is_none()) {
        time_s = channel_text(time, "time");
        in.prep.time = time_s.c_str();
        ++in.given;
    }
    if (!time_unit.is_none()) {
        time_unit_s = time_unit.cast<std::string>();
        // Only these three units are accepted. Any other text, including an empty one, is refused
        // before reading.
        if (time_unit_s != "s" && time_unit_s != "ms" && time_unit_s != "us")
            raise_line("time_unit='" + time_unit_s + "': give 's', 'ms' or 'us'");
        in.prep.time_unit = time_unit_s.c_str();
        ++in.given;
    }
    if (!rate.is_none()) {
        in.prep.rate = finite_number(rate, "rate");
        // finite_number has already refused NaN, so this test refuses 0 and negative rates.
        if (!(in.prep.rate > 0)) raise_line("rate=" + number_text(in.prep.rate) + ": give a sample rate above 0 Hz");
        ++in.given;
    }
    if (!scale.is_none()) {
        in.prep.scale = finite_number(scale, "scale");
        // A negative scale is accepted, since only exactly 0 is refused.
        if (in.prep.scale == 0) raise_line("scale=0: give a factor other than 0");
        ++in.given;
    }
    if (!zero.is_none()) {
        // A str must be "auto" or "none". Any other object is read as a finite time in seconds and
        // selects zero_at.
        if (py::isinstance<py::str>(zero)) {
            const std::string z = zero.cast<std::string>();
            if (z == "auto")
                in.prep.zero = zero_auto;
            else if (z == "none")
                in.prep.zero = zero_none;
            else
                raise_line("zero='" + z + "': give 'auto', 'none' or a time in seconds");
        } else {
            in.prep.zero = zero_at;
            in.prep.zero_time = finite_number(zero, "zero");
        }
        ++in.given;
    }
    if (!zero_from.is_none()) {
        zero_from_s = channel_text(zero_from, "zero_from");
        in.prep.zero_from = zero_from_s.c_str();
        ++in.given;
    }
    if (!pre.is_none()) {
        in.prep.pre = finite_number(pre, "pre");
        // pre and post must be 0 s or more. A finite negative such as -0.5 is refused with its
        // value in the message.
        if (in.prep.pre < 0) raise_line("pre=" + number_text(in.prep.pre) + ": give a time of 0 s or more");
        ++in.given;
    }
    if (!post.is_none()) {
        in.prep.post = finite_number(post, "post");
        if (in.prep.post < 0) raise_line("post=" + number_text(in.prep.post) + ": give a time of 0 s or more");
        ++in.given;
    }
    // Only True counts as given, so decimal_comma=False leaves the count, and so the choice of
    // reader, unchanged.
    if (decimal_comma) {
        in.prep.decimal_comma = true;
        ++in.given;
    }

    // One thread is enough here: reading and checking use no parallel work.
    RunStatePtr state = new_state(1);
    RunState& s = *state;
    std::vector<std::string> notes;
    bool ok;
    {
        // Only C++ objects are used while the GIL is released: the path's C string, the options
        // and the notes vector.
        py::gil_scoped_release unlocked;
        ok = load_input(path.c_str(), in, false, s.rec, notes, s.why);
    }
    if (!ok) raise_refusal(s.why);
    // rec.n is the sample count the reader set. The time and amplitude tables are copied into new
    // arrays before the state is freed.
    const std::size_t n = static_cast<std::size_t>(s.rec.n);
    return py::make_tuple(array_of(s.rec.xa, n), array_of(s.rec.amp, n), notes);
}

// Uses the reader's own count so that the lines returned match what the reader treats as header.
// It counts first, then rewinds and reads that many fgets pieces again.
std::vector<std::string> read_header(const std::string& path)
{
    RunStatePtr state = new_state(1);
    RunState& s = *state;
    std::vector<std::string> lines;
    bool ok = true;
    {
        py::gil_scoped_release unlocked;
        struct stat st;
        // open_record gives null with the refusal in s.why when the file cannot be opened.
        FILE* in = open_record(path.c_str(), st, s.why);
        ok = in != nullptr;
        if (ok) {
            // The reader counts the header lines and reports the count first.
            MemoryTextPtr report = open_memory_text();
            // The count comes back only as text: it is the first number in the report written to
            // the memory stream.
            count_header_lines(in, report->stream, s.rec);
            const std::string text = text_of(*report);
            long count = 0;
            // Reading the count needs a clean read and a report that begins with an integer. "
            // %ld" skips leading white space, so a report starting "\n 12 header lines" gives 12.
            ok = s.rec.read_error == 0 && std::sscanf(text.c_str(), " %ld", &count) == 1;
            if (!ok) refuse(s.why, "cannot read %s", path.c_str());
            // The header lines as the reader takes them: pieces of at most 299 bytes.
            std::rewind(in);
            skip_utf8_bom(in);
            char line[line_size];
            // The loop also stops early at the end of the file. Each pass reads one fgets piece,
            // which is how the reader counts a header line longer than 299 bytes: as several
            // lines.
            for (long k = 0; ok && k < count && std::fgets(line, line_size, in); ++k) {
                std::size_t len = std::strlen(line);
                while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) --len;
                lines.emplace_back(line, len);
            }
            // Closed only when it was opened. The refusal from a failed count is raised after the
            // GIL is taken back.
            std::fclose(in);
        }
    }
    if (!ok) raise_refusal(s.why);
    return lines;
}

// Fewer than two times give no interval. They are refused with the words the record check uses.
double sample_interval(const InArray& t)
{
    need_1d(t, "t");
    const long n = static_cast<long>(t.shape(0));
    if (n < 2) raise_line("the record holds " + std::to_string(n) + " samples; at least 7 are needed. Check the input file.");
    // For example, t = [0, 0.001, 0.002, 0.003] gives (0.003 - 0) / 3 = 0.001 s. The interior
    // times are not looked at.
    const double* x = t.data();
    // The reader's interval: the span of the times over the intervals it holds.
    return (x[n - 1] - x[0]) / static_cast<double>(n - 1);
}

// ---- spectra ----

FilterKind filter_of(const std::string& name)
{
    // After the last test raise_line throws, so no value is returned for an unknown name.
    if (name == "program") return filter_program;
    if (name == "ramp") return filter_ramp;
    raise_line("filter='" + name + "': give program or ramp");
}

// Same pattern as filter_of. The names are compared exactly, with case kept.
ResponseType type_of(const std::string& name)
{
    if (name == "accel") return response_accel;
    if (name == "pvss") return response_pvss;
    if (name == "reldisp") return response_reldisp;
    raise_line("type='" + name + "': give accel, pvss or reldisp");
}

// Checks the arguments in order: shape, filter, type, Q, the samples, then the frequencies and
// ring-out. The spectrum itself runs with the GIL released.
py::tuple srs(const InArray& a, double dt, py::object freqs, double q, const std::string& filter,
              const std::string& type, py::object ring_out)
{
    need_1d(a, "a");
    const FilterKind kind = filter_of(filter);
    const ResponseType rtype = type_of(type);
    // The negated test also refuses NaN, and isfinite refuses +inf. For example, q=0.5 is refused
    // but q=0.51 is accepted.
    if (!(q > 0.5) || !std::isfinite(q))
        raise_line("q=" + number_text(q) + ": Q must be a number above 0.5 (a damping ratio below 1)");
    const long n = static_cast<long>(a.shape(0));
    const double* y = a.data();
    Refusal why = {};
    if (!check_samples(y, n, dt, why)) raise_refusal(why);

    // Natural frequencies f[1..nf]; the rows start at f[first].
    std::vector<double> f;
    // The table is indexed from 1. first is the index of the first frequency that gets a row, and
    // program_table may set it above 1.
    int nf, first = 1;
    const bool program_grid = freqs.is_none();
    if (program_grid) {
        nf = program_table(f, first);
    } else {
        // ensure gives an empty handle when freqs does not convert to float64; that handle is
        // tested on the next line.
        const InArray given = InArray::ensure(freqs);
        if (!given) throw py::type_error("freqs must be an array of frequencies in Hz");
        need_1d(given, "freqs");
        nf = static_cast<int>(given.shape(0));
        if (nf < 1) raise_line("freqs is empty: give at least one natural frequency in Hz");
        // Index 0 stays unused, so freqs[j] goes to f[j+1]. For example, freqs=[10, 20] gives f =
        // {0, 10, 20}, nf = 2 and first = 1.
        f.assign(static_cast<std::size_t>(nf) + 1, 0.0);
        for (int j = 0; j < nf; ++j) {
            const double v = given.data()[j];
            // The negated test refuses NaN and values of 0 or less; isfinite refuses infinity. The
            // message names the first bad index.
            if (!(v > 0) || !std::isfinite(v))
                raise_line("freqs[" + std::to_string(j) + "] = " + number_text(v) +
                           ": a natural frequency must be a finite number of Hz above 0");
            f[static_cast<std::size_t>(j) + 1] = v;
        }
    }

    // Without ring_out the tail is tail_count's count for this dt.
    long tail = tail_count(dt);
    if (!ring_out.is_none()) {
        double seconds;
        std::string text;
        if (py::isinstance<py::str>(ring_out)) {
            text = ring_out.cast<std::string>();
            if (text != "auto") raise_line("ring_out='" + text + "': give a time in seconds, 0 or more, or 'auto'");
            // 'auto' means one period of the first frequency that gets a row. For example,
            // f[first] = 10 Hz gives a ring-out of 0.1 s.
            seconds = 1 / f[static_cast<std::size_t>(first)];
        } else {
            seconds = ring_out.cast<double>();
            text = number_text(seconds);
            // The negated test refuses both negative times and NaN. Zero is accepted and means no
            // ring-out.
            if (!(seconds >= 0))
                raise_line("ring_out=" + text + ": give a time in seconds, 0 or more, or 'auto'");
        }
        // A negative tail means the record plus its ring-out would go past max_run_samples. For
        // example, 0.5 s at dt = 0.0001 s is reported as 5000 samples.
        tail = ring_out_tail(seconds, dt, n);
        if (tail < 0) {
            char line[300];
            std::snprintf(line, sizeof line,
                          "ring_out=%s: %g s is %.4g samples at the record's sample interval of %g s; the record and "
                          "its ring-out may hold at most %ld samples",
                          text.c_str(), seconds, seconds / dt, dt, max_run_samples);
            raise_line(line);
        }
    }

    // The same request serves every engine. f.data() points at the 1-indexed table, so f must
    // outlive the call.
    const SpectrumRequest request = {f.data(), nf, first, q, kind, rtype, tail, 1.0};
    SpectrumRows rows;
    bool ok;
    {
        py::gil_scoped_release unlocked;
        // best_engine chooses which engine runs. A refusal from it lands in why.
        ok = chosen_spectrum(y, n, dt, best_engine(), request, rows, why);
    }
    if (!ok) {
        // With the program's settings dunvale-srs runs the program's own spectrum, whose
        // guard says where it stopped: the same words here.
        const bool program_settings = program_grid && kind == filter_program && rtype == response_accel && q == 10 &&
                                      ring_out.is_none();
        // The program's own spectrum is rerun only to get its guard's words. The copy into
        // s.rec.amp is made only for records of at most max_samples samples.
        if (program_settings && n <= max_samples) {
            RunStatePtr state = new_state(1);
            RunState& s = *state;
            std::memcpy(s.rec.amp, y, static_cast<std::size_t>(n) * sizeof(double));
            s.rec.n = n;
            s.rec.dt = dt;
            s.rec.sr = 1 / dt;
            SpectrumRows program_rows;
            bool program_ok;
            {
                py::gil_scoped_release unlocked;
                program_ok = program_spectrum(s, program_rows);
            }
            // When the program's own run also fails, its refusal is raised. When it succeeds,
            // control falls through to the first refusal.
            if (!program_ok) raise_refusal(s.why);
        }
        raise_refusal(why);
    }
    // Rows whose frequencies do not suit the sample rate 1/dt are refused after the spectrum has
    // been computed.
    if (!check_rows_against_rate(rows, 1 / dt, why)) raise_refusal(why);
    return rows_tuple(rows);
}

// ---- the search ----

// Runs the search in s on a thread of its own with the GIL released, and looks for a
// Python signal (Ctrl-C) every 50 ms with the GIL held: an interrupt asks the search to
// stop between two trials, and is raised once its threads have ended.
bool search_interruptibly(RunState& s, double& err)
{
    // The promise carries run_search's result, or the exception it threw, back to this thread.
    // result.get() re-raises that exception here.
    std::promise<bool> promise;
    std::future<bool> result = promise.get_future();
    std::thread worker([&s, &err, &promise] {
        try {
            promise.set_value(run_search(s, err));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    });
    bool interrupted = false;
    for (;;) {
        bool done;
        {
            py::gil_scoped_release unlocked;
            // Waiting happens without the GIL so other Python threads can run. PyErr_CheckSignals
            // then runs any pending handler with the GIL held.
            done = result.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
        }
        if (done) break;
        // Checked only until the first interrupt. Later passes just wait for the search to end, so
        // the worker is never abandoned while it uses s.
        if (!interrupted && PyErr_CheckSignals() != 0) {
            interrupted = true;
            s.work.stop_asked.store(1);
        }
    }
    // The join comes before the state is read or returned. The lambda holds references to s, err
    // and promise, which must not be used after this function ends.
    worker.join();
    const bool ok = result.get();
    // PyErr_CheckSignals left the handler's error set; error_already_set raises that error.
    if (interrupted) throw py::error_already_set();  // the KeyboardInterrupt (or what the handler raised)
    return ok;
}

// For example, 5000000000 gives 2147483647 and -3000000000 gives -2147483648. Values in range pass
// unchanged.
int32_t clamp_answer(long long v)
{
    // The dialogue takes a whole number beyond 32 bits as the nearest one it can hold.
    if (v > 2147483647LL) return 2147483647;
    if (v < -2147483647LL - 1) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// Makes a run state sized for the threads asked, builds the record from the arrays, hands the
// search its answers, runs the search with Ctrl-C handled, then returns the resulting curves in a
// dict.
py::object correct(const InArray& t, const InArray& a, long long trials, long long passes, long long seed,
                   long long max_pts, double slope_db, double f_ramp, double amp_ramp, py::object threads)
{
    need_1d(t, "t");
    need_1d(a, "a");
    if (t.shape(0) != a.shape(0))
        raise_line("t and a must hold the same number of samples (they hold " + std::to_string(t.shape(0)) + " and " +
                   std::to_string(a.shape(0)) + ")");
    int nthreads = 0;
    if (!threads.is_none()) {
        nthreads = threads.cast<int>();
        // None leaves nthreads at 0, which make_run_state receives for every processor.
        if (nthreads < 1) raise_line("threads=" + std::to_string(nthreads) + ": give 1 or more, or None for every processor");
    }
    RunStatePtr state = new_state(nthreads);
    RunState& s = *state;
    MemoryTextPtr console = open_memory_text();
    // The program's console report goes to memory and is returned as "console".
    s.io.con = console->stream;
    // There is no answer stream: the dialogue's answers are passed in through take_answers below.
    s.io.ask = nullptr;

    const long n = static_cast<long>(t.shape(0));
    bool ok;
    {
        py::gil_scoped_release unlocked;
        // check_record runs only when the record was built. Its refusals name the record "the
        // record".
        ok = record_from_samples(t.data(), a.data(), n, s.io.con, s.rec, s.why) && check_record(s.rec, "the record", s.why);
    }
    if (!ok) raise_refusal(s.why);
    // Field order matches SearchAnswers: trials, passes, seed, max_pts, then the three targets.
    // Only the whole numbers go through clamp_answer.
    const SearchAnswers answers = {clamp_answer(trials), clamp_answer(passes), clamp_answer(seed), clamp_answer(max_pts),
                                   slope_db, f_ramp, amp_ramp};
    if (!take_answers(s, answers)) raise_refusal(s.why);

    double err = 0;
    if (!search_interruptibly(s, err)) {
        // A line refusal is raised as it is. Any other kind needs print_refusal's text.
        if (s.why.kind == refusal_line) raise_refusal(s.why);
        // A numeric guard: the lines the program prints for it.
        MemoryTextPtr lines = open_memory_text();
        print_refusal(lines->stream, s);
        std::string text = text_of(*lines);
        const std::size_t from = text.find_first_not_of(" \n");
        // Leading blanks and newlines are cut and trailing ones are removed next, so "\n  x\n"
        // becomes "x". Empty text becomes "the search stopped".
        text = from == std::string::npos ? std::string("the search stopped") : text.substr(from);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        raise_line(text);
    }

    // After a successful search, s.rec.amp holds the corrected signal and s.search.best_curve
    // holds the curve returned as "saturation".
    const std::size_t count = static_cast<std::size_t>(s.rec.n);
    const SpectrumRows rows = spectrum_file_rows(s);
    py::dict fields;
    fields["t"] = array_of(s.rec.xa, count);
    fields["saturation"] = array_of(s.search.best_curve, count);
    fields["corrected"] = array_of(s.rec.amp, count);
    fields["srs"] = rows_tuple(rows);
    fields["error"] = err;
    fields["console"] = text_of(*console);
    return py::dict(fields);
}

// ---- dunvale-check and dunvale-baseline ----

// The samples of a record given as arrays: one-dimensional, of one length.
struct Samples {
    // The handles keep the float64 arrays (converted copies, if any) alive while their data
    // pointers are used with the GIL released.
    InArray t, a;
    long n;
};

// Both arrays are checked for shape and equal length. The error messages name them as the caller's
// words, t_name and a_name.
Samples samples_of(const InArray& t, const InArray& a, const char* t_name, const char* a_name)
{
    need_1d(t, t_name);
    need_1d(a, a_name);
    if (t.shape(0) != a.shape(0))
        raise_line(std::string(t_name) + " and " + a_name + " must hold the same number of samples (they hold " +
                   std::to_string(t.shape(0)) + " and " + std::to_string(a.shape(0)) + ")");
    return Samples{t, a, static_cast<long>(t.shape(0))};
}

// A reference sensor given as a tuple (t, a) of arrays.
Samples reference_samples(const py::object& reference)
{
    // Only a tuple or a list is accepted. Other sequences, such as a numpy array of shape (2, n),
    // are refused.
    if (!py::isinstance<py::tuple>(reference) && !py::isinstance<py::list>(reference))
        throw py::type_error("reference must be a tuple (t, a) of the reference sensor's times (s) and values");
    const py::sequence pair = reference.cast<py::sequence>();
    if (pair.size() != 2)
        throw py::type_error("reference must be a tuple (t, a) of two arrays (it holds " + std::to_string(pair.size()) +
                             " items)");
    // ensure converts each item to a contiguous float64 array, or gives an empty handle that is
    // refused next.
    const InArray t = InArray::ensure(pair[0]), a = InArray::ensure(pair[1]);
    if (!t || !a) throw py::type_error("reference must be a tuple (t, a) of arrays that convert to float64");
    return samples_of(t, a, "the reference's t", "the reference's a");
}

// The samples as the program takes a record (its report to `con`), checked as the
// program checks its input.
bool take_record(const Samples& x, FILE* con, const char* name, RunState& into, Refusal& why)
{
    // The record is built into into.rec, then checked under `name`. The check runs only when the
    // build succeeded.
    return record_from_samples(x.t.data(), x.a.data(), x.n, con, into.rec, why) && check_record(into.rec, name, why);
}

// None keeps units_input, the record's own units. Only a str is parsed.
Units units_of(const py::object& units)
{
    Units u = units_input;
    if (units.is_none()) return u;
    if (!py::isinstance<py::str>(units)) throw py::type_error("units must be 'g', 'm/s2' or None");
    const std::string text = units.cast<std::string>();
    if (!parse_units(text.c_str(), u)) raise_line("units='" + text + "': give 'g' or 'm/s2', or None for the record's own");
    return u;
}

// A double as text that strtod reads back as the same double.
std::string exact_text(double v)
{
    // 17 significant digits are enough for any double to read back exactly. For example, 0.1
    // prints as "0.10000000000000001".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// dunvale-check's report on arrays, as the text of its JSON object, and the notes it
// says on standard error.
py::tuple check(const InArray& t, const InArray& a, py::object corrected, py::object slope_db, py::object f_ramp,
                py::object amp_ramp, py::object reference, py::object velocity_change, py::object units,
                const std::string& name)
{
    // o.files[0] points into `name`, which outlives the call.
    const Samples input = samples_of(t, a, "t", "a");
    CheckOptions o;
    o.json = true;
    o.files[0] = name.c_str();
    o.nfiles = 1;
    o.units = units_of(units);

    // The targets: all three or none.
    const py::object given_targets[3] = {slope_db, f_ramp, amp_ramp};
    const char* const target_names[3] = {"slope_db", "f_ramp", "amp_ramp"};
    int given = 0;
    for (const py::object& v : given_targets) given += v.is_none() ? 0 : 1;
    CheckTargets targets;
    // Without targets, targets.slope is loglog_slope(0) and o.slope stays unset.
    targets.slope = loglog_slope(0);
    std::string target_text[3];
    if (given > 0) {
        for (int k = 0; k < 3; ++k)
            if (given_targets[k].is_none())
                raise_line(std::string("slope_db, f_ramp and amp_ramp go together: ") + target_names[k] + " is missing");
        const double slope_value = finite_number(slope_db, "slope_db");
        targets.f_ramp = finite_number(f_ramp, "f_ramp");
        targets.amp_ramp = finite_number(amp_ramp, "amp_ramp");
        targets.slope = loglog_slope(slope_value);
        // A slope_db whose loglog_slope is not finite is refused before it reaches the check.
        if (!std::isfinite(targets.slope))
            raise_line("slope_db=" + number_text(slope_value) + ": the slope goal is too large to use");
        // The texts live until the function ends because o keeps their c_str pointers. Exact text
        // lets the check read back the same doubles it was given.
        target_text[0] = exact_text(slope_value);
        target_text[1] = exact_text(targets.f_ramp);
        target_text[2] = exact_text(targets.amp_ramp);
        o.slope = target_text[0].c_str();
        o.f_ramp = target_text[1].c_str();
        o.amp_ramp = target_text[2].c_str();
    }

    if (!velocity_change.is_none()) {
        // velocity_change and reference are exclusive. Both may be left out.
        if (!reference.is_none()) raise_line("give velocity_change or reference, not both");
        o.velocity_change = finite_number(velocity_change, "velocity_change");
    }
    Samples ref;
    const bool has_reference = !reference.is_none();
    if (has_reference) {
        ref = reference_samples(reference);
        o.reference = "reference";
    }
    Samples corr;
    if (!corrected.is_none()) {
        // The corrected values are paired with the record's own t. Setting nfiles to 2 selects the
        // comparison branch below.
        const InArray c = InArray::ensure(corrected);
        if (!c) throw py::type_error("corrected must be an array that converts to float64");
        need_1d(c, "corrected");
        if (c.shape(0) != a.shape(0))
            raise_line("corrected holds " + std::to_string(c.shape(0)) + " samples where the record holds " +
                       std::to_string(a.shape(0)) + ", so it is not a correction of that record");
        corr = Samples{t, c, input.n};
        o.files[1] = "corrected";
        o.nfiles = 2;
    }

    RunStatePtr state = new_state(1);
    RunState& s = *state;
    // Holds the reader's reports for the record and the reference. It is freed without being read.
    MemoryTextPtr reports = open_memory_text();  // the reader's reports, not kept
    MemoryTextPtr out = open_memory_text();
    std::unique_ptr<CheckComparison> two(new CheckComparison);
    std::vector<std::string> notes;
    bool ok;
    {
        py::gil_scoped_release unlocked;
        // Notes are pushed into a C++ vector, so nothing Python is touched while the GIL is
        // released.
        const NoteSink say = [&notes](const std::string& line) { notes.push_back(line); };
        RecordSource ref_source;
        // ref_source stays empty without a reference.
        if (has_reference)
            ref_source = [&ref, &reports](RunState& into, Refusal& why) {
                return take_record(ref, reports->stream, "reference", into, why);
            };
        GridAgainstRate rate;
        // Both branches need the record taken and check_start's rate grid. Which branch runs
        // depends only on whether corrected was given.
        ok = take_record(input, reports->stream, name.c_str(), s, s.why) && check_start(s, targets, rate, s.why);
        if (ok && o.nfiles == 1) {
            CheckScreening one;
            ok = check_one_record(s, o, rate, ref_source, say, one, s.why);
            if (ok) print_screening_json(out->stream, s, o, one.sc, one.has_targets, one.err_in);
        } else if (ok) {
            // Copies the corrected values over the record's amplitudes, and stops at the first
            // value that is not finite. For example, corrected[3] = NaN gives "corrected[3] is not
            // a finite number (nan)".
            const CorrectedSource corrected_source = [&corr](RunState& in, Refusal& why) {
                const double* v = corr.a.data();
                for (long i = 0; i < in.rec.n; ++i) {
                    if (!std::isfinite(v[i]))
                        return refuse(why, "corrected[%ld] is not a finite number (%g)", i, v[i]);
                    in.rec.amp[i] = v[i];
                }
                return true;
            };
            // Default-made Requirement and LimitSettings.
            const Requirement req;
            const LimitSettings set;
            ok = check_correction(s, o, rate, ref_source, corrected_source, req, set, say, *two, s.why);
            if (ok) print_json(out->stream, s, o, two->r, false);
        }
    }
    if (!ok) raise_refusal(s.why);
    // Returns the JSON object's text together with the notes.
    return py::make_tuple(text_of(*out), notes);
}

// dunvale-baseline's correction on arrays: its three files' values, its report as text
// and as the text of its JSON object (no files named), and its notes.
py::dict baseline(const InArray& t, const InArray& a, py::object velocity_change, py::object reference,
                  py::object units, py::object crossover, py::object reference_sign, bool reference_premean,
                  const std::string& name)
{
    const Samples input = samples_of(t, a, "t", "a");
    BaselineRequest q;
    q.units = units_of(units);
    q.sign_words = "reference_sign=+1 or -1";
    const bool has_reference = !reference.is_none();
    // The equality holds when both or neither are given, so exactly one must be given.
    if (has_reference == !velocity_change.is_none())
        raise_line("give the velocity change: velocity_change=V, or reference=(t, a) (one of them)");
    if (!has_reference) q.velocity_change = finite_number(velocity_change, "velocity_change");
    // reference_sign and reference_premean are refused without a reference; reference_premean
    // counts only when True.
    if (!has_reference && (!reference_sign.is_none() || reference_premean))
        raise_line("reference_sign and reference_premean go with a reference");
    if (!reference_sign.is_none()) {
        const double sign = finite_number(reference_sign, "reference_sign");
        // Only exactly 1 or -1 passes; 0.5 or 2 is refused. The sign is then stored as the integer
        // 1 or -1.
        if (sign != 1 && sign != -1)
            raise_line("reference_sign=" + number_text(sign) + ": give +1 or -1, or None for the correlation's sign");
        q.reference_sign = sign > 0 ? 1 : -1;
    }
    q.reference_premean = reference_premean;
    if (!crossover.is_none()) {
        q.crossover = finite_number(crossover, "crossover");
        if (!(q.crossover > 0)) raise_line("crossover=" + number_text(q.crossover) + ": give a frequency above 0 Hz");
    }
    Samples ref;
    if (has_reference) ref = reference_samples(reference);

    RunStatePtr state = new_state(1);
    RunState& s = *state;
    RunStatePtr ref_state;
    // Without a reference ref_state stays null, and baseline_run receives a null pointer for it.
    if (has_reference) ref_state = new_state(1);
    MemoryTextPtr reports = open_memory_text();  // the reader's reports, not kept
    MemoryTextPtr console = open_memory_text();
    BaselineOutcome b;
    std::vector<std::string> notes;
    std::string json;
    bool ok;
    {
        py::gil_scoped_release unlocked;
        const NoteSink say = [&notes](const std::string& line) { notes.push_back(line); };
        // The reference's record goes into its own state, but a refusal while taking it lands in
        // s.why, so one raise covers every step.
        ok = take_record(input, reports->stream, name.c_str(), s, s.why) &&
             (!has_reference || take_record(ref, reports->stream, "reference", *ref_state, s.why)) &&
             baseline_run(s, ref_state.get(), q, say, b, s.why);
        if (ok) {
            // The empty list means the report and the JSON name no files.
            const std::vector<std::string> no_files;
            print_baseline_text(console->stream, b, q, name.c_str(), no_files);
            json = baseline_json_text(b, name.c_str(), no_files);
        }
    }
    if (!ok) raise_refusal(s.why);

    const std::size_t n = static_cast<std::size_t>(s.rec.n);
    // The spectrum rows come from s after baseline_run.
    const SpectrumRows rows = spectrum_file_rows(s);
    py::dict fields;
    fields["t"] = array_of(s.rec.xa, n);
    // "saturation" here holds baseline_run's removed part, and "corrected" holds its corrected
    // signal.
    fields["saturation"] = array_of(b.removed.data(), n);
    fields["corrected"] = array_of(b.corrected.data(), n);
    fields["srs"] = rows_tuple(rows);
    fields["console"] = text_of(*console);
    fields["report"] = json;
    fields["notes"] = notes;
    return fields;
}

// ---- the result files' lines ----

std::string time_values_text(const InArray& t, const InArray& v)
{
    need_1d(t, "t");
    need_1d(v, "values");
    if (t.shape(0) != v.shape(0))
        raise_line("t and values must hold the same number of samples (they hold " + std::to_string(t.shape(0)) +
                   " and " + std::to_string(v.shape(0)) + ")");
    const long n = static_cast<long>(t.shape(0));
    // Checked before the copy into rec->xa, so at most max_samples times are copied.
    if (n > max_samples)
        raise_line("the record holds " + std::to_string(n) + " samples; the program takes at most 1000000. Cut it to the shock.");
    // The writer reads the times from a record: one made for it, its untouched tables
    // zero pages.
    std::unique_ptr<Record, decltype(&std::free)> rec(static_cast<Record*>(std::calloc(1, sizeof(Record))), &std::free);
    if (!rec) throw std::bad_alloc();
    MemoryTextPtr out = open_memory_text();
    {
        py::gil_scoped_release unlocked;
        // t.data() stays valid without the GIL because t holds the array.
        std::memcpy(rec->xa, t.data(), static_cast<std::size_t>(n) * sizeof(double));
        rec->n = n;
        // write_time_values takes the times from the record and the values from v, which has the
        // same length.
        write_time_values(out->stream, *rec, v.data());
    }
    return text_of(*out);
}

// Writes one line per frequency through write_spectrum_values. This runs with the GIL held, since
// the loop reads the arrays directly.
std::string spectrum_text(const InArray& f, const InArray& pos, const InArray& neg)
{
    need_1d(f, "f");
    need_1d(pos, "pos");
    need_1d(neg, "neg");
    if (pos.shape(0) != f.shape(0) || neg.shape(0) != f.shape(0))
        raise_line("f, pos and neg must hold the same number of values");
    MemoryTextPtr out = open_memory_text();
    for (py::ssize_t k = 0; k < f.shape(0); ++k) write_spectrum_values(out->stream, f.data()[k], pos.data()[k], neg.data()[k]);
    return text_of(*out);
}

}  // namespace

// Registers the functions with their Python argument names and defaults. Arguments after kw_only
// must be given by keyword. For correct, trials, passes, f_ramp and amp_ramp have no default and
// must always be given.
PYBIND11_MODULE(_dunvale, m)
{
    m.doc() = "The compiled core of the dunvale package: see dunvale's own docstrings.";
    m.def("read_record", &read_record, py::arg("path"), py::arg("channel") = py::none(), py::arg("time") = py::none(),
          py::arg("time_unit") = py::none(), py::arg("rate") = py::none(), py::arg("scale") = py::none(),
          py::arg("zero") = py::none(), py::arg("zero_from") = py::none(), py::arg("pre") = py::none(),
          py::arg("post") = py::none(), py::arg("decimal_comma") = false);
    m.def("read_header", &read_header, py::arg("path"));
    m.def("sample_interval", &sample_interval, py::arg("t"));
    m.def("srs", &srs, py::arg("a"), py::arg("dt"), py::arg("freqs") = py::none(), py::arg("q") = 10.0,
          py::arg("filter") = "program", py::arg("type") = "accel", py::arg("ring_out") = py::none());
    m.def("correct", &correct, py::arg("t"), py::arg("a"), py::kw_only(), py::arg("trials"), py::arg("passes"),
          py::arg("seed") = 0, py::arg("max_pts") = 40, py::arg("slope_db") = 6.0, py::arg("f_ramp"),
          py::arg("amp_ramp"), py::arg("threads") = py::none());
    m.def("check", &check, py::arg("t"), py::arg("a"), py::arg("corrected") = py::none(), py::kw_only(),
          py::arg("slope_db") = py::none(), py::arg("f_ramp") = py::none(), py::arg("amp_ramp") = py::none(),
          py::arg("reference") = py::none(), py::arg("velocity_change") = py::none(), py::arg("units") = py::none(),
          py::arg("name") = "array");
    m.def("baseline", &baseline, py::arg("t"), py::arg("a"), py::kw_only(), py::arg("velocity_change") = py::none(),
          py::arg("reference") = py::none(), py::arg("units") = py::none(), py::arg("crossover") = py::none(),
          py::arg("reference_sign") = py::none(), py::arg("reference_premean") = false, py::arg("name") = "array");
    m.def("time_values_text", &time_values_text, py::arg("t"), py::arg("values"));
    m.def("spectrum_text", &spectrum_text, py::arg("f"), py::arg("pos"), py::arg("neg"));
    // Exposes the sample limit, the name of the engine best_engine chooses, and whether MATLAB
    // files can be read, as module constants fixed at import.
    m.attr("max_samples") = max_samples;
    m.attr("engine") = engine_name(best_engine());
    m.attr("reads_matlab") = mat_available();
}

/*
 * Reads a required spectrum from text into a Requirement, interpolates the required amplitude
 * between its breakpoints on log-log axes, and judges a spectrum's peaks at each natural frequency
 * against the tolerance band around it. A caller reads the requirement with read_requirement
 * (which hands the text to parse_requirement), gets a spectrum (limits_spectrum gives the default
 * one), judges it with judge_spectrum, refuses an empty verdict with check_something_judged, and
 * formats the results with the text functions. Every failure comes back as a message in the
 * Refusal, and the Requirement is only meaningful when the call returned true.
 */
#include "tools/limits.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "spectrum/band.h"
#include "spectrum/filter_bank.h"
#include "run/engine.h"
#include "spectrum/spectrum.h"
#include "tools/text.h"

namespace {

// Marks values that do not exist: the rows not judged, the share when nothing is judged, and the
// required amplitude off the requirement.
const double not_a_number = std::numeric_limits<double>::quiet_NaN();

// A whole word that strtod reads as a finite number.
bool whole_number(const std::string& word, double& value)
{
    // An empty word must be refused here: strtod would stop at once, leave end on the terminator
    // and give 0.
    if (word.empty()) return false;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    // The whole word must be consumed, so "12Hz" fails at 'H'; "inf" and "nan" parse but fail
    // isfinite.
    return *end == '\0' && std::isfinite(value);
}

std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t k = 0;
    for (;;) {
        while (k < line.size() && std::strchr(" \t\r\v\f", line[k])) ++k;
        if (k == line.size()) return words;
        const std::size_t start = k;
        while (k < line.size() && !std::strchr(" \t\r\v\f", line[k])) ++k;
        words.push_back(line.substr(start, k - start));
    }
}


// Within one part in 10^9 of each other.
bool same_frequency(double a, double b)
{
    // The tolerance scales with b alone, so it is not symmetric: with b = 100 Hz, a may differ by
    // up to 1e-7 Hz.
    return std::fabs(a - b) <= b * 1e-9;
}

}  // namespace

bool parse_signed_db(const char* text, double& db)
{
    if (!whole_number(text, db)) return false;
    // "+3", "-3", "0" and "0.0" pass; "3" is refused for lacking a sign.
    return text[0] == '+' || text[0] == '-' || db == 0;
}

bool parse_tolerance(const char* text, double& low_db, double& high_db)
{
    const char* comma = std::strchr(text, ',');
    // Exactly one comma: "-3,+6,1" is refused.
    if (!comma || std::strchr(comma + 1, ',')) return false;
    const std::string low(text, comma);
    return parse_signed_db(low.c_str(), low_db) && parse_signed_db(comma + 1, high_db) && low_db < high_db;
}

bool parse_inside(const char* text, double& percent)
{
    return whole_number(text, percent) && percent > 0 && percent <= 100;
}

bool parse_requirement(const std::string& text, const char* name, Requirement& req, Refusal& why)
{
    // Resets to the defaults, so a file without "tolerance" or "inside" lines keeps -3/+6 dB and
    // 90 %.
    req = Requirement();
    long line_no = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++line_no;
        // A '#' anywhere ends the line, even in the middle of a number.
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        const std::vector<std::string> w = words_of(line);
        if (w.empty()) continue;

        // Keywords are tried before breakpoints; a later "tolerance" or "inside" line overwrites
        // an earlier one.
        if (w[0] == "tolerance") {
            if (w.size() != 3 || !parse_signed_db(w[1].c_str(), req.low_db) || !parse_signed_db(w[2].c_str(), req.high_db) ||
                !(req.low_db < req.high_db))
                return refuse(why, "%s line %ld: give the tolerance as \"tolerance LOW HIGH\", in dB with their signs, "
                                   "LOW below HIGH, such as \"tolerance -3 +6\"",
                              name, line_no);
            req.tolerance_given = true;
            continue;
        }
        if (w[0] == "inside") {
            if (w.size() != 2 || !parse_inside(w[1].c_str(), req.inside_percent))
                return refuse(why, "%s line %ld: give the share that must lie inside as \"inside PERCENT\", above 0 "
                                   "and at most 100, such as \"inside 90\"",
                              name, line_no);
            req.inside_given = true;
            continue;
        }
        double f = 0, a = 0;
        if (w.size() != 2 || !whole_number(w[0], f) || !whole_number(w[1], a))
            return refuse(why, "%s line %ld: \"%.60s\" is not a breakpoint \"frequency amplitude\" (two numbers), a "
                               "\"tolerance LOW HIGH\" or an \"inside PERCENT\" line",
                          name, line_no, line.c_str());
        if (!(f > 0)) return refuse(why, "%s line %ld: the frequency %g Hz is not above 0", name, line_no, f);
        if (!(a > 0))
            return refuse(why, "%s line %ld: the amplitude %g is not above 0 (a required spectrum on log-log axes "
                               "needs amplitudes above 0)",
                          name, line_no, a);
        // Equal frequencies are refused too; req.line.back() names the line of the earlier
        // breakpoint.
        if (!req.f.empty() && !(f > req.f.back()))
            return refuse(why, "%s line %ld: the frequency %g Hz does not rise above the one before it (%g Hz, line "
                               "%ld); give the breakpoints in rising frequency",
                          name, line_no, f, req.f.back(), req.line.back());
        req.f.push_back(f);
        req.amp.push_back(a);
        req.line.push_back(line_no);
    }
    // A text ending in '\n' adds no empty line, because the loop stops once start reaches the end.
    if (req.f.size() < 2)
        return refuse(why, "%s ends at line %ld with %zu breakpoint%s; a requirement needs at least two lines "
                           "\"frequency amplitude\"",
                      name, line_no, req.f.size(), req.f.size() == 1 ? "" : "s");
    return true;
}

bool read_requirement(const char* name, Requirement& req, Refusal& why)
{
    FILE* in = std::fopen(name, "rb");
    if (!in) return refuse(why, "cannot open the requirement %s: %s", name, std::strerror(errno));
    std::string text;
    char buf[4096];
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, in)) > 0;) {
        text.append(buf, got);
        // The size is checked after each append, so the text may pass 1 MB by at most one buffer
        // before the refusal.
        if (text.size() > (1u << 20)) {
            std::fclose(in);
            return refuse(why, "the requirement %s is longer than 1 MB; it is a list of breakpoints", name);
        }
    }
    const bool failed = std::ferror(in);
    // errno is saved before fclose, which could change it.
    const int err = errno;
    std::fclose(in);
    if (failed) return refuse(why, "cannot read the requirement %s: %s", name, std::strerror(err));
    return parse_requirement(text, name, req, why);
}

bool requirement_covers(const Requirement& req, double f)
{
    // The tolerance lets a grid frequency computed a hair past an end breakpoint still count as
    // covered.
    return (f >= req.f.front() || same_frequency(f, req.f.front())) && (f <= req.f.back() || same_frequency(f, req.f.back()));
}

double required_at(const Requirement& req, double f)
{
    if (!requirement_covers(req, f)) return not_a_number;
    const std::size_t m = req.f.size();
    // Exact matches come first. This returns a breakpoint's own amplitude without pow rounding,
    // and it stops a covered f slightly above the last breakpoint from reaching the search below,
    // which would run past the end.
    for (std::size_t k = 0; k < m; ++k)
        if (same_frequency(f, req.f[k])) return req.amp[k];
    // f lies above f[0] here, so the search stops at the first breakpoint above f.
    std::size_t k = 1;
    while (req.f[k] < f) ++k;
    const double f1 = req.f[k - 1], f2 = req.f[k], a1 = req.amp[k - 1], a2 = req.amp[k];
    // With breakpoints (10 Hz, 1) and (100 Hz, 10), f = 31.62 gives exponent log 10 / log 10 = 1,
    // so the result is 3.162.
    return a1 * std::pow(f / f1, std::log(a2 / a1) / std::log(f2 / f1));
}

bool enough_samples_per_period(double f, double sr)
{
    // At sr = 1000 the limit is 100 Hz; the small factor admits a frequency computed just above
    // it.
    return f <= sr / 10 * (1 + 1e-9);
}

LimitVerdict judge_spectrum(const Requirement& req, const LimitSettings& set, const double* f, const double* pos,
                            const double* neg, int n, double sr, std::vector<LimitRow>& rows)
{
    LimitVerdict v = {};
    v.required_percent = set.inside_percent;
    // Starting at minus infinity lets the first excess on each side replace the value.
    v.above.db = v.below.db = -std::numeric_limits<double>::infinity();
    // For example, -3 dB gives a factor of 0.708 and +6 dB gives 1.995.
    const double low_factor = std::pow(10.0, set.low_db / 20);
    const double high_factor = std::pow(10.0, set.high_db / 20);
    rows.assign(n, LimitRow{false, not_a_number, not_a_number, not_a_number, false});
    for (int k = 0; k < n; ++k) {
        // Uncovered frequencies count nowhere, not even in covered.
        if (!requirement_covers(req, f[k])) continue;
        ++v.covered;
        // A covered frequency that is too high adds to too_high, leaves its row unjudged and
        // affects no share.
        if (!enough_samples_per_period(f[k], sr)) {
            ++v.too_high;
            continue;
        }
        LimitRow& r = rows[k];
        r.judged = true;
        r.required = required_at(req, f[k]);
        r.lower = r.required * low_factor;
        r.upper = r.required * high_factor;
        ++v.judged;

        struct Peak {
            double value;
            int which;
        };
        // The which field (+1 positive, -1 negative) is what LimitExcess.peak reports.
        Peak peaks[2] = {{pos[k], 1}, {neg[k], -1}};
        int count = 2;
        if (set.maximax) {
            // With maximax only the larger peak is judged, reported as 0.
            peaks[0] = {std::fmax(pos[k], neg[k]), 0};
            count = 1;
        }
        bool inside = true;
        for (int p = 0; p < count; ++p) {
            const double x = peaks[p].value;
            if (x > r.upper) {
                inside = false;
                const double db = 20 * std::log10(x / r.upper);
                if (db > v.above.db) v.above = {true, db, f[k], peaks[p].which};
            } else if (x < r.lower || !(x == x)) {
                inside = false;
                // A peak of 0 gives an infinite excess.
                const double db = 20 * std::log10(r.lower / x);
                if (!v.below.any || db > v.below.db) v.below = {true, db, f[k], peaks[p].which};
            }
        }
        r.inside = inside;
        if (inside) ++v.inside;
    }
    // For example, 24 inside out of 25 judged gives 96 %.
    v.share_percent = v.judged > 0 ? (100.0 * v.inside) / v.judged : not_a_number;
    // A verdict that judged nothing never meets the requirement.
    v.meets = v.judged > 0 && v.share_percent >= v.required_percent;
    return v;
}

std::string verdict_text(const LimitVerdict& v)
{
    return format_text("judged %d, inside %d: %.4g %%, %.4g %% required: %s", v.judged, v.inside, v.share_percent,
                  v.required_percent, v.meets ? "meets the requirement" : "does not meet the requirement");
}

std::string excess_text(const LimitExcess& e)
{
    if (!e.any) return "none";
    return format_text("%.3g dB at %.5g Hz (%s)", e.db, e.f,
                  e.peak > 0 ? "positive peak" : e.peak < 0 ? "negative peak" : "maximax");
}

std::string tolerance_text(const LimitSettings& set)
{
    return format_text("%+g dB/%+g dB", set.low_db, set.high_db);
}

bool limits_spectrum(const double* amp, long n, double dt, int engine, std::vector<double>& f,
                     std::vector<double>& pos, std::vector<double>& neg, Refusal& why)
{
    // The grid is 1-based up to nf; index 0 is unused.
    std::vector<double> grid(max_freqs + 1);
    const int nf = program_frequencies(grid.data());
    int first = 1;
    while (first <= nf && grid[first] < band_low) ++first;
    // Damping 1/(2Q) with Q = 10, that is 0.05.
    const double damp = 1 / (2 * 10.0);
    std::vector<double> a1(nf + 1), a2(nf + 1), b1(nf + 1), b2(nf + 1), b3(nf + 1), scale(nf + 1);
    fill_response_filters(filter_ramp, response_accel, damp, dt, grid.data(), nf, a1.data(), a2.data(), b1.data(),
                          b2.data(), b3.data(), scale.data());
    std::vector<double> P(nf + 1), N(nf + 1);
    const FilterView view = {a1.data(), a2.data(), b1.data(), b2.data(), b3.data(), nf};
    if (engine == engine_reference)
        run_filters_reference(view, amp, n, tail_count(dt), P.data(), N.data());
    else
        run_filters_fast(view, amp, n, tail_count(dt), P.data(), N.data(), engine);
    f.clear();
    pos.clear();
    neg.clear();
    // Outputs are 0-based, so entry 0 is grid[first].
    for (int j = first; j <= nf; ++j) {
        if (!std::isfinite(P[j]) || !std::isfinite(N[j]))
            return refuse(why, "the response at %g Hz overflows: the record's values are too large", grid[j]);
        f.push_back(grid[j]);
        pos.push_back(P[j] * scale[j]);
        // The negative peak is stored as its absolute value, scaled like the positive one.
        neg.push_back(std::fabs(N[j]) * scale[j]);
    }
    return true;
}

bool check_something_judged(const Requirement& req, const LimitVerdict& v, const char* name, double sr, Refusal& why)
{
    if (v.judged > 0) return true;
    // Separates a requirement that misses the grid from one whose covered frequencies are all too
    // high.
    if (v.covered == 0)
        return refuse(why, "the requirement %s (%g Hz to %g Hz) covers none of the natural frequencies, so it judges "
                           "nothing",
                      name, req.f.front(), req.f.back());
    return refuse(why, "the requirement %s (%g Hz to %g Hz) covers %d natural frequenc%s, all above a tenth of the "
                       "sample rate (%g Hz), where a period has fewer than ten samples; it judges nothing",
                  name, req.f.front(), req.f.back(), v.covered, v.covered == 1 ? "y" : "ies", sr / 10);
}

const char* filter_name(FilterKind kind)
{
    // Any kind other than filter_ramp gets the second name.
    return kind == filter_ramp ? "ramp-invariant filter" : "dunvale's filter";
}

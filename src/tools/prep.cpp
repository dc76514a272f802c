// dunvale-prep's work on a file: the format told by content, the channels picked, their
// times built and zeroed, the records written.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "run/state.h"
#include "tools/prep.h"
#include "tools/prep_run.h"

// Named in the refusal that prep_parse gives when prep_detect finds no format.
const char* const prep_formats_read =
    "delimited text (comma, semicolon, tab or blanks), LabVIEW measurement files (.lvm), MATLAB files (.mat v4, v5, "
    "v7.3) and Universal File Format dataset 58 (ASCII and binary)";

// The switch has no default, so the "?" after it is returned only for a value outside the enum.
const char* prep_format_name(PrepFormat format)
{
    switch (format) {
    case prep_text: return "delimited text";
    case prep_lvm: return "LabVIEW measurement file";
    case prep_uff: return "Universal File Format dataset 58";
    case prep_mat: return "MATLAB file";
    }
    return "?";
}

namespace {

// Only the characters of `s` are lowered, so `tail` must be written in lower case: "RUN.MAT" ends
// with ".mat", but no string ends with ".MAT".
bool ends_with(const std::string& s, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + k])) != tail[k]) return false;
    return true;
}

// Whether the bytes look like text: no zero byte and few control characters at the start.
bool looks_like_text(const char* d, std::size_t size)
{
    // Only the first 64 KiB are looked at, so a zero byte further on does not count. Up to 1 % of
    // them may be control characters other than newline, carriage return, tab and form feed: 10 in
    // 1000 bytes passes, 11 fails.
    const std::size_t n = size < 65536 ? size : 65536;
    std::size_t odd = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(d[k]);
        if (c == 0) return false;
        if (c < 32 && c != '\n' && c != '\r' && c != '\t' && c != '\f') ++odd;
    }
    return odd * 100 <= n;
}

// Whether the file starts as a universal file does: a line "-1", then a line whose first
// word is a dataset number (58b for a binary dataset 58).
bool looks_like_uff(const char* d, std::size_t size)
{
    // Blank lines and spaces before the "-1" are skipped; the "-1" line may end in spaces and a
    // carriage return but must then end.
    std::size_t p = 0;
    while (p < size && (d[p] == ' ' || d[p] == '\r' || d[p] == '\n')) ++p;
    // p never passes size, so size - p does not wrap; fewer than two bytes left cannot hold "-1".
    if (size - p < 2 || d[p] != '-' || d[p + 1] != '1') return false;
    p += 2;
    while (p < size && d[p] == ' ') ++p;
    if (p < size && d[p] == '\r') ++p;
    if (p >= size || d[p] != '\n') return false;
    ++p;
    while (p < size && d[p] == ' ') ++p;
    std::size_t digits = 0;
    while (p < size && d[p] >= '0' && d[p] <= '9') {
        ++p;
        ++digits;
    }
    // The optional 'b' marks a binary dataset.
    if (p < size && (d[p] == 'b' || d[p] == 'B')) ++p;
    // One to six digits, then a word end: "58b" and "58 " pass, "58x" and "-1" followed by a line
    // of letters do not.
    return digits > 0 && digits <= 6 && (p == size || d[p] == ' ' || d[p] == '\r' || d[p] == '\n');
}

}  // namespace

// Every check that refuses before the mapping leaves f.data null, so a prep_close after a refusal
// does nothing for those cases.
bool prep_open(const char* path, bool decimal_comma, PrepFile& f, Refusal& why)
{
    // Cleared first so that a PrepFile used before keeps nothing of its last file; path is set
    // before any refusal so later messages can name it.
    f = PrepFile{};
    f.path = path;
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return refuse(why, "cannot open %s: %s", path, std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return refuse(why, "cannot read %s: %s", path, std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return refuse(why, "%s is not a regular file", path);
    }
    // Refused here because a mapping of zero bytes cannot be made.
    if (st.st_size == 0) {
        close(fd);
        return refuse(why, "%s is empty", path);
    }
    void* m = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // The descriptor is closed at once: the mapping stays valid without it.
    close(fd);
    if (m == MAP_FAILED) return refuse(why, "cannot read %s: %s", path, std::strerror(errno));
    // Only a hint about the order of reads; its result is not checked.
    madvise(m, static_cast<std::size_t>(st.st_size), MADV_SEQUENTIAL);
    f.data = static_cast<const char*>(m);
    f.size = static_cast<std::size_t>(st.st_size);
    // Marks the bytes as this function's mapping, which prep_close then unmaps.
    f.mapped = true;
    return prep_parse(f, decimal_comma, why);
}

// The order of the tests matters: MATLAB first, then UFF before the text check, since a binary
// dataset 58 holds bytes that do not look like text; only then text, split into LVM and delimited
// text.
int prep_detect(const char* d, std::size_t size, const std::string& path)
{
    // Either the header text "MATLAB " at byte 0 and " MAT-file" at byte 10, or a ".mat" name on
    // bytes that do not look like text. A ".mat" file that looks like text and has no such header
    // goes on to the other tests.
    if ((size >= 19 && std::memcmp(d, "MATLAB ", 7) == 0 && std::memcmp(d + 10, " MAT-file", 9) == 0) ||
        (ends_with(path, ".mat") && !looks_like_text(d, size)))
        return prep_mat;
    if (looks_like_uff(d, size)) return prep_uff;
    if (!looks_like_text(d, size)) return -1;
    // A UTF-8 byte order mark before the LVM header is allowed.
    const std::size_t p = size >= 3 && std::memcmp(d, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    if (size - p >= 19 && std::memcmp(d + p, "LabVIEW Measurement", 19) == 0) return prep_lvm;
    return prep_text;
}

// prep_open and callers with bytes of their own both come through here; f.format is stored before
// the header reader runs, since prep_read later dispatches on it.
bool prep_parse(PrepFile& f, bool decimal_comma, Refusal& why)
{
    const int format = prep_detect(f.data, f.size, f.path);
    if (format < 0)
        return refuse(why, "%s is not a file that dunvale-prep reads; it reads %s", f.path.c_str(), prep_formats_read);
    f.format = static_cast<PrepFormat>(format);
    switch (f.format) {
    case prep_mat: return mat_header(f, why);
    case prep_uff: return uff_header(f, why);
    case prep_lvm: return lvm_header(f, why);
    case prep_text: break;
    }
    // Stored only on the text path: the LVM, UFF and MATLAB readers run with f.decimal_comma as it
    // already was.
    f.decimal_comma = decimal_comma;
    return text_header(f, why);
}

// Bytes not mapped by prep_open stay the caller's and are not freed; f.data is cleared, so a
// second call does nothing.
void prep_close(PrepFile& f)
{
    if (f.data && f.mapped) munmap(const_cast<char*>(f.data), f.size);
    f.data = nullptr;
}

bool prep_read(PrepFile& f, const std::vector<char>& wanted, Refusal& why)
{
    switch (f.format) {
    case prep_text:
    // Text and LVM share one reader, since both are tables laid out by sep, data_start and
    // columns.
    case prep_lvm: return table_read(f, wanted, why);
    case prep_uff: return uff_read(f, wanted, why);
    case prep_mat: return mat_read(f, wanted, why);
    }
    return false;
}

namespace {

// Lowers byte by byte; used for case-insensitive matches of names, units and file names.
std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Blanks and tabs go, then one pair of matching quotes, then the blanks inside them: `  "Force 1"
// ` gives "Force 1". Unmatched or mixed quotes are kept.
std::string trimmed(const char* text)
{
    std::string s = text;
    auto strip = [&s]() {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    };
    strip();
    // Needs two characters, so a lone quote is not taken as a pair.
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
        s = s.substr(1, s.size() - 2);
        strip();
    }
    return s;
}

// The channels, for a refusal: "1 time, 2 a, 3 b".
std::string channel_list(const PrepFile& f)
{
    std::string s;
    for (std::size_t k = 0; k < f.ch.size(); ++k) {
        if (k > 0) s += ", ";
        // Checked before each entry is added, so the list can pass 700 characters by one entry
        // before "..." ends it.
        if (s.size() > 700) {
            s += "...";
            break;
        }
        s += std::to_string(k + 1);
        if (!f.ch[k].name.empty()) s += " " + f.ch[k].name;
    }
    return s;
}

// A channel by its name (exact, or the one case-insensitive match) or by its number.
bool find_channel(const PrepFile& f, const char* given, int& index, Refusal& why)
{
    // Exact names win first (the first of equal names), then a unique case-insensitive match, and
    // only then a number. So a channel named "2" is found by name before channel 2 by number.
    // Channels without a name are found only by number.
    const std::string want = trimmed(given);
    for (std::size_t k = 0; k < f.ch.size(); ++k)
        if (!f.ch[k].name.empty() && f.ch[k].name == want) {
            index = static_cast<int>(k);
            return true;
        }
    // A second pass counts every case-insensitive match, as more than one is refused rather than
    // guessed.
    int found = -1, matches = 0;
    for (std::size_t k = 0; k < f.ch.size(); ++k)
        if (!f.ch[k].name.empty() && lower(f.ch[k].name) == lower(want)) {
            found = static_cast<int>(k);
            ++matches;
        }
    if (matches == 1) {
        index = found;
        return true;
    }
    if (matches > 1)
        return refuse(why, "%s: %d channels are named \"%s\" when case is ignored; give its number: %s", f.path.c_str(),
                      matches, want.c_str(), channel_list(f).c_str());
    // MATLAB: VAR:COLUMN; UFF: the text of a dataset's first ID line (its name).
    char* end = nullptr;
    // The whole text must be digits for a number: "3x" fails the end check, an empty text is
    // refused by the test on want; numbers count from 1.
    const long num = std::strtol(want.c_str(), &end, 10);
    if (!want.empty() && *end == '\0' && num >= 1 && num <= static_cast<long>(f.ch.size())) {
        index = static_cast<int>(num - 1);
        return true;
    }
    return refuse(why, "%s has no channel \"%s\"; its channels are: %s", f.path.c_str(), want.c_str(),
                  channel_list(f).c_str());
}

// Seconds per unit of a time unit's name; 0 when it is none of s, ms, us.
double unit_seconds(const std::string& unit)
{
    // The value is how many of the unit make one second (s 1, ms 1000, us 1e6); callers divide
    // times by it. An empty or unknown name gives 0, which callers replace by another unit or by
    // 1.
    const std::string u = lower(trimmed(unit.c_str()));
    if (u == "s" || u == "sec" || u == "secs" || u == "second" || u == "seconds") return 1;
    if (u == "ms" || u == "msec" || u == "millisecond" || u == "milliseconds") return 1e3;
    if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs" || u == "usec" || u == "microseconds") return 1e6;
    return 0;
}

// A sample interval for --list: six significant digits.
std::string interval_text(double v)
{
    // Six significant digits: 1/3 gives "0.333333", 0.0001 gives "0.0001".
    char b[40];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

std::string number_text(double v)
{
    // The buffer is larger than the 32 characters prep_format_double writes at most.
    char b[40];
    prep_format_double(v, b);
    return b;
}

// Whether the values rise strictly.
bool rising(const std::vector<double>& v, long& at)
{
    // `at` gets the first index that does not rise; a NaN fails the comparison and stops there
    // too. {0, 1, 1} gives false with at = 2.
    for (std::size_t i = 1; i < v.size(); ++i)
        if (!(v[i] > v[i - 1])) {
            at = static_cast<long>(i);
            return false;
        }
    // Fewer than two values never count as rising, and leave `at` as it was.
    return v.size() >= 2;
}

// Where a sample stands in the file, for messages: "line L" or "sample S".
std::string where(const PrepChannel& ch, long i)
{
    // Text and LVM channels have a line per value; other formats fall back to the sample number,
    // from 1.
    if (static_cast<std::size_t>(i) < ch.line.size()) return "line " + std::to_string(ch.line[static_cast<std::size_t>(i)]);
    return "sample " + std::to_string(i + 1);
}

// The title line: it holds letters, so the program takes it as a header line; cut so
// that it stays one line of the program's 299-byte reads.
std::string title_line(const PrepOptions& o, const PrepChannel& ch, int index, const std::string& zero)
{
    // Each part is cut before the whole: a path over 100 characters keeps its last 97 after "...",
    // the name 60, the unit 20, so that the zero text at the end is more likely to survive the
    // final cut.
    std::string src = o.input;
    if (src.size() > 100) src = "..." + src.substr(src.size() - 97);
    std::string name = ch.name.empty() ? "channel " + std::to_string(index + 1) : ch.name;
    if (name.size() > 60) name = name.substr(0, 60);
    std::string unit = ch.unit.empty() ? "not given" : ch.unit;
    if (unit.size() > 20) unit = unit.substr(0, 20);
    std::string t = "# dunvale-prep: " + src + ", channel " + std::to_string(index + 1) + " " + name + ", unit " + unit +
                    ", scale " + number_text(o.scale) + ", " + zero;
    // Line breaks and zero bytes from names or paths would end the line early, so they become
    // spaces.
    for (char& c : t)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    // 290 bytes stays under the program's 299-byte reads.
    if (t.size() > 290) t.resize(290);
    return t;
}

}  // namespace

// The steps run in order: open, list or choose channels, read only the wanted ones, build times in
// seconds, find time zero, cut and name the records. Writing is left to prep_write.
bool prep_run(const PrepOptions& o, PrepResult& r, Refusal& why)
{
    // "-" is refused before any open, as the readers need a file to map.
    if (std::strcmp(o.input, "-") == 0)
        return refuse(why, "standard input is not read: give the recorder's file by its name (its formats are read "
                           "from a file)");
    PrepFile f;
    // prep_open may have mapped the file before a header reader refused, so it is closed here too.
    if (!prep_open(o.input, o.decimal_comma, f, why)) {
        prep_close(f);
        return false;
    }
    // From here on, every return unmaps the file through this destructor.
    struct Closer {
        PrepFile& f;
        ~Closer() { prep_close(f); }
    } closer{f};
    if (f.ch.empty()) return refuse(why, "%s holds no channel", o.input);
    // Only in a table may channel 0 be a column of times for the others.
    const bool table = f.format == prep_text || f.format == prep_lvm;
    std::vector<char> wanted(f.ch.size(), 0);

    double factor = 0;  // time units per second
    if (o.time_unit) factor = unit_seconds(o.time_unit);

    // Only channel 0 of a table is read, to see whether it holds times; table_read counts every
    // channel's samples anyway, and the other formats give their counts in the header.
    if (o.list) {
        if (table && !f.ch[0].has_base) wanted[0] = 1;
        if (!prep_read(f, wanted, why)) return false;
        long at = 0;
        // Channel 0 is taken as times only when at least one other channel is present and its
        // values rise strictly.
        const bool first_is_time = table && f.ch.size() >= 2 && rising(f.ch[0].v, at);
        double fac = factor;
        // The unit of the times: --time-unit, else channel 0's own unit, else seconds.
        if (fac == 0 && first_is_time) fac = unit_seconds(f.ch[0].unit);
        if (fac == 0) fac = 1;
        r.list = "channel\tname\tunit\tsamples\tinterval_s\n";
        for (std::size_t k = 0; k < f.ch.size(); ++k) {
            const PrepChannel& ch = f.ch[k];
            std::string interval;
            // The interval comes from --rate, else the channel's own time base, else the first
            // column's mean spacing, else it stays empty. Times 0, 1, ..., 99 in "ms" give
            // (99/1000 - 0)/99 = 0.001 s.
            if (o.rate > 0) {
                interval = interval_text(1 / o.rate);
            } else if (ch.has_base) {
                double bf = factor != 0 ? factor : unit_seconds(ch.base_unit);
                interval = interval_text(ch.dx / (bf != 0 ? bf : 1));
            } else if (first_is_time) {
                const std::vector<double>& t = f.ch[0].v;
                interval = interval_text((t.back() / fac - t.front() / fac) / static_cast<double>(t.size() - 1));
            }
            r.list += std::to_string(k + 1) + "\t" + ch.name + "\t" + ch.unit + "\t" + std::to_string(ch.count) + "\t" +
                      interval + "\n";
        }
        return true;
    }

    // The channels to write.
    std::vector<int> chosen;
    int time_ch = -1;
    if (o.time && !find_channel(f, o.time, time_ch, why)) return false;
    // The time channel was found first so that --all can leave it out; in a table a column named
    // "X_Value" is left out too.
    if (o.all) {
        for (std::size_t k = 0; k < f.ch.size(); ++k) {
            const int c = static_cast<int>(k);
            if (c == time_ch) continue;
            if (table && f.ch[k].name == "X_Value") continue;
            chosen.push_back(c);
        }
    } else if (o.channel) {
        int c;
        if (!find_channel(f, o.channel, c, why)) return false;
        chosen.push_back(c);
    } else if (f.ch.size() == 1) {
        chosen.push_back(0);
    } else if (table && f.ch.size() == 2 && time_ch != 1) {
        chosen.push_back(1);
    } else {
        return refuse(why, "%s has %zu channels: give the one to %s: %s", o.input, f.ch.size(),
                      o.all_possible ? "write with -c CH, or --all -o FOLDER" : "read with -c CH", channel_list(f).c_str());
    }
    // The zero-from channel and the time channel are read as well, though neither need be written.
    int from = -1;
    if (o.zero_from && !find_channel(f, o.zero_from, from, why)) return false;
    for (int c : chosen) wanted[static_cast<std::size_t>(c)] = 1;
    if (from >= 0) wanted[static_cast<std::size_t>(from)] = 1;
    if (time_ch >= 0) wanted[static_cast<std::size_t>(time_ch)] = 1;
    // Without --time or --rate, a table's channel 0 may give the times, so it is read.
    if (table && time_ch < 0 && o.rate <= 0) wanted[0] = 1;
    if (!prep_read(f, wanted, why)) return false;
    // --all leaves out a first column that holds the times.
    long rise_at = 0;
    // Dropped only when --all kept channel 0, nothing else gives the times, and channel 0 rises
    // like times.
    if (o.all && table && time_ch < 0 && o.rate <= 0 && !chosen.empty() && chosen[0] == 0 && f.ch.size() >= 2 &&
        !f.ch[0].has_base && rising(f.ch[0].v, rise_at))
        chosen.erase(chosen.begin());
    if (chosen.empty()) return refuse(why, "%s holds no channel besides the times", o.input);

    // The time base of each written channel, in seconds.
    struct Built {
        int c;
        std::vector<double> t, v;
    };
    std::vector<Built> built;
    // The zero-from channel is built even when it is not written, so its onset can be found; it
    // goes last, so built[k] is chosen[k] for every k below chosen.size().
    std::vector<int> all_used = chosen;
    if (from >= 0 && std::find(chosen.begin(), chosen.end(), from) == chosen.end()) all_used.push_back(from);
    for (int c : all_used) {
        const PrepChannel& ch = f.ch[static_cast<std::size_t>(c)];
        Built b;
        b.c = c;
        const long n = static_cast<long>(ch.v.size());
        // Two samples at least, as the mean spacing below divides by n - 1.
        if (n < 2) return refuse(why, "%s: channel %d %s has %ld samples", o.input, c + 1, ch.name.c_str(), n);
        b.t.resize(static_cast<std::size_t>(n));
        double fac = factor;
        std::string unit;
        // --rate gives times already in seconds, so fac is set to 1 and nothing is divided.
        if (o.rate > 0) {
            for (long i = 0; i < n; ++i) b.t[static_cast<std::size_t>(i)] = static_cast<double>(i) / o.rate;
            fac = 1;
        } else {
            int tc = time_ch;
            // A table channel with no --time and no own base takes channel 0 as its times, if
            // channel 0 rises.
            if (tc < 0 && !ch.has_base && table && c != 0) {
                long at = 0;
                if (rising(f.ch[0].v, at)) tc = 0;
            }
            // Refused when the channel chosen to write is itself the one giving the times.
            if (tc == c)
                return refuse(why, "%s: channel %d is the time channel; pick another with -c", o.input, c + 1);
            if (tc >= 0) {
                const PrepChannel& tch = f.ch[static_cast<std::size_t>(tc)];
                // The times may run longer than the channel; only their first n are used and
                // checked.
                if (static_cast<long>(tch.v.size()) < n)
                    return refuse(why, "%s: the times (channel %d) end after %zu samples, channel %d has %ld", o.input,
                                  tc + 1, tch.v.size(), c + 1, n);
                long at = 0;
                std::vector<double> tv(tch.v.begin(), tch.v.begin() + n);
                if (!rising(tv, at))
                    return refuse(why, "%s, %s: the times (channel %d) do not rise", o.input, where(tch, at).c_str(),
                                  tc + 1);
                // Unit: --time-unit first, then the time channel's unit.
                if (fac == 0) fac = unit_seconds(tch.unit);
                for (long i = 0; i < n; ++i) b.t[static_cast<std::size_t>(i)] = tv[static_cast<std::size_t>(i)];
            } else if (ch.has_base) {
                // The channel's own base, in its base unit unless --time-unit is given.
                if (fac == 0) fac = unit_seconds(ch.base_unit);
                for (long i = 0; i < n; ++i)
                    b.t[static_cast<std::size_t>(i)] = ch.x0 + static_cast<double>(i) * ch.dx;
            } else {
                return refuse(why,
                              "%s: channel %d %s has no times: give --time CH (the channel that holds them) or "
                              "--rate HZ (the sample rate)",
                              o.input, c + 1, ch.name.c_str());
            }
            // An unknown unit is taken as seconds. Times 0, 0.5, 1 in "ms" become 0, 0.0005,
            // 0.001.
            if (fac == 0) fac = 1;
            if (fac != 1)
                for (double& t : b.t) t = t / fac;
        }
        b.v.resize(static_cast<std::size_t>(n));
        for (long i = 0; i < n; ++i) {
            // A NaN or infinity in the file, or a product that overflows, is refused.
            const double v = ch.v[static_cast<std::size_t>(i)] * o.scale;
            if (!std::isfinite(v))
                return refuse(why, "%s, %s, channel %d: the value times the scale is not a finite number", o.input,
                              where(ch, i).c_str(), c + 1);
            b.v[static_cast<std::size_t>(i)] = v;
        }
        // Even spacing, and a rate that looks like milliseconds read as seconds.
        const double mean = (b.t[static_cast<std::size_t>(n - 1)] - b.t[0]) / static_cast<double>(n - 1);
        // The worst spacing is measured as a share of the mean spacing: times 0, 1, 2, 3.02 have
        // mean 1.00667 and a last spacing off by 0.013, above the 0.01 limit.
        double worst = 0;
        long worst_at = 0;
        for (long i = 1; i < n; ++i) {
            const double dev = std::fabs((b.t[static_cast<std::size_t>(i)] - b.t[static_cast<std::size_t>(i - 1)]) - mean) / mean;
            if (dev > worst) {
                worst = dev;
                worst_at = i;
            }
        }
        // Only the first written channel is checked for notes, so --all does not repeat them per
        // channel.
        if (worst > 0.01 && c == chosen[0]) {
            char line[512];
            std::snprintf(line, sizeof line,
                          "the times are not evenly spaced: a spacing differs from the mean (%g s) by %.3g samples "
                          "(before %s); the program takes them as evenly spaced",
                          mean, worst, where(ch, worst_at).c_str());
            r.notes.push_back(line);
        }
        // A rate under 80 Hz with the unit only assumed: samples every 0.1 s give 10 Hz and this
        // note.
        if (c == chosen[0] && o.rate <= 0 && !o.time_unit && 1 / mean < 80) {
            char line[512];
            std::snprintf(line, sizeof line,
                          "the sample rate is %g Hz with the times taken as seconds: if they are milliseconds, give "
                          "--time-unit ms",
                          1 / mean);
            r.notes.push_back(line);
        }
        built.push_back(std::move(b));
    }

    // Time zero.
    double t0 = 0;
    // Without --zero, times stay as the file gives them, with t0 0.
    std::string zero_text = "times as in the file";
    std::size_t zb = 0;  // the built channel zero is found in
    // The channel for the onset: the zero-from one; else, of several written, the one with the
    // largest swing from its first sample (the earlier on a tie); else the first written.
    if (o.zero == zero_auto) {
        if (from >= 0) {
            for (std::size_t k = 0; k < built.size(); ++k)
                if (built[k].c == from) zb = k;
        } else if (chosen.size() > 1) {
            double best = -1;
            for (std::size_t k = 0; k < chosen.size(); ++k) {
                double peak = 0;
                // peak is the largest distance of any value from the first value.
                for (double v : built[k].v) peak = std::fmax(peak, std::fabs(v - built[k].v[0]));
                if (peak > best) {
                    best = peak;
                    zb = k;
                }
            }
        }
        const Built& zbc = built[zb];
        Onset on;
        if (!find_onset(zbc.v.data(), static_cast<long>(zbc.v.size()), on, why)) {
            // Copied, since refuse writes why again while its old text is an argument.
            const std::string line = why.line;
            return refuse(why, "%s, channel %d: %s", o.input, zbc.c + 1, line.c_str());
        }
        // t0 is in seconds, as every built time is.
        t0 = zbc.t[static_cast<std::size_t>(on.index)];
        const PrepChannel& zch = f.ch[static_cast<std::size_t>(zbc.c)];
        zero_text = "time zero at the shock's onset, " + number_text(t0) + " s in the file (" +
                    where(zch, on.index) + " of channel " + std::to_string(zbc.c + 1) + ")";
        // Counts the samples before the onset that --pre keeps (all of them when --pre is
        // negative); their span is reported as the quiet stretch, 0 when none is kept.
        long kept = 0;
        for (long i = 0; i < on.index; ++i)
            if (o.pre < 0 || zbc.t[static_cast<std::size_t>(i)] - t0 >= -o.pre) ++kept;
        char line[600];
        // The line number appears only when the channel keeps line numbers.
        std::snprintf(line, sizeof line,
                      "time zero at %s s on the file's time axis (%s%s%ssample %ld of channel %d %s); a quiet "
                      "stretch of %g s (%ld samples) kept before it",
                      number_text(t0).c_str(), zch.line.empty() ? "" : "line ",
                      zch.line.empty() ? "" : std::to_string(zch.line[static_cast<std::size_t>(on.index)]).c_str(),
                      zch.line.empty() ? "" : ", ", on.index + 1, zbc.c + 1, zch.name.c_str(),
                      kept > 0 ? t0 - zbc.t[static_cast<std::size_t>(on.index - kept)] : 0.0, kept);
        r.notes.push_back(line);
    } else if (o.zero == zero_at) {
        t0 = o.zero_time;
        zero_text = "time zero at " + number_text(t0) + " s in the file";
    }

    // Names are compared in lower case, so "a" and "A" give a.txt and A_2.txt and stay apart on a
    // file system that ignores case.
    std::set<std::string> used;
    for (int c : chosen) {
        // Every chosen channel was built above, so b is found.
        Built* b = nullptr;
        for (Built& x : built)
            if (x.c == c) b = &x;
        const PrepChannel& ch = f.ch[static_cast<std::size_t>(c)];
        PrepRecord rec;
        rec.name = ch.name;
        const long n = static_cast<long>(b->t.size());
        // Times are shifted by t0 and then cut by --pre and --post, a negative value meaning no
        // limit on that side.
        for (long i = 0; i < n; ++i) {
            const double t = b->t[static_cast<std::size_t>(i)] - t0;
            if (o.pre >= 0 && t < -o.pre) continue;
            if (o.post >= 0 && t > o.post) continue;
            rec.t.push_back(t);
            rec.v.push_back(b->v[static_cast<std::size_t>(i)]);
        }
        if (rec.t.size() < 2)
            return refuse(why, "%s: %zu samples of channel %d are left between --pre and --post", o.input, rec.t.size(),
                          c + 1);
        // Only a note: the record is kept whole.
        if (rec.t.size() > static_cast<std::size_t>(max_samples)) {
            char line[400];
            std::snprintf(line, sizeof line,
                          "channel %d: %zu samples, and the program reads only the first 1000000: cut the record with "
                          "--pre SECONDS and --post SECONDS",
                          c + 1, rec.t.size());
            r.notes.push_back(line);
        }
        rec.title = title_line(o, ch, c, zero_text);
        // Unnamed channels get "channel" and their number; names are made file-safe and cut to 80
        // characters, and the same text heads the values' column.
        std::string nm = ch.name.empty() ? "channel" + std::to_string(c + 1) : prep_safe_name(ch.name);
        if (nm.size() > 80) nm.resize(80);
        rec.columns = "time(s)\t" + nm + (ch.unit.empty() ? "" : "(" + prep_safe_name(ch.unit) + ")");
        std::string file = nm;
        for (int k = 2; used.count(lower(file + ".txt")); ++k) file = nm + "_" + std::to_string(k);
        used.insert(lower(file + ".txt"));
        rec.file_name = file + ".txt";
        r.rec.push_back(std::move(rec));
    }
    // Each reader note goes in at the front, so the reader's notes come before the run's, the last
    // of them first.
    for (const std::string& note : f.notes) r.notes.insert(r.notes.begin(), note);
    return true;
}

// The file a path leads to: a symbolic link followed to what it names (even when that
// does not exist yet), so that writing through a temporary file and a rename replaces
// the file the link points at and keeps the link.
static std::string link_target(const std::string& path)
{
    // Up to 40 links are followed; past that the path reached is returned as it stands.
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        // A link whose size reads as 0 gets a 4096-byte buffer; readlink does not end the text
        // with a zero, so its length builds the string.
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t len = readlink(p.c_str(), buf.data(), buf.size() - 1);
        if (len < 0) return p;
        const std::string to(buf.data(), static_cast<std::size_t>(len));
        const std::size_t slash = p.rfind('/');
        // A relative target is read from the link's own folder; a path without '/' takes the
        // target as given.
        p = to[0] == '/' || slash == std::string::npos ? to : p.substr(0, slash + 1) + to;
    }
    return p;
}

// Everything is checked before anything is written, and every file is staged before any rename, so
// a refusal during checks or staging leaves the outputs as they were.
bool prep_write(const PrepOptions& o, const PrepResult& r, Refusal& why)
{
    // The input's device and inode let a target be refused even when it reaches the input through
    // another name or link.
    struct stat in_st;
    if (stat(o.input, &in_st) != 0) return refuse(why, "cannot read %s: %s", o.input, std::strerror(errno));
    std::vector<std::string> targets;
    if (o.all) {
        struct stat st;
        if (stat(o.output, &st) != 0) {
            // A missing folder is made; any other failure of stat, or of mkdir, is refused.
            if (errno != ENOENT || mkdir(o.output, 0777) != 0)
                return refuse(why, "cannot make the folder %s: %s", o.output, std::strerror(errno));
        } else if (!S_ISDIR(st.st_mode)) {
            return refuse(why, "%s is not a folder (--all writes one file per channel into a folder)", o.output);
        }
        // Targets follow the order of r.rec, so targets[k] is written from r.rec[k].
        for (const PrepRecord& rec : r.rec) targets.push_back(link_target(std::string(o.output) + "/" + rec.file_name));
    } else {
        // A single output is written from r.rec[0].
        targets.push_back(link_target(o.output));
    }
    for (const std::string& t : targets) {
        struct stat st;
        if (stat(t.c_str(), &st) == 0) {
            if (st.st_dev == in_st.st_dev && st.st_ino == in_st.st_ino)
                return refuse(why, "%s is the input file: it is never written over", t.c_str());
            if (!S_ISREG(st.st_mode)) return refuse(why, "%s is not a regular file", t.c_str());
        }
    }
    std::vector<std::string> temps;
    for (std::size_t k = 0; k < targets.size(); ++k) {
        std::string temp;
        // A failed stage removes the temporaries staged before it.
        if (!prep_stage(targets[k], prep_record_text(r.rec[k]), temp, why)) {
            for (const std::string& x : temps) unlink(x.c_str());
            return false;
        }
        temps.push_back(temp);
    }
    for (std::size_t k = 0; k < targets.size(); ++k) {
        if (rename(temps[k].c_str(), targets[k].c_str()) != 0) {
            const int err = errno;
            // A failed rename removes the temporaries not yet renamed; targets renamed before it
            // stay replaced.
            for (std::size_t j = k; j < temps.size(); ++j) unlink(temps[j].c_str());
            return refuse(why, "cannot write %s: %s", targets[k].c_str(), std::strerror(err));
        }
    }
    return true;
}

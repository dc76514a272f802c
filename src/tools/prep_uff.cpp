// Universal File Format, dataset 58 (function at nodal DOF) in ASCII, and its binary
// form 58b, whose identifier line declares the byte order, the floating-point format,
// the number of ASCII header lines (11) and the byte count of the binary block that
// follows them. Each dataset is one channel: ID line 1 names it, record 7 gives the
// ordinate type, the number of values and the abscissa's start and increment, records 8
// and 9 the abscissa's and the ordinate's unit labels. Other datasets are skipped.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/state.h"
#include "tools/prep.h"
#include "tools/prep_lines.h"

namespace {

std::string trim(const char* b, const char* e)
{
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
    return std::string(b, e);
}

// A dataset boundary is a line that reads -1 once blanks are trimmed.
bool is_end_mark(const char* b, const char* e) { return trim(b, e) == "-1"; }

// The blank-separated words of a line; Fortran's D exponents read as E.
std::vector<std::string> words(const char* b, const char* e)
{
    std::vector<std::string> w;
    std::vector<Field> fields;
    split_fields(b, e, ' ', fields);
    for (const Field& f : fields) {
        std::string s(f.b, f.e);
        for (char& c : s)
            if (c == 'D' || c == 'd') c = 'E';
        w.push_back(s);
    }
    return w;
}

// Base 10, and the whole string must be consumed: "12x" and "" fail.
bool to_long(const std::string& s, long& v)
{
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return !s.empty() && *end == '\0';
}

// No decimal comma; callers have already turned D exponents into E.
bool to_double(const std::string& s, double& v)
{
    return prep_number(s.data(), s.data() + s.size(), false, v);
}

// The label in columns 48 to 67 of a data characteristics record (records 8 to 11).
std::string units_label(const char* b, const char* e)
{
    // One-based columns 48 to 67 are offsets 47 to 66. A line of 47 characters or fewer has no
    // label, and a shorter line gives what it has: 60 characters give offsets 47 to 59, trimmed.
    if (e - b <= 47) return {};
    const char* s = b + 47;
    const char* t = e - b > 67 ? b + 67 : e;
    return trim(s, t);
}

}  // namespace

// Scans the whole file. Each dataset is a -1 line followed by an identifier line. For each 58 or
// 58b, one channel goes into f.ch and its data location into f.uff at the same index, which
// uff_read relies on. Values are not read here; only the offset and byte length of each data block
// are kept.
bool uff_header(PrepFile& f, Refusal& why)
{
    const char* d = f.data;
    const std::size_t size = f.size;
    std::size_t pos = 0;
    const char *b, *e;
    long line = 0;
    int datasets = 0;
    while (pos < size) {
        pos = next_line(d, size, pos, b, e);
        ++line;
        if (!is_end_mark(b, e)) continue;
        if (pos >= size) break;
        pos = next_line(d, size, pos, b, e);
        ++line;
        const std::vector<std::string> id = words(b, e);
        if (id.empty()) continue;
        const bool binary = id[0] == "58b" || id[0] == "58B";
        // Another dataset is consumed through its closing -1, so the next pass looks for the
        // opening -1 that follows.
        if (id[0] != "58" && !binary) {
            // Another dataset: skipped to its end mark (ASCII only).
            while (pos < size) {
                pos = next_line(d, size, pos, b, e);
                ++line;
                if (is_end_mark(b, e)) break;
            }
            continue;
        }
        ++datasets;
        const long first_line = line;
        PrepFile::UffData u;
        u.binary = binary;
        // These defaults serve ASCII 58, whose identifier line has no further words. For example,
        // "58b 1 2 11 4096" reads as little-endian, IEEE, 11 header lines and a 4096-byte block.
        long byte_order = 1, float_format = 2, ascii_lines = 11, bytes = 0;
        if (binary) {
            if (id.size() < 5 || !to_long(id[1], byte_order) || !to_long(id[2], float_format) ||
                !to_long(id[3], ascii_lines) || !to_long(id[4], bytes) || bytes < 0)
                return refuse(why, "%s, line %ld: a dataset 58b whose identifier line does not give its byte order, "
                                   "number format, header lines and byte count",
                              f.path.c_str(), line);
            if (byte_order != 1 && byte_order != 2)
                return refuse(why, "%s, line %ld: dataset 58b byte order %ld (1 little-endian and 2 big-endian are read)",
                              f.path.c_str(), line, byte_order);
            if (float_format != 2)
                return refuse(why, "%s, line %ld: dataset 58b number format %ld (only 2, IEEE 754, is read)",
                              f.path.c_str(), line, float_format);
            if (ascii_lines != 11)
                return refuse(why, "%s, line %ld: dataset 58b with %ld header lines (11 are read)", f.path.c_str(), line,
                              ascii_lines);
            u.little = byte_order == 1;
        }
        // Records 1 to 11.
        std::vector<std::string> rec;
        std::vector<std::string> raw;
        // The 11 header lines are kept raw, because record 7 is cut by column and records 8 and 9
        // by columns 48 to 67.
        for (int k = 0; k < 11; ++k) {
            if (pos >= size)
                return refuse(why, "%s: dataset 58 number %d ends inside its header (line %ld)", f.path.c_str(),
                              datasets, line);
            pos = next_line(d, size, pos, b, e);
            ++line;
            raw.emplace_back(b, e);
        }
        PrepChannel ch;
        ch.name = trim(raw[0].data(), raw[0].data() + raw[0].size());
        // Record 7 is written (3I10,3E13.5): its columns first, since a full field has no
        // blank before it; then its words, for writers that widen the fields.
        std::vector<std::string> r7;
        const std::string& rec7 = raw[6];
        // The bounds of 3I10,3E13.5: three integers 10 wide, then reals 13 wide. A line "2, 1024,
        // 1, 0.00000E+00, 1.00000E-03" in those columns gives type 2, 1024 values, even spacing,
        // start 0 and increment 0.001.
        const std::size_t cols[6][2] = {{0, 10}, {10, 20}, {20, 30}, {30, 43}, {43, 56}, {56, 69}};
        for (const auto& c : cols)
            if (c[0] < rec7.size()) {
                const std::size_t end = c[1] < rec7.size() ? c[1] : rec7.size();
                std::string w = trim(rec7.data() + c[0], rec7.data() + end);
                for (char& ch7 : w)
                    if (ch7 == 'D' || ch7 == 'd') ch7 = 'E';
                r7.push_back(w);
            }
        long type = 0, n = 0, even = 0;
        double x0 = 0, dx = 0;
        // Fails when any of the five words does not parse or n is negative. A failed first pass
        // may leave some values set; the second pass overwrites them or ends in refusal.
        const auto form = [&](const std::vector<std::string>& w) {
            return w.size() >= 5 && to_long(w[0], type) && to_long(w[1], n) && to_long(w[2], even) &&
                   to_double(w[3], x0) && to_double(w[4], dx) && n >= 0;
        };
        if (!form(r7)) r7 = words(rec7.data(), rec7.data() + rec7.size());
        if (!form(r7))
            return refuse(why, "%s, line %ld: record 7 of dataset 58 number %d does not give its data form",
                          f.path.c_str(), first_line + 7, datasets);
        // Types 2 and 4 are real and 5 and 6 complex. Complex datasets are kept here and refused
        // only when uff_read is asked for them; 4 and 6 hold doubles.
        if (type != 2 && type != 4 && type != 5 && type != 6)
            return refuse(why, "%s, line %ld: dataset 58 number %d has ordinate data type %ld (2 and 4, real, are read)",
                          f.path.c_str(), first_line + 7, datasets, type);
        u.complex_data = type == 5 || type == 6;
        u.doubles = type == 4 || type == 6;
        // An even flag of 0 means abscissa values are stored among the data; uff_read refuses such
        // datasets.
        u.has_x = even == 0;
        u.per_line = u.doubles ? 4 : 6;
        ch.count = n;
        ch.base_unit = units_label(raw[7].data(), raw[7].data() + raw[7].size());
        ch.unit = units_label(raw[8].data(), raw[8].data() + raw[8].size());
        // A time base needs even spacing and a positive, finite increment: x0 0 and dx 0.001 place
        // samples at 0, 0.001, 0.002. Otherwise has_base stays false.
        if (even == 1 && dx > 0 && std::isfinite(dx) && std::isfinite(x0)) {
            ch.has_base = true;
            ch.x0 = x0;
            ch.dx = dx;
        }
        // Values start at the byte after record 11.
        u.offset = pos;
        if (binary) {
            // pos is at most size here, so size - pos cannot wrap.
            if (static_cast<std::size_t>(bytes) > size - pos)
                return refuse(why, "%s: dataset 58b number %d declares %ld bytes of data, and the file ends after %zu",
                              f.path.c_str(), datasets, bytes, size - pos);
            u.bytes = static_cast<std::size_t>(bytes);
            pos += u.bytes;
            // The end mark follows the binary block.
            if (pos < size) {
                pos = next_line(d, size, pos, b, e);
                // One empty line is allowed between the block and -1. A file that ends right after
                // the block needs no -1.
                if (b == e && pos < size) pos = next_line(d, size, pos, b, e);
                if (!is_end_mark(b, e))
                    return refuse(why, "%s: dataset 58b number %d is not closed by -1 after its %ld bytes",
                                  f.path.c_str(), datasets, bytes);
            }
        } else {
            // end is the start of the -1 line, so bytes covers the value lines with their endings;
            // without a -1, it covers the data up to the end of the file.
            std::size_t end = pos;
            while (pos < size) {
                end = pos;
                pos = next_line(d, size, pos, b, e);
                ++line;
                if (is_end_mark(b, e)) break;
                end = pos;
            }
            u.bytes = end - u.offset;
        }
        f.ch.push_back(ch);
        f.uff.push_back(u);
    }
    if (f.ch.empty())
        return refuse(why, "%s: a universal file without a dataset 58 or 58b (the datasets of functions)", f.path.c_str());
    return true;
}

// Reads the values of wanted datasets; wanted is indexed like f.ch and f.uff. Complex and unevenly
// spaced datasets are refused only when wanted.
bool uff_read(PrepFile& f, const std::vector<char>& wanted, Refusal& why)
{
    for (std::size_t k = 0; k < f.ch.size(); ++k) {
        if (!wanted[k]) continue;
        PrepChannel& ch = f.ch[k];
        const PrepFile::UffData& u = f.uff[k];
        if (u.complex_data)
            return refuse(why, "%s: dataset %zu holds complex values; a time history is real", f.path.c_str(), k + 1);
        if (u.has_x)
            return refuse(why, "%s: dataset %zu has uneven abscissa spacing; only even spacing is read", f.path.c_str(),
                          k + 1);
        ch.v.clear();
        const char* d = f.data + u.offset;
        // Memory only for values the dataset can hold: a binary value takes 4 or 8 bytes,
        // an ASCII one at least a character and a blank.
        const std::size_t w = u.binary ? (u.doubles ? 8 : 4) : 2;
        if (u.bytes / w < static_cast<std::size_t>(ch.count))
            return refuse(why, "%s: dataset %zu declares %ld values, and its %zu bytes of data hold at most %zu",
                          f.path.c_str(), k + 1, ch.count, u.bytes, u.bytes / w);
        ch.v.reserve(static_cast<std::size_t>(ch.count));
        if (u.binary) {
            for (long i = 0; i < ch.count; ++i) {
                unsigned char raw[8];
                std::memcpy(raw, d + static_cast<std::size_t>(i) * w, w);
                // Bytes are reversed when the file's order differs from the machine's, as for byte
                // order 2 on a little-endian machine. The check uses GCC and Clang predefined
                // macros.
                const bool swap = u.little != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
                if (swap)
                    for (std::size_t a = 0, z = w - 1; a < z; ++a, --z) std::swap(raw[a], raw[z]);
                double v;
                if (u.doubles) {
                    std::memcpy(&v, raw, 8);
                } else {
                    float x;
                    std::memcpy(&x, raw, 4);
                    v = x;
                }
                if (!std::isfinite(v))
                    return refuse(why, "%s: dataset %zu, sample %ld: the value is not a finite number (%g)",
                                  f.path.c_str(), k + 1, i + 1, v);
                ch.v.push_back(v);
            }
        } else {
            std::size_t pos = 0;
            const char *b, *e;
            std::vector<Field> fields;
            // Words are read across lines until count values are read or the block ends. Giving
            // next_line u.bytes as the size keeps it inside this dataset. Words past count on the
            // last line are parsed and checked, but not stored.
            while (pos < u.bytes && static_cast<long>(ch.v.size()) < ch.count) {
                pos = next_line(d, u.bytes, pos, b, e);
                split_fields(b, e, ' ', fields);
                for (const Field& x : fields) {
                    std::string s(x.b, x.e);
                    for (char& c : s)
                        if (c == 'D' || c == 'd') c = 'E';
                    double v;
                    if (!to_double(s, v))
                        return refuse(why, "%s: dataset %zu, sample %zu: \"%.40s\" is not a number", f.path.c_str(),
                                      k + 1, ch.v.size() + 1, s.c_str());
                    if (!std::isfinite(v))
                        return refuse(why, "%s: dataset %zu, sample %zu: \"%.40s\" is not a finite number",
                                      f.path.c_str(), k + 1, ch.v.size() + 1, s.c_str());
                    if (static_cast<long>(ch.v.size()) < ch.count) ch.v.push_back(v);
                }
            }
            if (static_cast<long>(ch.v.size()) < ch.count)
                return refuse(why, "%s: dataset %zu declares %ld values and holds %zu", f.path.c_str(), k + 1, ch.count,
                              ch.v.size());
        }
        // read marks the channel's values as loaded.
        ch.read = true;
    }
    return true;
}

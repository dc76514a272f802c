// MATLAB files (.mat v4, v5 and v7.3) through libmatio. Each real numeric variable is a
// channel when it is a vector (named VAR), and each column of a matrix is one (named
// VAR:COLUMN, from 1). The header pass reads the variables' descriptions only; the
// values are read column by column, converted to double by libmatio.

#include <string>
#include <vector>

#include "run/state.h"
#include "tools/prep.h"

#ifdef DUNVALE_MATIO

#include <matio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// libmatio reports its errors through this function: they become refusals, not lines
// on the terminal.
std::string* mat_last_error = nullptr;
void mat_log(int level, char* message)
{
    if (!mat_last_error || level > 2 || !message) return;
    // One line: libhdf5's reports run over several, the reason on the one that starts
    // "minor:".
    std::string m = message;
    const std::size_t minor = m.rfind("minor: ");
    if (minor != std::string::npos) m = m.substr(minor + 7);
    m = m.substr(0, m.find('\n'));
    *mat_last_error = m;
}

bool numeric(matio_classes c)
{
    switch (c) {
    case MAT_C_DOUBLE:
    case MAT_C_SINGLE:
    case MAT_C_INT8:
    case MAT_C_UINT8:
    case MAT_C_INT16:
    case MAT_C_UINT16:
    case MAT_C_INT32:
    case MAT_C_UINT32:
    case MAT_C_INT64:
    case MAT_C_UINT64: return true;
    default: return false;
    }
}

struct MatOpen {
    mat_t* m = nullptr;
    std::string error;
    explicit MatOpen(const char* path)
    {
        mat_last_error = &error;
        Mat_LogInitFunc("dunvale-prep", mat_log);
        m = Mat_Open(path, MAT_ACC_RDONLY);
    }
    ~MatOpen()
    {
        if (m) Mat_Close(m);
        mat_last_error = nullptr;
    }
};

}  // namespace

bool mat_available() { return true; }

namespace {

std::uint32_t u32(const char* p, bool swap)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}

// One data element of a version 5 file at d[pos, to): its type, its data and where the
// next one starts. False when its tag does not fit.
struct V5Element {
    std::uint32_t type;
    const char* data;
    std::uint64_t bytes;
    std::size_t next;
};

bool v5_element(const char* d, std::size_t pos, std::size_t to, bool swap, V5Element& e)
{
    if (pos > to || to - pos < 8) return false;
    const std::uint32_t tag = u32(d + pos, swap);
    if (tag >> 16) {  // a small data element: its data in the tag
        e = {tag & 0xffff, d + pos + 4, tag >> 16, pos + 8};
        return e.bytes <= 4;
    }
    e = {tag, d + pos + 8, u32(d + pos + 4, swap), 0};
    if (e.bytes > to - pos - 8) return false;
    e.next = static_cast<std::size_t>((pos + 8 + e.bytes + 7) / 8 * 8);
    return true;
}

// Whether the uncompressed matrix whose data are d[from, to) holds its array flags and
// dimensions, and its dimensions ask for no more values than those bytes can hold (a
// value takes one byte at least): a damaged dimensions element makes libmatio take
// memory for all the values it claims. The dimensions of sparse matrices, which may be
// much larger than what they store, are not held against their bytes.
bool v5_dims_fit(const char* d, std::size_t from, std::size_t to, bool swap)
{
    if (from == to) return true;  // an empty matrix (an empty cell) has no elements at all
    // Its array flags and its dimensions must lie inside it: libmatio reads them on
    // beyond its end.
    V5Element flags, dims;
    if (!v5_element(d, from, to, swap, flags) || flags.bytes < 4) return false;
    const std::uint32_t cls = u32(flags.data, swap) & 0xff;
    if (!v5_element(d, flags.next, to, swap, dims)) return false;
    if (cls == 5) return true;
    double values = 1;
    for (std::uint64_t k = 0; k + 4 <= dims.bytes; k += 4) values *= static_cast<double>(u32(dims.data + k, swap));
    return values <= static_cast<double>(to - from);
}

// Whether the tags of the data elements in d[from, to) of a version 5 file lie within
// it, and those inside an uncompressed matrix within the matrix (a dimensions tag that
// claims gigabytes makes libmatio take them) with dimensions that fit (v5_dims_fit), down
// to `depth` levels. The offset of the
// first bad tag in `bad`.
bool v5_tags_inside(const char* d, std::size_t from, std::size_t to, bool swap, int depth, std::size_t& bad)
{
    std::size_t pos = from;
    while (pos < to) {
        bad = pos;
        if (to - pos < 8) return false;
        const std::uint32_t type = u32(d + pos, swap);
        if (type >> 16) {  // a small data element: its data in the tag
            pos += 8;
            continue;
        }
        const std::uint64_t bytes = u32(d + pos + 4, swap);
        if (bytes > to - pos - 8) return false;
        if (type == 14 && depth > 0 &&
            (!v5_dims_fit(d, pos + 8, pos + 8 + bytes, swap) ||
             !v5_tags_inside(d, pos + 8, pos + 8 + bytes, swap, depth - 1, bad)))
            return false;
        std::uint64_t next = pos + 8 + bytes;
        if (type != 15) next = (next + 7) / 8 * 8;  // elements other than compressed ones are padded to 8 bytes
        if (next > to) next = to;                   // the padding of the last element may be missing
        pos = static_cast<std::size_t>(next);
    }
    return true;
}

// Whether every data element of a version 5 file lies within the file: libmatio reads a
// truncated element's values as zeros without a word.
bool v5_whole(const PrepFile& f, Refusal& why)
{
    const char* d = f.data;
    const std::size_t size = f.size;
    if (size < 7 || std::memcmp(d, "MATLAB ", 7) != 0) return true;  // version 4
    // libmatio goes by the version word and the byte-order mark at the end of the
    // 128-byte header, not by the text: 0x0100 for version 5, 0x0200 for 7.3 (HDF5).
    if (size < 128 || !((d[126] == 'I' && d[127] == 'M') || (d[126] == 'M' && d[127] == 'I')))
        return refuse(why, "%s is not a MATLAB file that can be read (its 128-byte header is not whole)",
                      f.path.c_str());
    const bool little_file = d[126] == 'I' && d[127] == 'M';
    const unsigned char v0 = static_cast<unsigned char>(d[124]), v1 = static_cast<unsigned char>(d[125]);
    const unsigned version = little_file ? v0 | v1 << 8 : v0 << 8 | v1;
    if (version == 0x0200) return true;
    if (version != 0x0100)
        return refuse(why, "%s is not a MATLAB file that can be read (version word 0x%04x)", f.path.c_str(), version);
    const bool swap = little_file != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    std::size_t pos = 128;
    while (pos < size) {
        if (size - pos < 8) return refuse(why, "%s is a truncated MATLAB file (it ends inside a data tag)", f.path.c_str());
        const std::uint32_t type = u32(d + pos, swap);
        if (type >> 16) {  // a small data element: its data in the tag
            pos += 8;
            continue;
        }
        const std::uint64_t bytes = u32(d + pos + 4, swap);
        if (bytes > size - pos - 8)
            return refuse(why, "%s is a truncated MATLAB file: a data element of %llu bytes at byte %zu, and the file "
                               "ends after %zu",
                          f.path.c_str(), static_cast<unsigned long long>(bytes), pos, size - pos - 8);
        std::size_t bad = 0;
        if (type == 14 && !v5_tags_inside(d, pos + 8, pos + 8 + bytes, swap, 8, bad))
            return refuse(why, "%s is a damaged MATLAB file: a data element at byte %zu does not fit in its matrix",
                          f.path.c_str(), bad);
        if (type == 14 && !v5_dims_fit(d, pos + 8, pos + 8 + bytes, swap))
            return refuse(why, "%s is a damaged MATLAB file: the matrix at byte %zu declares dimensions that its %llu "
                               "bytes cannot hold",
                          f.path.c_str(), pos, static_cast<unsigned long long>(bytes));
        std::uint64_t next = pos + 8 + bytes;
        if (type != 15) next = (next + 7) / 8 * 8;  // elements other than compressed ones are padded to 8 bytes
        pos = static_cast<std::size_t>(next);
    }
    return true;
}

// Whether a version 4 file (one without the text header of versions 5 and 7.3) is a
// sequence of whole matrices: a damaged header makes libmatio take gigabytes.
bool v4_whole(const PrepFile& f, Refusal& why)
{
    const char* d = f.data;
    const std::size_t size = f.size;
    if (size >= 7 && std::memcmp(d, "MATLAB ", 7) == 0) return true;
    std::size_t pos = 0;
    while (pos < size) {
        if (size - pos < 20)
            return refuse(why, "%s is not a whole MATLAB file (version 4: a matrix header cut at byte %zu)",
                          f.path.c_str(), pos);
        // The type MOPT tells the byte order (M 0 little-endian, 1 big-endian).
        bool swap = false;
        std::uint32_t type = u32(d + pos, false);
        if (type > 4999) {
            swap = true;
            type = u32(d + pos, true);
        }
        const std::uint32_t m = type / 1000, o = type / 100 % 10, p = type / 10 % 10, t = type % 10;
        const std::uint64_t rows = u32(d + pos + 4, swap), cols = u32(d + pos + 8, swap);
        const std::uint32_t imag = u32(d + pos + 12, swap), namlen = u32(d + pos + 16, swap);
        const unsigned widths[6] = {8, 4, 4, 2, 2, 1};
        if (type > 4999 || m > 4 || o != 0 || p > 5 || t > 2 || imag > 1 || namlen == 0 || namlen > 4096)
            return refuse(why, "%s is not a MATLAB file that can be read (version 4: a bad matrix header at byte %zu)",
                          f.path.c_str(), pos);
        const double bytes = static_cast<double>(rows) * static_cast<double>(cols) * widths[p] * (imag ? 2 : 1);
        if (20.0 + namlen + bytes > static_cast<double>(size - pos))
            return refuse(why, "%s is a truncated MATLAB file (version 4: the matrix at byte %zu needs %.0f bytes, "
                               "and the file ends after %zu)",
                          f.path.c_str(), pos, 20.0 + namlen + bytes, size - pos);
        pos += 20 + namlen + static_cast<std::size_t>(bytes);
    }
    return true;
}

}  // namespace

bool mat_header(PrepFile& f, Refusal& why)
{
    if (!v5_whole(f, why) || !v4_whole(f, why)) return false;
    MatOpen mo(f.path.c_str());
    if (!mo.m)
        return refuse(why, "%s cannot be read as a MATLAB file%s%s", f.path.c_str(), mo.error.empty() ? "" : ": ",
                      mo.error.c_str());
    int skipped = 0;
    for (matvar_t* v; (v = Mat_VarReadNextInfo(mo.m)) != nullptr; Mat_VarFree(v)) {
        if (!v->name || !numeric(v->class_type) || v->isComplex || v->rank != 2 || v->dims[0] == 0 ||
            v->dims[1] == 0) {
            ++skipped;
            continue;
        }
        const std::size_t rows = v->dims[0], cols = v->dims[1];
        // A stored value takes a byte at least, and a compressed variable gives at most
        // about 1032 bytes from one (zlib's limit): a larger count is a damaged header,
        // refused before any memory is taken for it.
        const double most =
            (v->compression == MAT_COMPRESSION_NONE ? 1.0 : 1032.0) * static_cast<double>(f.size) + 4096;
        if (static_cast<double>(rows) * static_cast<double>(cols) > most) {
            const std::string name = v->name;
            Mat_VarFree(v);
            return refuse(why, "%s: the variable %s declares %zu by %zu values, more than a file of %zu bytes can hold",
                          f.path.c_str(), name.c_str(), rows, cols, f.size);
        }
        if (rows == 1 || cols == 1) {
            PrepChannel ch;
            ch.name = v->name;
            ch.count = static_cast<long>(rows * cols);
            f.ch.push_back(ch);
            f.mat_var.push_back(v->name);
            f.mat_col.push_back(0);
        } else {
            for (std::size_t c = 0; c < cols; ++c) {
                PrepChannel ch;
                ch.name = std::string(v->name) + ":" + std::to_string(c + 1);
                ch.count = static_cast<long>(rows);
                f.ch.push_back(ch);
                f.mat_var.push_back(v->name);
                f.mat_col.push_back(static_cast<long>(c + 1));
            }
        }
    }
    if (!mo.error.empty() && f.ch.empty())
        return refuse(why, "%s cannot be read as a MATLAB file: %s", f.path.c_str(), mo.error.c_str());
    if (f.ch.empty())
        return refuse(why, "%s holds no real numeric vector or matrix%s", f.path.c_str(),
                      skipped ? " (its variables are of other kinds)" : "");
    return true;
}

bool mat_read(PrepFile& f, const std::vector<char>& wanted, Refusal& why)
{
    MatOpen mo(f.path.c_str());
    if (!mo.m) return refuse(why, "%s cannot be read as a MATLAB file", f.path.c_str());
    for (std::size_t k = 0; k < f.ch.size(); ++k) {
        if (!wanted[k]) continue;
        PrepChannel& ch = f.ch[k];
        matvar_t* v = Mat_VarReadInfo(mo.m, f.mat_var[k].c_str());
        if (!v) return refuse(why, "%s: the variable %s cannot be read", f.path.c_str(), f.mat_var[k].c_str());
        const long col = f.mat_col[k];
        // Read again by its name, the variable must be the one listed: a damaged file, or
        // two variables of one name, can give another.
        const bool as_listed =
            v->dims && v->rank == 2 && numeric(v->class_type) && !v->isComplex &&
            (col == 0 ? static_cast<double>(v->dims[0]) * static_cast<double>(v->dims[1]) == static_cast<double>(ch.count)
                      : static_cast<long>(v->dims[0]) == ch.count && static_cast<double>(col) <= static_cast<double>(v->dims[1]));
        if (!as_listed) {
            Mat_VarFree(v);
            return refuse(why, "%s: the variable %s read by its name is not the one listed (a damaged file, or two "
                               "variables of that name)",
                          f.path.c_str(), f.mat_var[k].c_str());
        }
        if (static_cast<double>(v->dims[0]) * static_cast<double>(v->dims[1]) > 2147483647.0) {
            Mat_VarFree(v);
            return refuse(why, "%s: the variable %s holds more than 2147483647 values, more than are read",
                          f.path.c_str(), f.mat_var[k].c_str());
        }
        const int start = col == 0 ? 0 : static_cast<int>((col - 1) * static_cast<long>(v->dims[0]));
        ch.v.assign(static_cast<std::size_t>(ch.count), 0.0);
        v->class_type = MAT_C_DOUBLE;
        const int err = Mat_VarReadDataLinear(mo.m, v, ch.v.data(), start, 1, static_cast<int>(ch.count));
        Mat_VarFree(v);
        if (err != 0)
            return refuse(why, "%s: the values of %s cannot be read (a truncated or damaged file?)%s%s", f.path.c_str(),
                          ch.name.c_str(), mo.error.empty() ? "" : ": ", mo.error.c_str());
        for (long i = 0; i < ch.count; ++i)
            if (!std::isfinite(ch.v[static_cast<std::size_t>(i)]))
                return refuse(why, "%s: %s, sample %ld: the value is not a finite number (%g)", f.path.c_str(),
                              ch.name.c_str(), i + 1, ch.v[static_cast<std::size_t>(i)]);
        ch.read = true;
    }
    return true;
}

#else

bool mat_available() { return false; }

bool mat_header(PrepFile& f, Refusal& why)
{
    return refuse(why, "%s is a MATLAB file, and this dunvale-prep was built without libmatio, which reads them",
                  f.path.c_str());
}

bool mat_read(PrepFile& f, const std::vector<char>&, Refusal& why) { return mat_header(f, why); }

#endif

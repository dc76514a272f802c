// LabVIEW measurement files (.lvm) with headers: a file header and a channel header,
// each closed by ***End_of_Header***, then a row of column names and the table. The
// table is read as delimited text; the channel header gives the units and each
// channel's own time base (X0, Delta_X). The short form, without headers, is a plain
// tab-separated table and is read as delimited text.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/state.h"
#include "tools/prep.h"
#include "tools/prep_lines.h"

namespace {

bool starts(const char* b, const char* e, const char* text)
{
    const std::size_t n = std::strlen(text);
    return static_cast<std::size_t>(e - b) >= n && std::memcmp(b, text, n) == 0;
}

// The key of a header line (up to the first tab or comma) and the values after it.
void key_values(const char* b, const char* e, char sep, std::string& key, std::vector<std::string>& values)
{
    const char* k = b;
    while (k < e && *k != '\t' && *k != ',') ++k;
    key.assign(b, k);
    values.clear();
    if (k == e) return;
    std::vector<Field> fields;
    split_fields(k + 1, e, sep == ' ' ? '\t' : sep, fields);
    for (const Field& f : fields) values.emplace_back(f.b, f.e);
    while (!values.empty() && values.back().empty()) values.pop_back();
}

}  // namespace

bool lvm_header(PrepFile& f, Refusal& why)
{
    const char* d = f.data;
    std::size_t pos = 0;
    if (f.size >= 3 && std::memcmp(d, "\xEF\xBB\xBF", 3) == 0) pos = 3;
    const char *b, *e;
    long line = 0;
    int ends = 0;
    char sep = '\t';
    std::string xcols = "One";
    std::string key;
    std::vector<std::string> values;
    std::vector<std::string> units, x0, dx, xdim;
    while (pos < f.size && ends < 2) {
        pos = next_line(d, f.size, pos, b, e);
        ++line;
        if (starts(b, e, "***End_of_Header***")) {
            ++ends;
            continue;
        }
        if (starts(b, e, "Decimal_Separator")) {
            const char* v = b + std::strlen("Decimal_Separator");
            if (v < e) ++v;  // the separator after the key
            while (v < e && (*v == ' ' || *v == '\t')) ++v;
            if (v < e && *v == ',') f.decimal_comma = true;
            continue;
        }
        key_values(b, e, sep, key, values);
        if (ends == 0) {
            if (key == "Separator" && !values.empty()) sep = values[0] == "Comma" ? ',' : '\t';
            if (key == "X_Columns" && !values.empty()) xcols = values[0];
        } else {
            if (key == "Y_Unit_Label") units = values;
            if (key == "X0") x0 = values;
            if (key == "Delta_X") dx = values;
            if (key == "X_Dimension") xdim = values;
        }
    }
    if (ends < 2)
        return refuse(why, "%s: a LabVIEW measurement file whose headers do not end (two ***End_of_Header*** lines)",
                      f.path.c_str());
    if (f.decimal_comma && sep == ',')
        return refuse(why, "%s: the LabVIEW measurement file separates its fields and its decimals both by commas",
                      f.path.c_str());
    f.sep = sep;
    // The names row, then the table.
    std::vector<Field> fields;
    while (pos < f.size) {
        pos = next_line(d, f.size, pos, b, e);
        ++line;
        bool empty = true;
        for (const char* p = b; p < e; ++p)
            if (*p != ' ' && *p != '\t' && *p != sep) empty = false;
        if (!empty) break;
    }
    split_fields(b, e, sep, fields);
    std::vector<std::string> names;
    for (const Field& x : fields) names.emplace_back(x.b, x.e);
    while (!names.empty() && (names.back().empty() || names.back() == "Comment")) names.pop_back();
    if (names.empty()) return refuse(why, "%s: a LabVIEW measurement file without column names", f.path.c_str());
    f.data_start = pos;
    f.data_line = line + 1;
    f.columns = static_cast<int>(names.size());
    f.ch.assign(names.size(), PrepChannel{});
    // The channel header's values belong to the Y columns, in order.
    int k = 0;
    for (int c = 0; c < f.columns; ++c) {
        PrepChannel& ch = f.ch[static_cast<std::size_t>(c)];
        ch.column = c;
        ch.name = names[static_cast<std::size_t>(c)];
        const bool x_column = (xcols == "One" && c == 0) || (xcols == "Multi" && c % 2 == 0);
        if (x_column) {
            const std::size_t j = static_cast<std::size_t>(xcols == "Multi" ? c / 2 : 0);
            if (j < xdim.size() && xdim[j] == "Time") ch.unit = "s";
            continue;
        }
        const std::size_t j = static_cast<std::size_t>(k++);
        if (j < units.size()) ch.unit = units[j];
        double start = 0, step = 0;
        if (j < x0.size() && j < dx.size() &&
            prep_number(x0[j].data(), x0[j].data() + x0[j].size(), f.decimal_comma, start) &&
            prep_number(dx[j].data(), dx[j].data() + dx[j].size(), f.decimal_comma, step) && step > 0 &&
            std::isfinite(step) && std::isfinite(start)) {
            ch.has_base = true;
            ch.x0 = start;
            ch.dx = step;
            ch.base_unit = j < xdim.size() && xdim[j] == "Time" ? "s" : "";
        }
    }
    return true;
}

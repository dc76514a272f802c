// Delimited text: comma, semicolon, tab or blank separated tables with optional names,
// units and comment lines, any line ending, and the table reader that LabVIEW
// measurement files share.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/state.h"
#include "tools/prep.h"
#include "tools/prep_lines.h"

// Reads one number from a field after trimming blanks and tabs. One leading plus is dropped
// because from_chars refuses it, but "+-1" and "++1" still fail. The text is copied into a
// null-terminated buffer: a stack array below 128 characters, a string above. With decimal_comma,
// commas become points, and strtod can rerun on the copy. The whole field must parse, so "1.5x"
// fails. For example, "  +2,5 " with decimal_comma becomes "2.5" and gives 2.5.
bool prep_number(const char* first, const char* last, bool decimal_comma, double& value)
{
    while (first < last && (*first == ' ' || *first == '\t')) ++first;
    while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
    if (first < last && *first == '+') {
        ++first;
        if (first == last || *first == '-' || *first == '+') return false;
    }
    if (first == last) return false;
    char small[128];
    std::string large;
    const std::size_t len = static_cast<std::size_t>(last - first);
    char* buf = small;
    if (len >= sizeof small) {
        large.resize(len);
        buf = &large[0];
    }
    for (std::size_t k = 0; k < len; ++k) buf[k] = decimal_comma && first[k] == ',' ? '.' : first[k];
    buf[len] = '\0';
    // from_chars also takes "inf" and "nan", so finiteness is left to callers such as table_read.
    const auto r = std::from_chars(buf, buf + len, value);
    if (r.ptr != buf + len) return false;
    // On out of range, from_chars leaves value untouched, so strtod supplies the rounded result:
    // "1e999" reads as infinity, which table_read then refuses as not finite.
    if (r.ec == std::errc::result_out_of_range) {
        value = std::strtod(buf, nullptr);  // an overflow gives infinity, an underflow 0 or a denormal
        return true;
    }
    return r.ec == std::errc();
}

// Returns the line starting at pos as [b, e) without its ending, and the position after that
// ending. "\r\n" counts as one ending and a lone "\r" or "\n" as one each, so "a\r\n\nb" yields
// "a", an empty line, then "b". A last line without an ending returns size, which ends the
// callers' loops.
std::size_t next_line(const char* d, std::size_t size, std::size_t pos, const char*& b, const char*& e)
{
    const char* p = d + pos;
    const char* end = d + size;
    const char* q = p;
    while (q < end && *q != '\n' && *q != '\r') ++q;
    b = p;
    e = q;
    if (q < end) {
        if (*q == '\r' && q + 1 < end && q[1] == '\n')
            q += 2;
        else
            ++q;
    }
    return static_cast<std::size_t>(q - d);
}

// Splits a line into trimmed fields and clears out first, so callers can reuse one vector. With
// sep ' ', runs of blanks and tabs separate and never make empty fields, and a quoted span keeps
// its inner blanks. With any other sep, each sep outside quotes splits, so "a,,b" gives three
// fields with an empty middle one.
void split_fields(const char* b, const char* e, char sep, std::vector<Field>& out)
{
    out.clear();
    if (sep == ' ') {
        const char* p = b;
        for (;;) {
            while (p < e && (*p == ' ' || *p == '\t')) ++p;
            if (p == e) break;
            const char* s = p;
            if (*p == '"') {
                ++p;
                while (p < e && *p != '"') ++p;
                if (p < e) ++p;
            }
            while (p < e && *p != ' ' && *p != '\t') ++p;
            out.push_back(trim_field(s, p));
        }
        return;
    }
    const char* p = b;
    const char* s = b;
    bool quoted = false;
    for (; p < e; ++p) {
        if (*p == '"') quoted = !quoted;
        else if (*p == sep && !quoted) {
            out.push_back(trim_field(s, p));
            s = p + 1;
        }
    }
    // The text after the last separator is always a field: n separators give n+1 fields, and an
    // empty line gives one empty field.
    out.push_back(trim_field(s, e));
}

// Trims blanks, strips one matching pair of double or single quotes, then trims again, so ' " x "
// ' gives x. A field of one quote character is shorter than 2 and is kept as it is.
Field trim_field(const char* b, const char* e)
{
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
    if (e - b >= 2 && ((*b == '"' && e[-1] == '"') || (*b == '\'' && e[-1] == '\''))) {
        ++b;
        --e;
        while (b < e && (*b == ' ' || *b == '\t')) ++b;
        while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
    }
    return Field{b, e};
}

// Whether a line holds nothing but blanks.
static bool blank(const char* b, const char* e)
{
    for (; b < e; ++b)
        if (*b != ' ' && *b != '\t') return false;
    return true;
}

bool comment_line(const char* b, const char* e)
{
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    return b < e && *b == '#';
}

// A unit written in a name, as "accel (g)" or "time [ms]": the text in the last
// brackets at the end of the name; empty when there are none.
static std::string unit_in_name(const std::string& name)
{
    // For example, in "accel (g)" rfind finds '(' at 6, and substr(7, 9 - 6 - 2) gives "g".
    if (name.size() < 3) return {};
    const char close = name.back();
    const char open = close == ')' ? '(' : close == ']' ? '[' : '\0';
    if (!open) return {};
    const std::size_t at = name.rfind(open);
    // An open bracket at 0 means the whole name is bracketed, as in "(g)"; that name gets no unit.
    if (at == std::string::npos || at == 0) return {};
    return name.substr(at + 1, name.size() - at - 2);
}

// A unit from a units row: the field without surrounding brackets.
static std::string unit_field(const Field& f)
{
    std::string u(f.b, f.e);
    if (u.size() >= 2 && ((u.front() == '(' && u.back() == ')') || (u.front() == '[' && u.back() == ']')))
        u = u.substr(1, u.size() - 2);
    return u;
}

// Numbers and words among the fields of a row.
static void classify(const std::vector<Field>& fields, bool decimal_comma, int& numbers, int& words)
{
    // Empty fields count as neither, so the row "1,,x" has one number and one word.
    numbers = words = 0;
    double v;
    for (const Field& f : fields) {
        if (f.b == f.e) continue;
        if (prep_number(f.b, f.e, decimal_comma, v))
            ++numbers;
        else
            ++words;
    }
}

// The separator of a table: the one of tab, semicolon and comma (in that order of
// preference) found outside quotes in most of the first lines, when it is in at least
// half of them; otherwise runs of blanks.
static char find_separator(const char* d, std::size_t size, std::size_t pos)
{
    // Each candidate counts at most once per line, at its first hit outside quotes. Only the first
    // 200 lines that are neither blank nor comments are looked at.
    const char cands[3] = {'\t', ';', ','};
    int has[3] = {0, 0, 0};
    int lines = 0;
    const char *b, *e;
    while (pos < size && lines < 200) {
        pos = next_line(d, size, pos, b, e);
        if (blank(b, e) || comment_line(b, e)) continue;
        ++lines;
        for (int k = 0; k < 3; ++k) {
            bool quoted = false;
            for (const char* p = b; p < e; ++p) {
                if (*p == '"') quoted = !quoted;
                if (*p == cands[k] && !quoted) {
                    ++has[k];
                    break;
                }
            }
        }
    }
    int best = -1;
    for (int k = 0; k < 3; ++k)
        if (has[k] * 2 >= lines && lines > 0 && (best < 0 || has[k] > has[best])) best = k;
    return best < 0 ? ' ' : cands[best];
}

bool text_header(PrepFile& f, Refusal& why)
{
    const char* d = f.data;
    std::size_t pos = 0;
    // Skips a UTF-8 byte order mark so it does not join the first field.
    if (f.size >= 3 && std::memcmp(d, "\xEF\xBB\xBF", 3) == 0) pos = 3;
    f.sep = find_separator(d, f.size, pos);
    // A semicolon separator is taken to mean decimal commas, so "1,5;2,0" reads 1.5 and 2.0.
    if (f.sep == ';') f.decimal_comma = true;

    // The rows above the first row that is mostly numbers: names, units, notes.
    std::vector<std::vector<std::string>> header;
    std::vector<std::string> last_comment;
    std::vector<Field> fields;
    // Counts every line from 1, blank and comment lines included, so data_line and refusal
    // messages match the file.
    long line = 1;
    const char *b, *e;
    bool found = false;
    while (pos < f.size) {
        const std::size_t start = pos;
        pos = next_line(d, f.size, pos, b, e);
        if (blank(b, e)) {
            ++line;
            continue;
        }
        // Leading '#' marks are dropped and the rest is split. Only the last comment line before
        // the table is kept, as a fallback names row such as "# time,accel".
        if (comment_line(b, e)) {
            const char* c = b;
            while (*c != '#') ++c;
            while (c < e && *c == '#') ++c;
            split_fields(c, e, f.sep, fields);
            last_comment.clear();
            for (const Field& x : fields) last_comment.emplace_back(x.b, x.e);
            ++line;
            continue;
        }
        split_fields(b, e, f.sep, fields);
        int numbers, words;
        classify(fields, f.decimal_comma, numbers, words);
        // The first row of the table: mostly numbers, and a number (or nothing) first, so
        // that a names row of numbered channels ("time,1,2") stays a names row.
        double first_value;
        // An empty first field counts as a number, so a row missing its first value can still
        // start the table.
        const bool first_number = fields.empty() || fields[0].b == fields[0].e ||
                                  prep_number(fields[0].b, fields[0].e, f.decimal_comma, first_value);
        // For example, "time,1,2" has two numbers and one word, but its first field is a word, so
        // it stays a header row; "0.0,1.2,3.4" starts the table. The field count of this row fixes
        // f.columns.
        if (numbers > words && first_number) {
            f.data_start = start;
            f.data_line = line;
            f.columns = static_cast<int>(fields.size());
            found = true;
            break;
        }
        header.emplace_back();
        for (const Field& x : fields) header.back().emplace_back(x.b, x.e);
        ++line;
    }
    if (!found) return refuse(why, "%s holds no table of numbers: no line of numbers was found", f.path.c_str());

    // Names: the first header row with a field for each column; units: the next such row.
    const std::vector<std::string>* names = nullptr;
    const std::vector<std::string>* units = nullptr;
    // Header rows with another field count, such as a title line, are passed over. With fewer than
    // 2 columns no row is taken, since any one-field line would match.
    for (const auto& row : header) {
        if (static_cast<int>(row.size()) != f.columns || f.columns < 2) continue;
        if (!names)
            names = &row;
        else if (!units)
            units = &row;
    }
    // The last comment line before the table names the channels only when no header row matched.
    if (!names && static_cast<int>(last_comment.size()) == f.columns) names = &last_comment;
    // Without names, channel names stay empty. A units row takes priority over units written in
    // names; without one, "accel (g)" gives the unit "g".
    f.ch.assign(static_cast<std::size_t>(f.columns), PrepChannel{});
    for (int c = 0; c < f.columns; ++c) {
        PrepChannel& ch = f.ch[static_cast<std::size_t>(c)];
        ch.column = c;
        if (names) ch.name = (*names)[static_cast<std::size_t>(c)];
        if (units) {
            const std::string& u = (*units)[static_cast<std::size_t>(c)];
            ch.unit = unit_field(Field{u.data(), u.data() + u.size()});
        } else {
            ch.unit = unit_in_name(ch.name);
        }
    }
    return true;
}

// Reads the wanted columns from data_start on; wanted holds one entry per column. Unwanted columns
// only count their non-empty fields. Each stored value keeps its line number. A wanted column may
// end early, through an empty field or a short row, but cannot resume afterwards.
bool table_read(PrepFile& f, const std::vector<char>& wanted, Refusal& why)
{
    const int cols = f.columns;
    std::vector<long> ended(static_cast<std::size_t>(cols), 0);  // line where a wanted channel ended
    for (int c = 0; c < cols; ++c) {
        PrepChannel& ch = f.ch[static_cast<std::size_t>(c)];
        ch.count = 0;
        ch.v.clear();
        ch.line.clear();
        ch.read = wanted[static_cast<std::size_t>(c)] != 0;
    }
    std::vector<Field> fields;
    std::vector<double> row(static_cast<std::size_t>(cols));
    long text_lines = 0, first_text = 0;
    long line = f.data_line;
    std::size_t pos = f.data_start;
    const char *b, *e;
    const char* d = f.data;
    while (pos < f.size) {
        pos = next_line(d, f.size, pos, b, e);
        // line starts at data_line, so here is the file's own line number.
        const long here = line++;
        if (blank(b, e)) continue;
        if (comment_line(b, e)) {
            if (text_lines++ == 0) first_text = here;
            continue;
        }
        split_fields(b, e, f.sep, fields);
        // The wanted fields first; a row whose wanted fields are all numbers or empty
        // is a data row without looking at the others.
        int bad = -1;
        for (int c = 0; c < cols; ++c) {
            if (!wanted[static_cast<std::size_t>(c)]) continue;
            if (c >= static_cast<int>(fields.size()) || fields[static_cast<std::size_t>(c)].b ==
                                                            fields[static_cast<std::size_t>(c)].e) {
                row[static_cast<std::size_t>(c)] = NAN;
                continue;
            }
            const Field& x = fields[static_cast<std::size_t>(c)];
            if (!prep_number(x.b, x.e, f.decimal_comma, row[static_cast<std::size_t>(c)])) {
                bad = c;
                break;
            }
        }
        if (bad >= 0) {
            int numbers, words;
            classify(fields, f.decimal_comma, numbers, words);
            // When a wanted field is not a number and no field in the row is, the line is counted
            // as text, such as a repeated header. Otherwise the row is refused, quoting at most 40
            // characters of the field. For example, "n/a,2.0" is refused because 2.0 is a number.
            if (numbers == 0) {  // a line of text among the data
                if (text_lines++ == 0) first_text = here;
                continue;
            }
            const Field& x = fields[static_cast<std::size_t>(bad)];
            return refuse(why, "%s, line %ld, column %d: \"%.*s\" is not a number", f.path.c_str(), here, bad + 1,
                          static_cast<int>(x.e - x.b > 40 ? 40 : x.e - x.b), x.b);
        }
        for (int c = 0; c < cols; ++c) {
            PrepChannel& ch = f.ch[static_cast<std::size_t>(c)];
            const bool has = c < static_cast<int>(fields.size()) &&
                             fields[static_cast<std::size_t>(c)].b != fields[static_cast<std::size_t>(c)].e;
            if (!ch.read) {
                if (has) ++ch.count;
                continue;
            }
            if (!has) {
                // Keeps only the first line where the channel had no value; the refusal below
                // names it.
                if (!ended[static_cast<std::size_t>(c)]) ended[static_cast<std::size_t>(c)] = here;
                continue;
            }
            if (ended[static_cast<std::size_t>(c)])
                return refuse(why, "%s, line %ld, column %d: a value after the channel ended (no value on line %ld)",
                              f.path.c_str(), here, c + 1, ended[static_cast<std::size_t>(c)]);
            const double v = row[static_cast<std::size_t>(c)];
            // "inf", "nan" and overflows to infinity pass prep_number and are refused here with
            // the field's text.
            if (!std::isfinite(v)) {
                const Field& x = fields[static_cast<std::size_t>(c)];
                return refuse(why, "%s, line %ld, column %d: \"%.*s\" is not a finite number", f.path.c_str(), here,
                              c + 1, static_cast<int>(x.e - x.b > 40 ? 40 : x.e - x.b), x.b);
            }
            ch.v.push_back(v);
            ch.line.push_back(here);
            ++ch.count;
        }
    }
    // All skipped comment and text lines are reported in one note, with their count and the first
    // line number.
    if (text_lines > 0)
        f.notes.push_back(std::to_string(text_lines) + " comment or text line" + (text_lines > 1 ? "s" : "") +
                          " inside the data skipped (the first is line " + std::to_string(first_text) + ")");
    return true;
}

// Lines and fields of text files, shared by dunvale-prep's text readers.
#pragma once

#include <cstddef>
#include <vector>

// A field of a line: [b, e), blanks around it and enclosing quotes removed.
struct Field {
    const char* b;
    const char* e;
};

// The line that starts at `pos` of d[0..size): [b, e) without its end (a line feed, a
// carriage return and line feed, or a carriage return alone); returns where the next
// line starts.
std::size_t next_line(const char* d, std::size_t size, std::size_t pos, const char*& b, const char*& e);

// The fields of [b, e) separated by `sep` outside double quotes, or by runs of blanks and
// tabs when sep is ' '.
void split_fields(const char* b, const char* e, char sep, std::vector<Field>& out);

Field trim_field(const char* b, const char* e);

// Whether a line's first character other than blanks is '#'.
bool comment_line(const char* b, const char* e);

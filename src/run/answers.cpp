#include "run/answers.h"

#include <cstdio>
#include <cstring>

#include "run/state.h"

// White space to the scanning of formatted input (isspace in the C locale).
static bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads one more byte of the answers into the line. A byte after a line feed starts the
// next line (only once the whole line has been taken). When the buffer is full, the
// bytes already taken make room. False at the end of the answers, and when the buffer
// is full of bytes not yet taken.
static bool read_byte(RunState& s)
{
    AnswerLine& a = s.answer;
    if (a.ended) return false;
    if (a.len > 0 && a.text[a.len - 1] == '\n') {
        if (a.pos < a.len) return false;  // never past a line's end while some of it is untaken
        a.len = a.pos = 0;
        a.cut = 0;
        ++a.line;
    }
    if (a.len == answer_line_size) {
        if (a.pos == 0) return false;
        std::memmove(a.text, a.text + a.pos, static_cast<std::size_t>(a.len - a.pos));
        a.len -= a.pos;
        a.pos = 0;
        a.cut = 1;
    }
    const int c = std::getc(s.io.ask);
    if (c == EOF) {
        a.ended = 1;
        return false;
    }
    a.text[a.len++] = static_cast<char>(c);
    a.text[a.len] = '\0';
    return true;
}

bool next_answer(RunState& s)
{
    AnswerLine& a = s.answer;
    for (;;) {
        if (a.pos == a.len && !read_byte(s)) return false;
        if (!is_space(a.text[a.pos])) break;
        ++a.pos;
    }
    // The word and the byte after it (which ends a number as it ends the word).
    int k = a.pos;
    for (;;) {
        while (k < a.len && !is_space(a.text[k])) ++k;
        if (k < a.len) break;
        const int before = a.pos;
        if (!read_byte(s)) break;
        k -= before - a.pos;  // the bytes may have moved to make room
    }
    return true;
}

const char* answer_text(const RunState& s)
{
    return s.answer.text + s.answer.pos;
}

int answer_word_length(const RunState& s)
{
    const AnswerLine& a = s.answer;
    int k = a.pos;
    while (k < a.len && !is_space(a.text[k])) ++k;
    return k - a.pos;
}

bool answer_word_whole(const RunState& s)
{
    const AnswerLine& a = s.answer;
    return a.pos + answer_word_length(s) < a.len || a.ended;
}

void take_answer(RunState& s, int bytes, const char* what)
{
    AnswerLine& a = s.answer;
    a.pos += bytes;
    a.answered_line = a.line;
    a.answered_what = what;
}

bool line_end_held(const RunState& s)
{
    const AnswerLine& a = s.answer;
    return a.ended || (a.len > 0 && a.text[a.len - 1] == '\n');
}

void hold_rest_of_line(RunState& s)
{
    while (!line_end_held(s) && read_byte(s)) {
    }
}

void drop_rest_of_line(RunState& s)
{
    AnswerLine& a = s.answer;
    for (;;) {
        a.pos = a.len;
        if (line_end_held(s) || !read_byte(s)) return;
    }
}

const char* answer_on_this_line(const RunState& s)
{
    const AnswerLine& a = s.answer;
    return a.answered_what && a.answered_line == a.line ? a.answered_what : nullptr;
}

void printable_text(char* out, std::size_t size, const char* text, int len, int most, bool cut_before)
{
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
    std::size_t used = 0;
    const auto put = [&](char c) {
        if (used + 1 < size) out[used++] = c;
    };
    if (cut_before)
        for (const char* dots = "..."; *dots; ++dots) put(*dots);
    int shown = len;
    if (len > most) {
        shown = most;
        while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;  // not inside a UTF-8 character
    }
    for (int k = 0; k < shown; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        put(is_space(static_cast<char>(c)) ? ' ' : (c >= 0x20 && c != 0x7F) ? static_cast<char>(c) : '?');
    }
    if (shown < len)
        for (const char* dots = "..."; *dots; ++dots) put(*dots);
    if (size > 0) out[used] = '\0';
}

void printable_line(const RunState& s, char* out, std::size_t size, int most)
{
    printable_text(out, size, s.answer.text, s.answer.len, most, s.answer.cut != 0);
}

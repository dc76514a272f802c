// The answers of the dialogue, read from s.ask through the line they stand on: the line
// is kept (in s.answer, a fixed buffer) so that an answer can be checked against the
// rest of its line and a message can show the line an answer came from. Answers are
// words separated by white space, as the scanning of formatted input takes them; every
// conversion is made on the text held here, so it takes exactly what fscanf would take.
#pragma once

#include <cstddef>

struct RunState;

// Takes the white space before the next answer and holds its word whole, with the byte
// after it (as far as the line buffer allows). Returns false at the end of the answers.
bool next_answer(RunState& s);

// The next answer's text: a zero byte follows the bytes held.
const char* answer_text(const RunState& s);

// The bytes of the next answer's word that are held (up to the white space after it).
int answer_word_length(const RunState& s);

// True when the word of the next answer is held whole: white space or the end of the
// answers follows it in the buffer.
bool answer_word_whole(const RunState& s);

// Takes `bytes` of the next answer as the answer to `what`; the line is noted as the
// line of the last answer.
void take_answer(RunState& s, int bytes, const char* what);

// Reads the rest of the current line into the buffer (as far as it allows): the line
// feed, or the end of the answers. Takes nothing.
void hold_rest_of_line(RunState& s);

// True when the current line ends in the buffer (its line feed or the end of the
// answers is held).
bool line_end_held(const RunState& s);

// Drops the rest of the current line, its line feed included.
void drop_rest_of_line(RunState& s);

// The answer that last took bytes from the current line, or null when none did (the
// current line holds no earlier answer).
const char* answer_on_this_line(const RunState& s);

// Copies `len` bytes of text to `out` (`size` bytes) as one line can show them: white
// space as a blank, other control bytes as '?', the line ending left out, cut to `most`
// bytes with "..." (not inside a UTF-8 character); `cut_before` puts "..." in front.
void printable_text(char* out, std::size_t size, const char* text, int len, int most, bool cut_before);

// The current line as read so far, printable (see printable_text), cut to `most` bytes.
void printable_line(const RunState& s, char* out, std::size_t size, int most);

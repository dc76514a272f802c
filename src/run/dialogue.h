// The console dialogue: banner, file names, search parameters, the final key press.
#pragma once

struct RunState;

void print_banner(RunState& s);

// Asks for the input name and the three result names. Opens the input; checks that
// the result names and the scratch file "temp_file.out" can be written and that none
// leads to the input, another result, the scratch file, the file the answers are read
// from or the console's file. Refuses otherwise (false, the line in s.why). Creates
// nothing.
bool open_files(RunState& s);

// Asks for the search parameters and advances the random stream. An answer that is not
// a number (or the end of the answers) at any numeric prompt is refused (false, the line
// in s.why); at a terminal, the prompt is asked again instead.
bool ask_parameters(RunState& s);

// Prints the closing prompt and waits for one key from the controlling terminal;
// returns at once when the process has no terminal.
void wait_for_key(RunState& s);

// The process around a run: its standard streams, its signals and the way it ends.
#pragma once

#include <cstdio>

struct RunState;

// Prepares the process for a run. A standard input, output or error that is closed is
// opened on /dev/null, so that no file of the run can take its number (a closed standard
// output counts as a console that failed). SIGPIPE and SIGXFSZ are ignored: a write to
// a closed pipe or beyond the file-size limit then fails and is reported like any other
// failed write. SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGALRM (unless ignored when the
// process started) first remove the temporary result files, then end the process as
// they would have.
void prepare_process();

// Flushes the console and tells whether nothing reads it any more: its write failed
// because the pipe's (or socket's) reader has gone (EPIPE). The run then ends at once
// through end_process, as after an interrupt: nobody sees its progress or its end. Any
// other failed console write is left for the end of the run, which completes.
bool console_reader_gone(FILE* con);

// Notes that a stage found the console's reader gone (its write failed with EPIPE), for
// end_process's line on standard error.
void note_console_reader_gone();

// Ends the process with `status`: removes the temporary result files that are not in
// place, and, when the console could not be written, says so on standard error. Every
// stop of a run comes here.
[[noreturn]] void end_process(const RunState& s, int status);

// The exit status of a run that reached its end: 0, or 1 with one line on standard
// error when the console could not be written (the result files are complete and in
// place by then).
int finish_process(const RunState& s);

// The three result files are written to temporary files beside the files they replace
// and renamed onto them only once all three are complete: a run that stops early, by a
// signal, a guard, an error or a failed write, leaves every older file as it was and no
// partial file behind.
#pragma once

struct Refusal;
struct RunState;

// Creates a temporary file in the folder of each result (s.sat_path, s.sig_path,
// s.srs_path) and opens s.sat_out, s.sig_out and s.srs_out on them. A file that will be
// replaced lends its permissions (and, where allowed, its owner and group); a new one
// gets 0666 less the umask, as a file created by fopen would. Refuses (false, with the
// line in `why`, every temporary file removed) when a temporary file cannot be made.
bool stage_results(RunState& s, Refusal& why);

// Flushes, syncs and closes the three temporary files and checks every write; then
// renames each onto its result. Refuses (false, with the line in `why`), removing the
// temporary files, when a write failed (nothing is then put in place) or a rename failed.
bool put_results_in_place(RunState& s, Refusal& why);

// Removes every temporary result file that has not been put in place. Safe in a signal
// handler: it only calls unlink() on names held in fixed arrays.
void discard_staged_results();

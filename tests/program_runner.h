// Runs the built program the way a user would, with answers on standard input,
// in a folder of its own and without a controlling terminal.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProgramRun {
    int status;          // exit status, or 128 + signal number when killed
    std::string output;  // everything the program wrote to the console
};

// A new empty folder under the system's temporary folder.
std::string make_temp_dir();

// Removes a folder and everything in it.
void remove_tree(const std::string& dir);

// A new empty temporary folder, removed with everything in it at the end of its scope.
struct TempFolder {
    std::string path = make_temp_dir();
    TempFolder() {}  // user-provided, so that a const TempFolder member is allowed (Clang)
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { remove_tree(path); }
};

// The command line that starts `exe` with `args`, for execvp. In a cross build the
// build's own programs (the program, its unoptimised copy and dunvale-srs) start through
// the emulator the build names (qemu-user); other programs, such as /bin/sh or the
// dunvale-plot script, start as they are.
std::vector<std::string> program_command(const std::string& exe, const std::vector<std::string>& args);

// execvp's argument vector for `command`: pointers into it, then a null pointer. Made
// before a fork, so that the child only calls execvp.
std::vector<char*> argv_of(std::vector<std::string>& command);

// Runs `exe` (the program by default) in `dir` with `answers` as standard input.
// The run is killed after `timeout_seconds`.
ProgramRun run_program_in(const std::string& dir, const std::string& answers, int timeout_seconds = 60,
                          const std::string& exe = DUNVALE_EXE);

// What a run may change about how the program starts, for the tests of a hostile setting.
struct RunSetting {
    long file_size_limit = 0;  // RLIMIT_FSIZE of the program in bytes; 0: no limit
    bool close_stdout = false;  // the program starts with its standard output closed
    std::string stdout_path;    // standard output to this file (empty: a file in the folder)
    bool input_through_pipe = false;  // standard input is a pipe that a child process fills
};

struct CommandRun {
    int status;       // exit status, or 128 + signal number when killed
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `exe` with the arguments `args` in `dir`, with `input` as standard input, the
// same way as run_program_in, keeping standard output and standard error apart.
CommandRun run_command_in(const std::string& dir, const std::string& exe, const std::vector<std::string>& args,
                          const std::string& input = "", int timeout_seconds = 60);

// Runs the program in `dir` with `answers` as standard input, as run_program_in does,
// in the given setting; standard output and standard error are kept apart.
CommandRun run_program_with(const std::string& dir, const std::string& answers, const RunSetting& setting,
                            int timeout_seconds = 60);

// Runs `exe` (the program by default) with `args` in `dir`, `answers` as standard
// input and its standard output into a pipe, as `dunvale < answers | head -c READ`
// does: reads `read_bytes` from the pipe (fewer when the program ends first), then
// closes it. `out` holds what was read, `err` the standard error. The program is killed
// after `timeout_seconds`.
CommandRun run_program_into_closed_pipe(const std::string& dir, const std::string& answers, std::size_t read_bytes,
                                        int timeout_seconds = 60, const std::string& exe = DUNVALE_EXE,
                                        const std::vector<std::string>& args = {});

// Starts the program in `dir` in the background, answers on standard input, console
// (standard output and standard error) to dir/.console; killed after `timeout_seconds`.
int start_program_in(const std::string& dir, const std::string& answers, int timeout_seconds = 120);

// Waits for a program started by start_program_in: its exit status, or 128 + signal.
int wait_for_program(int pid);

// Waits until the file at `path` holds `text` (true), or the program `pid` has ended or
// `seconds` have passed (false).
bool wait_for_text(const std::string& path, const std::string& text, int pid, int seconds);

std::string read_file(const std::string& path);

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// The comma-separated fields of `line`, empty ones included.
std::vector<std::string> fields_of(const std::string& line);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

// Every entry under `dir`, by its name relative to `dir` (a folder's name ends in '/' and
// its entries follow): the content of a regular file, "-> target" for a symbolic link,
// "<special>" for anything else, which is never opened (a named pipe would wait).
std::map<std::string, std::string> snapshot_tree(const std::string& dir);

// Path of a file shipped in examples/.
std::string example_path(const std::string& name);

// Makes dir/examples (a copy of the shipped examples/shock.txt, answers.txt and
// requirement.txt) and the empty folder dir/build, where the README's commands run;
// returns dir/build.
std::string make_example_layout(const std::string& dir);

// The console output without what depends on the clock: the date line that follows
// "Current time and date:" and the progress lines " <trial>  <seconds> sec".
std::string without_clock(const std::string& console);

// A companion's standard error without its note on the frequencies above half the
// sample rate (which the program's grid to 17.9 kHz has at most sample rates).
std::string without_nyquist_note(const std::string& err);

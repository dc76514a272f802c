/*
 * Starts the program and other executables as child processes for the tests, each in a given
 * folder, with standard input, output and error redirected to files, and collects the exit status
 * and the captured text. spawn forks, sets up the child's descriptors, session, limits and alarm,
 * then execs the command that program_command and argv_of build. run_in waits for it with
 * wait_for_program, and the run_* functions write the input file first, then read the output files
 * and unlink them. run_program_into_closed_pipe instead reads standard output through a pipe and
 * closes it early. The other helpers read, write and snapshot files, and strip clock-dependent or
 * note lines from captured text so that it can be compared.
 */
#include "program_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

std::string make_temp_dir()
{
    // Uses TMPDIR when it is set and non-empty, else /tmp; mkdtemp replaces the trailing XXXXXX in
    // place, which is why the template is passed as a writable buffer.
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/dunvale-test-XXXXXX";
    // On failure the test stops with an exception instead of running in an unknown folder.
    if (!mkdtemp(&templ[0])) throw std::runtime_error("mkdtemp failed");
    return templ;
}

std::vector<std::string> program_command(const std::string& exe, const std::vector<std::string>& args)
{
    // The emulator prefix is added only for the listed build executables; for example
    // DUNVALE_EMULATOR "emu -L /root" with args {"-v"} gives {"emu", "-L", "/root", exe, "-v"}.
    std::vector<std::string> words;
#ifdef DUNVALE_EMULATOR
    if (exe == DUNVALE_EXE || exe == DUNVALE_O0_EXE || exe == DUNVALE_SRS_EXE || exe == DUNVALE_CHECK_EXE ||
        exe == DUNVALE_THREADS_EXE || exe == DUNVALE_BASELINE_EXE || exe == DUNVALE_PREP_EXE) {
        // The emulator setting is split on whitespace, so it can carry its own options but no word
        // that contains a space.
        std::istringstream emulator(DUNVALE_EMULATOR);
        for (std::string word; emulator >> word;) words.push_back(word);
    }
#endif
    words.push_back(exe);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

std::vector<char*> argv_of(std::vector<std::string>& command)
{
    // The pointers point into the strings of `command`, so `command` must outlive every use of the
    // result and must not be changed in the meantime.
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return argv;
}

// Starts `exe` with `args` in `dir` without a controlling terminal, standard input from
// `in_path`, standard output to `out_path` and standard error to `err_path` (the same
// file is allowed), in `setting`. The child is killed after `timeout_seconds`.
static pid_t spawn(const std::string& dir, const std::string& exe, const std::vector<std::string>& args,
                   const std::string& in_path, const std::string& out_path, const std::string& err_path,
                   int timeout_seconds, const RunSetting& setting = RunSetting())
{
    std::vector<std::string> command = program_command(exe, args);
    std::vector<char*> argv = argv_of(command);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setsid();  // no controlling terminal, as in CI
        // Status 126 marks a failure to set up the child before exec and 127 a failed exec, so a
        // test can tell them apart from the program's own statuses.
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // When standard error goes to the same path, the one descriptor is reused; opening the
        // file twice with O_TRUNC would give two separate offsets whose writes overwrite each
        // other.
        const int err = err_path == out_path ? out : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Only descriptors above 2 are closed, because one numbered 0 to 2 is now one of the
        // standard streams.
        for (int fd : {in, out, err})
            if (fd > 2) close(fd);
        if (setting.input_through_pipe) {
            // A writer process copies the input into a pipe, as `cat answers | dunvale` does.
            int ends[2];
            if (pipe(ends) != 0) _exit(126);
            // The writer child inherits standard input (the answers file) and copies it into the
            // pipe until end of file or a short write, then exits.
            const pid_t writer = fork();
            if (writer < 0) _exit(126);
            if (writer == 0) {
                close(ends[0]);
                char buf[4096];
                ssize_t got;
                while ((got = read(0, buf, sizeof buf)) > 0)
                    if (write(ends[1], buf, static_cast<std::size_t>(got)) != got) break;
                _exit(0);
            }
            // Both original ends are closed, so that once the writer exits, the program reading
            // descriptor 0 sees end of file.
            dup2(ends[0], 0);
            close(ends[0]);
            close(ends[1]);
        }
        if (setting.close_stdout) close(1);
        if (setting.file_size_limit > 0) {
            // Soft and hard limits are set to the same value, so the program cannot raise its file
            // size limit again.
            const struct rlimit limit = {static_cast<rlim_t>(setting.file_size_limit),
                                         static_cast<rlim_t>(setting.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        alarm(static_cast<unsigned>(timeout_seconds));  // survives exec: a hang is killed
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int wait_for_program(int pid)
{
    // Repeats waitpid until it succeeds, for example after EINTR. A normal exit gives its status
    // and a death by signal gives 128 plus the signal, so SIGALRM from the timeout (signal 14 on
    // Linux) reads as 142.
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Runs `exe` as spawn starts it and returns its exit status, or 128 + signal number.
static int run_in(const std::string& dir, const std::string& exe, const std::vector<std::string>& args,
                  const std::string& in_path, const std::string& out_path, const std::string& err_path,
                  int timeout_seconds, const RunSetting& setting = RunSetting())
{
    return wait_for_program(spawn(dir, exe, args, in_path, out_path, err_path, timeout_seconds, setting));
}

static int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    // The nftw callback: std::remove unlinks a file or removes an empty folder, and a non-zero
    // return stops the walk.
    return std::remove(path);
}

void remove_tree(const std::string& dir)
{
    // FTW_DEPTH visits a folder's contents before the folder itself, so each folder is empty when
    // it is removed; FTW_PHYS removes symbolic links instead of following them.
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

ProgramRun run_program_in(const std::string& dir, const std::string& answers, int timeout_seconds,
                          const std::string& exe)
{
    // The answers and console files sit in the run's folder under dotted names and are unlinked
    // afterwards, so a later snapshot of the folder holds only what the program left.
    const std::string in_path = dir + "/.answers";
    const std::string out_path = dir + "/.console";
    write_file(in_path, answers);
    ProgramRun run;
    // Passing the same path for output and error makes spawn share one descriptor, so the console
    // text keeps the order of the program's writes.
    run.status = run_in(dir, exe, {}, in_path, out_path, out_path, timeout_seconds);
    run.output = read_file(out_path);
    unlink(in_path.c_str());
    unlink(out_path.c_str());
    return run;
}

CommandRun run_command_in(const std::string& dir, const std::string& exe, const std::vector<std::string>& args,
                          const std::string& input, int timeout_seconds)
{
    const std::string in_path = dir + "/.stdin";
    const std::string out_path = dir + "/.stdout";
    const std::string err_path = dir + "/.stderr";
    write_file(in_path, input);
    CommandRun run;
    run.status = run_in(dir, exe, args, in_path, out_path, err_path, timeout_seconds);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    unlink(in_path.c_str());
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return run;
}

CommandRun run_program_with(const std::string& dir, const std::string& answers, const RunSetting& setting,
                            int timeout_seconds)
{
    const std::string in_path = dir + "/.answers";
    // When stdout_path is set, output goes to that file and is neither read nor removed here; the
    // test handles that file itself.
    const std::string out_path = setting.stdout_path.empty() ? dir + "/.stdout" : setting.stdout_path;
    const std::string err_path = dir + "/.stderr";
    write_file(in_path, answers);
    CommandRun run;
    // Always runs DUNVALE_EXE; of the runners, only this one passes a setting other than the
    // default.
    run.status = run_in(dir, DUNVALE_EXE, {}, in_path, out_path, err_path, timeout_seconds, setting);
    run.out = setting.stdout_path.empty() ? read_file(out_path) : "";
    run.err = read_file(err_path);
    unlink(in_path.c_str());
    if (setting.stdout_path.empty()) unlink(out_path.c_str());
    unlink(err_path.c_str());
    return run;
}

CommandRun run_program_into_closed_pipe(const std::string& dir, const std::string& answers, std::size_t read_bytes,
                                        int timeout_seconds, const std::string& exe, const std::vector<std::string>& args)
{
    const std::string in_path = dir + "/.answers";
    const std::string err_path = dir + "/.stderr";
    write_file(in_path, answers);
    std::vector<std::string> command = program_command(exe, args);
    std::vector<char*> argv = argv_of(command);
    int ends[2];
    // The pipe is made before fork, so the child writes its standard output into ends[1] while
    // this process reads ends[0].
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setsid();  // no controlling terminal, as in CI
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open(in_path.c_str(), O_RDONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(ends[1], 1);
        dup2(err, 2);
        // The child closes both pipe ends after dup2, so the parent holds the only read end; once
        // the parent closes it, the program's further writes fail with EPIPE or raise SIGPIPE.
        for (int fd : {in, err, ends[0], ends[1]})
            if (fd > 2) close(fd);
        alarm(static_cast<unsigned>(timeout_seconds));  // survives exec: a hang is killed
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its write end at once; otherwise read would never see end of file when the
    // program exits early.
    close(ends[1]);
    CommandRun run;
    char buf[4096];
    // Reads at most read_bytes in total: for example, 6000 gives one 4096-byte read and then one
    // of 1904. EINTR retries the read, and end of file or an error ends the loop early.
    while (run.out.size() < read_bytes) {
        const std::size_t want = std::min(sizeof buf, read_bytes - run.out.size());
        const ssize_t got = read(ends[0], buf, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        run.out.append(buf, static_cast<std::size_t>(got));
    }
    close(ends[0]);  // nothing reads the program's console any more
    // The wait comes only after the pipe is closed, because a program blocked on a full pipe would
    // otherwise not end before its timeout.
    run.status = wait_for_program(pid);
    run.err = read_file(err_path);
    unlink(in_path.c_str());
    unlink(err_path.c_str());
    return run;
}

int start_program_in(const std::string& dir, const std::string& answers, int timeout_seconds)
{
    const std::string in_path = dir + "/.answers";
    const std::string out_path = dir + "/.console";
    write_file(in_path, answers);
    // Returns the child's pid without waiting, so the caller must pass it to wait_for_program; the
    // answers and console files stay in `dir`.
    return spawn(dir, DUNVALE_EXE, {}, in_path, out_path, out_path, timeout_seconds);
}

bool wait_for_text(const std::string& path, const std::string& text, int pid, int seconds)
{
    // Polls about once a millisecond, seconds × 1000 times; 5 seconds gives 5000 checks of the
    // file and of the process.
    for (int k = 0; k < seconds * 1000; ++k) {
        if (read_file(path).find(text) != std::string::npos) return true;
        siginfo_t info{};
        // WNOWAIT leaves an ended child waitable, so wait_for_program can still collect its
        // status; with WNOHANG the call returns at once, and si_pid stays 0 from the zeroed info
        // while the child runs.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return false;  // ended (and left to wait_for_program)
        usleep(1000);
    }
    return false;
}

std::string read_file(const std::string& path)
{
    // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Recursion passes the relative prefix with its trailing slash: a folder a holding b.txt adds "a/"
// and then "a/b.txt".
static void snapshot_into(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>& entries)
{
    DIR* d = opendir((dir + "/" + prefix).c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string rel = prefix + name, path = dir + "/" + rel;
        struct stat st;
        // lstat, not stat, records a link as a link and never descends into a linked folder;
        // entries that cannot be examined are skipped.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink adds no terminating zero, so only len bytes are used; a failed readlink
            // gives an empty target.
            const ssize_t len = readlink(path.c_str(), target, sizeof target);
            entries[rel] = "-> " + std::string(target, len > 0 ? static_cast<std::size_t>(len) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            entries[rel + "/"] = "";
            snapshot_into(dir, rel + "/", entries);
        } else {
            entries[rel] = S_ISREG(st.st_mode) ? read_file(path) : "<special>";
        }
    }
    closedir(d);
}

std::map<std::string, std::string> snapshot_tree(const std::string& dir)
{
    std::map<std::string, std::string> entries;
    snapshot_into(dir, "", entries);
    return entries;
}

void write_file(const std::string& path, const std::string& content)
{
    // Creates or truncates the file; binary mode writes the bytes unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool file_exists(const std::string& path)
{
    struct stat st;
    // stat follows links, so a dangling symbolic link counts as absent.
    return stat(path.c_str(), &st) == 0;
}

std::string example_path(const std::string& name)
{
    return std::string(DUNVALE_EXAMPLES) + "/" + name;
}

std::string make_example_layout(const std::string& dir)
{
    // Both folders must be new: mkdir fails when either already exists, and the test then stops
    // with an exception.
    if (mkdir((dir + "/examples").c_str(), 0755) != 0 || mkdir((dir + "/build").c_str(), 0755) != 0)
        throw std::runtime_error("cannot make the example folders in " + dir);
    for (const char* name : {"shock.txt", "answers.txt", "requirement.txt"}) write_file(dir + "/examples/" + name, read_file(example_path(name)));
    return dir + "/build";
}

std::string without_clock(const std::string& console)
{
    std::istringstream in(console);
    std::string kept, line;
    // date_next drops exactly one line after the date heading, whatever that line holds; the
    // heading itself is kept.
    bool date_next = false;
    // The whole line must match a space, digits, two spaces, an optional minus, digits and " sec",
    // as in " 3  12 sec".
    const std::regex elapsed("^ [0-9]+  -?[0-9]+ sec$");
    while (std::getline(in, line)) {
        if (date_next) {
            date_next = false;
            continue;
        }
        if (line == " Current time and date: ") date_next = true;
        if (std::regex_match(line, elapsed)) continue;
        // Every kept line ends in a newline, so a console without a final newline gains one.
        kept += line + "\n";
    }
    return kept;
}

std::string without_nyquist_note(const std::string& err)
{
    std::string kept;
    // Splits by hand instead of using getline, so each kept line keeps its own ending and a last
    // line without a newline stays without one.
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(start, end - start);
        // A line is dropped when it holds the note's text anywhere.
        if (line.find("lie above half the sample rate (") == std::string::npos) kept += line;
        start = end;
    }
    return kept;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A last line without a newline is still returned; an empty text gives no lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        // With no comma left, comma is npos and substr takes the rest of the line. For example,
        // "a,,b" gives "a", "" and "b", and an empty line gives one empty field.
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

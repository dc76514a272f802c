#include "run/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "results/staging.h"
#include "run/state.h"

// Set when standard output was closed at start: the console went to /dev/null.
static bool console_was_closed = false;

// Set when a console write failed because nothing reads the console any more.
static bool console_reader_left = false;

static const int stop_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM};

// Runs in a signal handler: only async-signal-safe calls.
static void on_stop_signal(int sig)
{
    discard_staged_results();
    std::signal(sig, SIG_DFL);
    raise(sig);  // delivered, with the default action, as soon as the handler returns
}

static void discard_at_exit()
{
    discard_staged_results();
}

void prepare_process()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) std::_Exit(1);  // takes the lowest free number
        if (fd == 1) console_was_closed = true;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : stop_signals) sigaddset(&action.sa_mask, sig);
    for (int sig : stop_signals) {
        struct sigaction before;
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
    std::atexit(discard_at_exit);
}

void note_console_reader_gone()
{
    console_reader_left = true;
}

bool console_reader_gone(FILE* con)
{
    errno = 0;
    if (std::fflush(con) != 0 && errno == EPIPE) console_reader_left = true;
    return console_reader_left;
}

// The reason the console could not be written, or null when it was written in full.
static const char* console_failure(FILE* con)
{
    if (console_was_closed) return "standard output was closed";
    errno = 0;
    if (std::fflush(con) != 0) return std::strerror(errno);
    if (std::ferror(con)) return "write error";
    return nullptr;
}

void end_process(const RunState& s, int status)
{
    discard_staged_results();
    if (console_reader_left) {
        std::fprintf(stderr, "dunvale: nothing reads the console output any more (%s); the run stopped, and no result file was changed.\n",
                     std::strerror(EPIPE));
        std::exit(status);
    }
    if (const char* why = console_failure(s.io.con))
        std::fprintf(stderr, "dunvale: the console output could not be written (%s); the run stopped with an error.\n",
                     why);
    std::exit(status);
}

int finish_process(const RunState& s)
{
    const char* why = console_failure(s.io.con);
    if (!why) return 0;
    std::fprintf(stderr,
                 "dunvale: the console output could not be written (%s); the three result files were written in "
                 "full and are in place.\n",
                 why);
    return 1;
}

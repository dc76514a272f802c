#include "results/staging.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "run/state.h"

namespace {

constexpr int result_count = 3;
constexpr char temp_pattern[] = "dunvale-writing-XXXXXX";

// The temporary files: an entry is live from the moment its file exists until it is
// renamed into place or removed. The signal handler reads these.
char temp_names[result_count][path_size];
volatile sig_atomic_t temp_live[result_count];

struct ResultFile {
    const char* what;  // for messages
    const char* name;  // as typed
    const char* path;  // where it goes
    FILE** stream;
};

ResultFile result_file(RunState& s, int k)
{
    switch (k) {
    case 0:
        return {"saturation", s.io.sat_name, s.io.sat_path, &s.io.sat_out};
    case 1:
        return {"corrected-signal", s.io.sig_name, s.io.sig_path, &s.io.sig_out};
    default:
        return {"SRS", s.io.srs_name, s.io.srs_path, &s.io.srs_out};
    }
}

// Every signal waits while the table of temporary files changes, so that the handler
// never sees a name half written or a file made but not yet listed.
void hold_signals(sigset_t* before)
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, before);
}

void release_signals(const sigset_t* before)
{
    sigprocmask(SIG_SETMASK, before, nullptr);
}

// Gives the temporary file the permissions of the file it will replace (and its owner
// and group where this process may), or those of a new file made by fopen.
void set_permissions(int fd, const struct stat* replaced)
{
    if (replaced) {
        if (fchown(fd, replaced->st_uid, replaced->st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), replaced->st_gid) != 0) {
            // another user's file: the new one is ours, with its permissions
        }
        fchmod(fd, replaced->st_mode & 0777);
        return;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

}  // namespace

bool stage_results(RunState& s, Refusal& why)
{
    for (int k = 0; k < result_count; ++k) {
        const ResultFile r = result_file(s, k);
        const char* slash = std::strrchr(r.path, '/');
        const std::size_t folder_len = slash ? static_cast<std::size_t>(slash - r.path) + 1 : 0;
        struct stat st;
        const bool replaces = stat(r.path, &st) == 0;
        if (replaces && !S_ISREG(st.st_mode)) {
            discard_staged_results();
            return refuse(why, "the %s file %s is no longer a regular file; no result file was changed. Check the name.", r.what,
                     r.name);
        }
        int fd = -1, error = ENAMETOOLONG;
        sigset_t held;
        hold_signals(&held);
        if (folder_len + sizeof temp_pattern <= sizeof temp_names[k]) {
            std::memcpy(temp_names[k], r.path, folder_len);
            std::memcpy(temp_names[k] + folder_len, temp_pattern, sizeof temp_pattern);
            fd = mkstemp(temp_names[k]);
            error = errno;
            if (fd >= 0) temp_live[k] = 1;
        }
        release_signals(&held);
        if (fd >= 0) {
            set_permissions(fd, replaces ? &st : nullptr);
            *r.stream = fdopen(fd, "w");
            error = errno;
            if (!*r.stream) close(fd);
        }
        if (fd < 0 || !*r.stream) {
            discard_staged_results();
            return refuse(why, "cannot create a temporary file beside the %s file %s (%s); no result file was changed. Check the folder.",
                     r.what, r.name, std::strerror(error));
        }
    }
    return true;
}

// Hands what a stream still holds to its file, waits until the file is on the disk, and
// closes it; 0, or the reason it was not written in full (-1: a failed write that left no
// reason).
static int finish_file(FILE*& out)
{
    errno = 0;
    bool written = std::fflush(out) == 0 && !std::ferror(out);
    int why = errno;
    // A file system that cannot sync (EINVAL) still holds what was written.
    if (written && fsync(fileno(out)) != 0 && errno != EINVAL && errno != ENOTSUP) {
        written = false;
        why = errno;
    }
    if (std::fclose(out) != 0 && written) {
        written = false;
        why = errno;
    }
    out = nullptr;
    return written ? 0 : why != 0 ? why : -1;
}

bool put_results_in_place(RunState& s, Refusal& refusal)
{
    // The three files reach the disk side by side when the run has threads for it.
    int why[result_count] = {};
    std::thread others[result_count];
    int started = 0;
    if (s.work.threads > 1) {
        for (int k = 1; k < result_count; ++k) {
            try {
                FILE** stream = result_file(s, k).stream;
                others[k] = std::thread([stream, &why, k] { why[k] = finish_file(*stream); });
                started = k;
            } catch (const std::system_error&) {
                break;  // the rest here
            }
        }
    }
    why[0] = finish_file(*result_file(s, 0).stream);
    for (int k = 1; k <= started; ++k) others[k].join();
    for (int k = started + 1; k < result_count; ++k) why[k] = finish_file(*result_file(s, k).stream);

    int failed = -1, error = 0;
    for (int k = 0; k < result_count; ++k) {
        if (why[k] != 0 && failed < 0) {
            failed = k;
            error = why[k] > 0 ? why[k] : 0;
        }
    }
    if (failed >= 0) {
        discard_staged_results();
        const ResultFile r = result_file(s, failed);
        return refuse(refusal, "the %s file %s could not be written in full (%s); no result file was changed. Check the free space and the file-size limit, and run again.",
                 r.what, r.name, error ? std::strerror(error) : "write error");
    }

    int placed = 0;
    sigset_t held;
    hold_signals(&held);
    for (; placed < result_count; ++placed) {
        if (std::rename(temp_names[placed], result_file(s, placed).path) != 0) {
            error = errno;
            break;
        }
        temp_live[placed] = 0;
    }
    release_signals(&held);
    if (placed < result_count) {
        discard_staged_results();
        const char* const kept[result_count] = {
            "no result file was changed",
            "the saturation file was replaced, the other two are as they were",
            "the saturation and corrected-signal files were replaced, the SRS file is as it was",
        };
        const ResultFile r = result_file(s, placed);
        return refuse(refusal, "the %s file %s could not be put in place (%s); %s. Check the folder.", r.what,
                      r.name, std::strerror(error), kept[placed]);
    }
    return true;
}

void discard_staged_results()
{
    for (int k = 0; k < result_count; ++k) {
        if (!temp_live[k]) continue;
        unlink(temp_names[k]);
        temp_live[k] = 0;
    }
}

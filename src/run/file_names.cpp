/*
 * Opens the input and the scratch file, and checks where the names of the file dialogue lead
 * before anything is created. resolve_path follows links by hand and resolves only the folder with
 * realpath, so a result name that does not exist yet still gets an absolute path.
 * check_result_name and check_scratch_name turn a name into a file_id. That id holds either the
 * existing file's device and inode, or those of its folder plus the new last name. check_not_taken
 * compares these ids, so two names leading to one file are refused. Every check refuses by
 * returning false through refuse, with the line in s.why.
 */
#include "run/file_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "run/state.h"

namespace {

// What a file that is not a regular one is, for the refusal lines.
const char* kind_of(mode_t mode)
{
    // Any mode not listed here, including a regular file, gives "a special file".
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISDIR(mode)) return "a folder";
    return "a special file";
}

// Follows `name` through symbolic links to the file it leads to, which need not exist,
// and writes that file's absolute path, its folders resolved, to `path` (path_size
// bytes). Returns 0, or the errno of what stopped it: ELOOP for a loop of links, ENOENT
// or ENOTDIR when the folder the file would be in does not exist.
int resolve_path(const char* name, char* path)
{
    char cur[path_size];
    const std::size_t name_len = std::strlen(name);
    // A name that does not fit with its terminator is refused before it is copied.
    if (name_len >= sizeof cur) return ENAMETOOLONG;
    std::memcpy(cur, name, name_len + 1);
    for (int links = 0;; ++links) {
        struct stat st;
        // A failed lstat ends the loop, as for a name that does not exist yet. A link whose target
        // is missing therefore resolves to that target, as a new file.
        if (lstat(cur, &st) != 0 || !S_ISLNK(st.st_mode)) break;
        // Forty links are followed; finding a 41st gives ELOOP.
        if (links == 40) return ELOOP;
        char target[path_size];
        const ssize_t len = readlink(cur, target, sizeof target - 1);
        if (len < 0) return errno;
        // A relative link is read from the link's own folder.
        const char* slash = std::strrchr(cur, '/');
        // Example: cur "out/a.txt" linking to "b.txt" keeps 4 bytes and becomes "out/b.txt". An
        // absolute target, or a cur with no slash, is replaced whole.
        const std::size_t keep = target[0] == '/' || !slash ? 0 : static_cast<std::size_t>(slash - cur) + 1;
        if (keep + static_cast<std::size_t>(len) >= sizeof cur) return ENAMETOOLONG;
        std::memcpy(cur + keep, target, static_cast<std::size_t>(len));
        cur[keep + static_cast<std::size_t>(len)] = '\0';
    }
    char folder[path_size];
    const char* slash = std::strrchr(cur, '/');
    const char* base = slash ? slash + 1 : cur;
    // No slash means the working folder. A slash in first place, as in "/x", means the root.
    if (!slash) {
        std::strcpy(folder, ".");
    } else if (slash == cur) {
        std::strcpy(folder, "/");
    } else {
        std::memcpy(folder, cur, static_cast<std::size_t>(slash - cur));
        folder[slash - cur] = '\0';
    }
    char real[PATH_MAX];
    // Only the folder must exist, because the file may be new. A missing folder returns realpath's
    // errno, such as ENOENT.
    if (!realpath(folder, real)) return errno;
    struct stat st;
    if (stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return ENOTDIR;
    // For the root, the empty prefix gives "/x" rather than "//x". Truncation is reported as
    // ENAMETOOLONG just below.
    const int len = std::snprintf(path, path_size, "%s/%s", std::strcmp(real, "/") == 0 ? "" : real, base);
    if (len < 0 || len >= path_size) return ENAMETOOLONG;
    return 0;
}

bool same_file(const file_id& a, const file_id& b)
{
    // Ids that are not known never match. Existing files match on device and inode. New names
    // match when they share a folder and a last name.
    if (!a.known || !b.known || a.exists != b.exists || a.dev != b.dev || a.ino != b.ino) return false;
    return a.exists || std::strcmp(a.base, b.base) == 0;
}

bool refuse_scratch_link(RunState& s, const char* name)
{
    return refuse(s.why, "the scratch file %s in the working folder is a symbolic link; nothing was written. Remove the link (the program makes an empty file of that name) and run again.",
             name);
}

}  // namespace

file_id id_of_stream(FILE* stream, const char* role)
{
    struct stat st;
    const int fd = stream ? fileno(stream) : -1;
    // A null stream, or one that is not a regular file such as a terminal or pipe, gets known
    // false and so never clashes.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {false, false, 0, 0, "", role};
    return {true, true, st.st_dev, st.st_ino, "", role};
}

bool open_input(RunState& s)
{
    // Opening a named pipe or a device may wait for ever, or do something: such a name is
    // refused before it is opened, and the open itself cannot wait.
    struct stat st;
    // Pipes and devices are refused without being opened. A failed stat falls through to the open,
    // which then fails as well.
    if (stat(s.io.in_name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return refuse(s.why, "the input %s is not a regular file but %s, so nothing was written. Give the name of a file.",
                 s.io.in_name, kind_of(st.st_mode));
    // O_NONBLOCK keeps the open from waiting if the name became a pipe after the stat.
    int fd = open(s.io.in_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A folder opens for reading here but holds no lines: it is no input file.
    if (fd >= 0 && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    // This catches a name that changed kind between the stat and the open.
    if (fd >= 0 && !S_ISREG(st.st_mode)) {
        close(fd);
        return refuse(s.why, "the input %s is not a regular file but %s, so nothing was written. Give the name of a file.",
                 s.io.in_name, kind_of(st.st_mode));
    }
    if (fd >= 0) {
        // Clearing O_NONBLOCK makes later reads of the stream ordinary blocking reads.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        s.io.in = fdopen(fd, "rb");
        if (!s.io.in) close(fd);
    }
    // This relies on s.io.in being null on entry, so that a failed open or fdopen is reported
    // here.
    if (!s.io.in) {
        std::fprintf(s.io.con, " Failed to open file: %s \n", s.io.in_name);
        return refuse(s.why, "the input file cannot be read, so nothing was written. Check its name and run again.");
    }
    std::fprintf(s.io.con, " File: %s opened. \n", s.io.in_name);
    return true;
}

bool check_result_name(RunState& s, const char* name, const char* what, char* path, file_id& id)
{
    // An empty name is taken as the answers having ended.
    if (name[0] == '\0')
        return refuse(s.why, "the answers ended before the %s file name; nothing was written. Give all four file names.", what);
    const int error = resolve_path(name, path);
    if (error == ELOOP)
        return refuse(s.why, "the %s name %s leads round a loop of symbolic links; nothing was written. Check the name.", what,
                 name);
    if (error == ENOENT || error == ENOTDIR)
        return refuse(s.why, "cannot create the %s file %s: its folder does not exist; nothing was written. Check the name.",
                 what, name);
    if (error != 0)
        return refuse(s.why, "cannot create the %s file %s: %s; nothing was written. Check the name.", what, name,
                 std::strerror(error));

    struct stat st;
    const bool exists = stat(path, &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return refuse(s.why, "the %s name %s is a folder; nothing was written. Use the name of a file.", what, name);
    if (exists && !S_ISREG(st.st_mode))
        return refuse(s.why, "the %s name %s is not a regular file but %s; nothing was written. Use the name of a file.", what,
                 name, kind_of(st.st_mode));
    if (exists && access(path, W_OK) != 0)
        return refuse(s.why, "cannot write the %s file %s: %s; nothing was written. Check the name and the file's permissions.",
                 what, name, std::strerror(errno));

    // The result is written beside its file and renamed onto it: the folder must let us.
    char* slash = std::strrchr(path, '/');  // the path is absolute
    char folder[path_size];
    // A file in the root has slash == path, which gives the folder "/". Example: "/data/out.txt"
    // has folder_len 5, giving the folder "/data".
    const std::size_t folder_len = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(folder, path, folder_len);
    folder[folder_len] = '\0';
    struct stat folder_st;
    // Creating a file beside the result and renaming it needs both write and search permission on
    // the folder.
    if (stat(folder, &folder_st) != 0 || access(folder, W_OK | X_OK) != 0)
        return refuse(s.why, "cannot create the %s file %s: %s; nothing was written. Check the folder's permissions.", what,
                 name, std::strerror(errno));
    // In a shared folder (sticky bit) only the owner of a file or of the folder may replace it.
    const uid_t me = geteuid();
    // A process with effective uid 0 is not held back by the sticky bit.
    if (exists && (folder_st.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && folder_st.st_uid != me)
        return refuse(s.why, "cannot replace the %s file %s: it belongs to another user in a shared folder; nothing was written. Use another name.",
                 what, name);
    if (exists)
        id = {true, true, st.st_dev, st.st_ino, "", nullptr};
    else
        id = {true, false, folder_st.st_dev, folder_st.st_ino, slash + 1, nullptr};
    return true;
}

bool check_scratch_name(RunState& s, const char* name, file_id& id)
{
    struct stat st;
    // lstat, not stat, so that a link at the scratch name is seen and refused rather than
    // followed.
    if (lstat(name, &st) == 0) {
        if (S_ISLNK(st.st_mode)) return refuse_scratch_link(s, name);
        if (!S_ISREG(st.st_mode))
            return refuse(s.why, "the scratch name %s in the working folder is not a regular file but %s; nothing was written. Remove it or run in another folder.",
                     name, kind_of(st.st_mode));
        if (access(name, W_OK) != 0)
            return refuse(s.why, "cannot write the scratch file %s: %s; nothing was written. Check the file's permissions.",
                     name, std::strerror(errno));
        id = {true, true, st.st_dev, st.st_ino, "", nullptr};
        return true;
    }
    // A new scratch file is made in the working folder, which must allow writing and search.
    if (stat(".", &st) != 0 || access(".", W_OK | X_OK) != 0)
        return refuse(s.why, "cannot create the scratch file %s: %s; nothing was written. Check the folder's permissions.", name,
                 std::strerror(errno));
    // base is the caller's name string itself and must outlive id.
    id = {true, false, st.st_dev, st.st_ino, name, nullptr};
    return true;
}

bool check_not_taken(RunState& s, const char* name, const file_id& id, const file_id* taken, int ntaken,
                     const char* what)
{
    for (int k = 0; k < ntaken; ++k) {
        // The first clash found decides the line. A role, set on stream ids, names what the clash
        // is with.
        if (!same_file(taken[k], id)) continue;
        if (taken[k].role)
            return refuse(s.why, "the %s name %s is %s; nothing was overwritten. Use another name.", what, name, taken[k].role);
        return refuse(s.why, "the %s name %s is the input file or another result file; nothing was overwritten. Use another name.",
                 what, name);
    }
    return true;
}

bool create_scratch_file(RunState& s)
{
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a pipe from blocking the open.
    // There is no O_TRUNC, so nothing is emptied before the file is known to be regular.
    const int fd = open(s.io.scratch_name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ELOOP) return refuse_scratch_link(s, s.io.scratch_name);
    if (fd < 0)
        return refuse(s.why, "cannot create the scratch file %s: %s; nothing was written. Check the folder's permissions.",
                 s.io.scratch_name, std::strerror(errno));
    struct stat st;
    // The order of the || matters: the file is emptied only once it is known to be regular, and
    // fdopen runs only after the emptying succeeds. Any failure closes fd.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0 || !(s.io.scratch = fdopen(fd, "w"))) {
        close(fd);
        return refuse(s.why, "the scratch name %s in the working folder is not a regular file that can be emptied; nothing was written. Remove it or run in another folder.",
                 s.io.scratch_name);
    }
    return true;
}

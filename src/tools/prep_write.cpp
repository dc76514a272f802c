// Numbers and files as dunvale-prep writes them: every double so that it reads back the
// same and is never taken for a header line by the program's reader, and every file
// through a temporary file renamed into place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "run/state.h"
#include "tools/prep.h"
#include "tools/prep_run.h"

int prep_format_double(double value, char* out)
{
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    int n = static_cast<int>(r.ptr - buf);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        out[k++] = buf[i];
        // The program's reader takes a line with an 'e' that has no sign after it for a
        // header line: the exponent always gets one.
        if ((buf[i] == 'e' || buf[i] == 'E') && i + 1 < n && buf[i + 1] != '+' && buf[i + 1] != '-') out[k++] = '+';
    }
    out[k] = '\0';
    return k;
}

std::string prep_safe_name(const std::string& name)
{
    std::string s;
    for (char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        s += keep ? c : '_';
    }
    if (s.empty() || s == "." || s == "..") s = "channel" + s;
    return s;
}

std::string prep_record_text(const PrepRecord& r)
{
    std::string out;
    out.reserve(r.t.size() * 32 + 512);
    out += r.title;
    out += '\n';
    out += r.columns;
    out += '\n';
    char a[40], b[40];
    for (std::size_t i = 0; i < r.t.size(); ++i) {
        const int na = prep_format_double(r.t[i], a);
        const int nb = prep_format_double(r.v[i], b);
        out.append(a, static_cast<std::size_t>(na));
        out += '\t';
        out.append(b, static_cast<std::size_t>(nb));
        out += '\n';
    }
    return out;
}

// The folder of a path ("." when it names none).
static std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool prep_stage(const std::string& target, const std::string& content, std::string& temp, Refusal& why)
{
    temp = folder_of(target) + "/.dunvale-prep-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return refuse(why, "cannot write %s: %s", target.c_str(), std::strerror(errno));
    temp = name.data();
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t w = write(fd, content.data() + done, content.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            close(fd);
            unlink(temp.c_str());
            return refuse(why, "cannot write %s: %s", target.c_str(), std::strerror(err));
        }
        done += static_cast<std::size_t>(w);
    }
    // A new file gets the permissions of a file made by fopen.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0 || close(fd) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        return refuse(why, "cannot write %s: %s", target.c_str(), std::strerror(err));
    }
    return true;
}

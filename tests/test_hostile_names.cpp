// Names and files that a user or another program may put in the way: links, a
// byte-order mark, a degenerate trend fit, and a console that cannot be written. The built program runs end to end in
// a temporary folder without a terminal, under a short time limit, so that a run that
// waits for ever fails its test instead of stopping the suite.
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "program_runner.h"

namespace {

constexpr int time_limit = 20;  // seconds; a run of these records takes well under one

// A usable record: a header line and 200 samples from -0.02 s at 2 kHz.
std::string good_record(bool header = true)
{
    std::string text = header ? "time amplitude\n" : "";
    char line[80];
    for (int i = 0; i < 200; ++i) {
        const double t = -0.02 + i * 0.0005;
        std::snprintf(line, sizeof line, "%.4f %.4f\n", t, (i % 7) * 0.25 - 0.5 + (t > 0 ? 0.3 : 0.0));
        text += line;
    }
    return text;
}

const std::string bom = "\xEF\xBB\xBF";
const std::string usual = "\n5\n1\n7\n40\n6\n100\n85\n";

// Every entry under `dir` (relative names, one level of folders): the content of a
// regular file, the target of a link, or the kind of anything else, never opened (a
// named pipe would wait).
std::map<std::string, std::string> snapshot(const std::string& dir, const std::string& prefix = "")
{
    std::map<std::string, std::string> entries;
    DIR* d = opendir((dir + "/" + prefix).c_str());
    if (!d) return entries;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string rel = prefix + name, path = dir + "/" + rel;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t len = readlink(path.c_str(), target, sizeof target);
            entries[rel] = "-> " + std::string(target, len > 0 ? static_cast<std::size_t>(len) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            entries[rel + "/"] = "";
            for (const auto& entry : snapshot(dir, rel + "/")) entries.insert(entry);
        } else if (S_ISREG(st.st_mode)) {
            entries[rel] = read_file(path);
        } else {
            entries[rel] = "<special>";
        }
    }
    closedir(d);
    return entries;
}

void make_link(const std::string& target, const std::string& path)
{
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// A folder with the input, older results and a file that nobody names.
struct HostileFolder : TempFolder {
    explicit HostileFolder(const std::string& input = good_record())
    {
        write_file(path + "/in.txt", input);
        write_file(path + "/sat.txt", "older saturation\n");
        write_file(path + "/sig.txt", "older signal\n");
        write_file(path + "/srs.txt", "older spectrum\n");
        write_file(path + "/victim.txt", "nobody named this file\n");
    }
};

// A result name that is a link keeps its meaning: the file it leads to gets the result
// (made if it does not exist yet, in a folder that does) and the link stays a link.
TEST(HostileNamesAccepted, ResultNamesThatAreLinks)
{
    const HostileFolder folder;
    const std::string& dir = folder.path;
    mkdir((dir + "/made").c_str(), 0755);
    make_link("sat.txt", dir + "/sat_link");
    make_link("made/new.txt", dir + "/new_link");
    ASSERT_EQ(chmod((dir + "/sat.txt").c_str(), 0600), 0);
    const ProgramRun run = run_program_in(dir, "in.txt sat_link new_link srs.txt" + usual, time_limit);
    ASSERT_EQ(run.status, 0) << run.output;

    const HostileFolder plain_folder;
    const ProgramRun plain = run_program_in(plain_folder.path, "in.txt sat.txt sig.txt srs.txt" + usual, time_limit);
    ASSERT_EQ(plain.status, 0) << plain.output;

    const auto after = snapshot(dir);
    EXPECT_EQ(after.at("sat_link"), "-> sat.txt");
    EXPECT_EQ(after.at("new_link"), "-> made/new.txt");
    EXPECT_EQ(after.at("sat.txt"), read_file(plain_folder.path + "/sat.txt"));
    EXPECT_EQ(after.at("made/new.txt"), read_file(plain_folder.path + "/sig.txt"));
    EXPECT_EQ(after.at("sig.txt"), "older signal\n");
    struct stat st;
    ASSERT_EQ(stat((dir + "/sat.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the replaced file's permissions are kept
    for (const auto& entry : after) EXPECT_EQ(entry.first.find("dunvale-writing-"), std::string::npos) << entry.first;
}

// A UTF-8 byte-order mark at the very start of the file is skipped in the header count
// and echo and in the sample reading: the run is that of the file without it. Anywhere
// else the bytes are read as they stand.
TEST(HostileNamesAccepted, ByteOrderMarkAtTheStart)
{
    const struct {
        const char* name;
        std::string with_mark, without;
    } cases[] = {
        {"before the first sample", bom + good_record(false), good_record(false)},
        {"before the header line", bom + good_record(true), good_record(true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HostileFolder marked(c.with_mark), plain(c.without);
        const ProgramRun a = run_program_in(marked.path, "in.txt sat.txt sig.txt srs.txt\n0\n1\n7\n40\n6\n100\n85\n",
                                            time_limit);
        const ProgramRun b = run_program_in(plain.path, "in.txt sat.txt sig.txt srs.txt\n0\n1\n7\n40\n6\n100\n85\n",
                                            time_limit);
        ASSERT_EQ(a.status, 0) << a.output;
        const auto date = [](const std::string& text) { return text.substr(0, text.find("Current time and date")); };
        EXPECT_EQ(date(a.output), date(b.output));
        EXPECT_NE(a.output.find("\n R2 xone =    -0.02  xa[0]=   -0.02 \n"), std::string::npos) << a.output;
        for (const char* f : {"/sat.txt", "/sig.txt", "/srs.txt"})
            EXPECT_EQ(read_file(marked.path + f), read_file(plain.path + f)) << f;
    }
    // A mark after the first line is no header character and no number: that line is
    // read as before, its values left at zero.
    const HostileFolder later("0.0000 1\n" + bom + good_record(false));
    const ProgramRun run = run_program_in(later.path, "in.txt sat.txt sig.txt srs.txt\n0\n1\n7\n40\n6\n100\n85\n",
                                          time_limit);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\n 0 header lines detected \n"), std::string::npos);
    EXPECT_EQ(read_file(later.path + "/sig.txt").substr(0, 66),
              " 0.0000000e+00 \t  1.0000000e+00 \n 0.0000000e+00 \t  0.0000000e+00 \n");
}

// Two samples before onset at the same time leave the trend line undefined (0/0): no
// line is removed, a warning says so, and no result holds a value that is not a number.
TEST(HostileNamesAccepted, DegenerateTrendFit)
{
    const HostileFolder folder("-0.5 1\n-0.5 2\n" + good_record(false));
    const ProgramRun run = run_program_in(folder.path, "in.txt sat.txt sig.txt srs.txt" + usual, time_limit);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\n  c1=2.000000 \n warning:  trend line not finite, no line removed \n ref 1 \n"
                              "\n  a0=       0  a1=       0 \n\n  number=1  onset=  -0.025 \n"),
              std::string::npos)
        << run.output;
    for (const char* f : {"/sat.txt", "/sig.txt", "/srs.txt"}) {
        const std::string text = read_file(folder.path + f);
        EXPECT_FALSE(text.empty()) << f;
        EXPECT_EQ(text.find("nan"), std::string::npos) << f;
        EXPECT_EQ(text.find("inf"), std::string::npos) << f;
    }
}

// A console that cannot be written (standard output on a full device, or closed) ends
// the run with status 1 and one line on standard error; a run that reached its end has
// put its complete results in place all the same.
TEST(HostileNamesAccepted, ConsoleThatCannotBeWritten)
{
    const HostileFolder reference;
    const ProgramRun normal = run_program_in(reference.path, "in.txt sat.txt sig.txt srs.txt" + usual, time_limit);
    ASSERT_EQ(normal.status, 0);
    const struct {
        const char* name;
        bool to_full, closed;
        const char* names;
        std::string err;
    } cases[] = {
        {"full device", true, false, "in.txt sat.txt sig.txt srs.txt",
         "dunvale: the console output could not be written (write error); the three result files were written in full "
         "and are in place.\n"},
        {"closed", false, true, "in.txt sat.txt sig.txt srs.txt",
         "dunvale: the console output could not be written (standard output was closed); the three result files were "
         "written in full and are in place.\n"},
        {"full device and an error", true, false, "missing.txt sat.txt sig.txt srs.txt",
         "dunvale: the console output could not be written (write error); the run stopped with an error.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HostileFolder folder;
        RunSetting setting;
        if (c.to_full) setting.stdout_path = "/dev/full";
        setting.close_stdout = c.closed;
        const CommandRun run = run_program_with(folder.path, c.names + usual, setting, time_limit);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        if (std::string(c.names).rfind("missing.txt", 0) == 0) {
            EXPECT_EQ(read_file(folder.path + "/sat.txt"), "older saturation\n");
            continue;
        }
        for (const char* f : {"/sat.txt", "/sig.txt", "/srs.txt"})
            EXPECT_EQ(read_file(folder.path + f), read_file(reference.path + f)) << f;
    }
}

}  // namespace

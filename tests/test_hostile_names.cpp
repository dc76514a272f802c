// Names and files that a user or another program may put in the way: pipes, sockets,
// devices, links of every kind, the answers' own file, a byte-order mark, a degenerate
// trend fit, and a console that cannot be written. The built program runs end to end in
// a temporary folder without a terminal, under a short time limit, so that a run that
// waits for ever fails its test instead of stopping the suite.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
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

void make_fifo(const std::string& path)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

void make_link(const std::string& target, const std::string& path)
{
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

void make_socket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);  // the socket file stays
}

struct HostileCase {
    const char* id;
    void (*setup)(const std::string& dir);  // what is put in the folder besides the input and older results
    const char* names;                       // the four file names
    std::string message;                     // the last console line(s), exactly
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.id;
}

const char* const nothing_written_input = ", so nothing was written. Give the name of a file. \n";
const char* const nothing_written_result = "; nothing was written. Use the name of a file. \n";
const char* const clash = " is the input file or another result file; nothing was overwritten. Use another name. \n";

// Each is refused before anything is made: status 1, the line, every file as it was.
const HostileCase refused_cases[] = {
    {"InputIsANamedPipe", [](const std::string& d) { make_fifo(d + "/fifo"); }, "fifo sat.txt sig.txt srs.txt",
     "\n Error: the input fifo is not a regular file but a named pipe (FIFO)" + std::string(nothing_written_input)},
    {"InputIsASocket", [](const std::string& d) { make_socket(d + "/sock"); }, "sock sat.txt sig.txt srs.txt",
     "\n Error: the input sock is not a regular file but a socket" + std::string(nothing_written_input)},
    {"InputIsALinkToTheTerminal", [](const std::string& d) { make_link("/dev/tty", d + "/tty"); },
     "tty sat.txt sig.txt srs.txt",
     "\n Error: the input tty is not a regular file but a character device" + std::string(nothing_written_input)},
    {"ResultIsANamedPipe", [](const std::string& d) { make_fifo(d + "/fifo"); }, "in.txt sat.txt fifo srs.txt",
     "\n Error: the corrected-signal name fifo is not a regular file but a named pipe (FIFO)" +
         std::string(nothing_written_result)},
    {"ResultIsASocket", [](const std::string& d) { make_socket(d + "/sock"); }, "in.txt sat.txt sig.txt sock",
     "\n Error: the SRS name sock is not a regular file but a socket" + std::string(nothing_written_result)},
    {"ResultIsTheTerminal", nullptr, "in.txt sat.txt /dev/tty srs.txt",
     "\n Error: the corrected-signal name /dev/tty is not a regular file but a character device" +
         std::string(nothing_written_result)},
    {"ResultIsALinkToTheNullDevice", [](const std::string& d) { make_link("/dev/null", d + "/null"); },
     "in.txt sat.txt null srs.txt",
     "\n Error: the corrected-signal name null is not a regular file but a character device" +
         std::string(nothing_written_result)},
    {"ResultIsALinkIntoAMissingFolder", [](const std::string& d) { make_link("nodir/x.txt", d + "/dangling"); },
     "in.txt sat.txt dangling srs.txt",
     "\n Error: cannot create the corrected-signal file dangling: its folder does not exist; nothing was written. "
     "Check the name. \n"},
    {"ResultIsALinkLoop",
     [](const std::string& d) {
         make_link("loop_b", d + "/loop_a");
         make_link("loop_a", d + "/loop_b");
     },
     "in.txt sat.txt loop_a srs.txt",
     "\n Error: the corrected-signal name loop_a leads round a loop of symbolic links; nothing was written. Check "
     "the name. \n"},
    {"ResultIsALinkToTheScratchFile", [](const std::string& d) { make_link("temp_file.out", d + "/scratch_link"); },
     "in.txt sat.txt scratch_link srs.txt", "\n Error: the scratch name temp_file.out" + std::string(clash)},
    {"ResultIsALinkToALaterResult", [](const std::string& d) { make_link("srs.txt", d + "/srs_link"); },
     "in.txt srs_link sig.txt srs.txt", "\n Error: the SRS name srs.txt" + std::string(clash)},
    {"ResultIsALinkToTheInputInAnotherFolder",
     [](const std::string& d) {
         mkdir((d + "/links").c_str(), 0755);
         make_link("../in.txt", d + "/links/input");
     },
     "in.txt sat.txt sig.txt links/input", "\n Error: the SRS name links/input" + std::string(clash)},
    {"ResultIsTheAnswersFile", nullptr, "in.txt sat.txt .answers srs.txt",
     "\n Error: the corrected-signal name .answers is the file the answers are read from; nothing was overwritten. "
     "Use another name. \n"},
    {"ResultIsTheConsoleFile", nullptr, "in.txt .console sig.txt srs.txt",
     "\n Error: the saturation name .console is the file the console output goes to; nothing was overwritten. Use "
     "another name. \n"},
    {"ScratchFileIsALink", [](const std::string& d) { make_link("victim.txt", d + "/temp_file.out"); },
     "in.txt sat.txt sig.txt srs.txt",
     "\n Error: the scratch file temp_file.out in the working folder is a symbolic link; nothing was written. Remove "
     "the link (the program makes an empty file of that name) and run again. \n"},
    {"ScratchFileIsADanglingLink", [](const std::string& d) { make_link("made_by_nobody.txt", d + "/temp_file.out"); },
     "in.txt sat.txt sig.txt srs.txt",
     "\n Error: the scratch file temp_file.out in the working folder is a symbolic link; nothing was written. Remove "
     "the link (the program makes an empty file of that name) and run again. \n"},
    {"ScratchFileIsANamedPipe", [](const std::string& d) { make_fifo(d + "/temp_file.out"); },
     "in.txt sat.txt sig.txt srs.txt",
     "\n Error: the scratch name temp_file.out in the working folder is not a regular file but a named pipe (FIFO); "
     "nothing was written. Remove it or run in another folder. \n"},
    {"ScratchFileIsAFolder", [](const std::string& d) { mkdir((d + "/temp_file.out").c_str(), 0755); },
     "in.txt sat.txt sig.txt srs.txt",
     "\n Error: the scratch name temp_file.out in the working folder is not a regular file but a folder; nothing "
     "was written. Remove it or run in another folder. \n"},
};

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

class HostileNames : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileNames, RefusedBeforeAnythingIsMade)
{
    const HostileCase& c = GetParam();
    const HostileFolder folder;
    if (c.setup) c.setup(folder.path);
    const auto before = snapshot_tree(folder.path);
    const ProgramRun run = run_program_in(folder.path, c.names + usual, time_limit);
    EXPECT_EQ(run.status, 1) << run.output;
    ASSERT_GE(run.output.size(), c.message.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - c.message.size()), c.message) << run.output;
    EXPECT_EQ(run.output.find("header lines detected"), std::string::npos);
    EXPECT_EQ(snapshot_tree(folder.path), before);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNames, ::testing::ValuesIn(refused_cases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.id); });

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

    const auto after = snapshot_tree(dir);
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

// The companion tools as a user runs them: dunvale-srs and dunvale-plot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

// Each tool path comes from a build-time macro, and srs_exe is also used by CompanionOptions
// further down, so both suites start the same dunvale-srs binary.
const std::string srs_exe = DUNVALE_SRS_EXE;
const std::string plot_exe = DUNVALE_PLOT;

// A run of the program that does no search: its spectrum file is the input's spectrum.
const char* const no_pass_answers = "shock.txt sat.txt sig.txt srs.txt\n0\n0\n1\n40\n6\n100\n85\n";

// Each test gets a fresh temporary folder holding the shipped example as shock.txt, and the tool
// always runs inside that folder, so relative names in the arguments resolve there.
class SrsTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The example's bytes are kept in shock so tests can feed them on standard input and can
        // check afterwards that shock.txt was never overwritten.
        shock = read_file(example_path("shock.txt"));
        write_file(dir + "/shock.txt", shock);
    }

    // The spectrum file that the program writes for the example without a search.
    std::string program_spectrum()
    {
        // A second folder keeps the program's sat.txt, sig.txt and srs.txt out of the tool's
        // folder, so out.txt and the other files checked there come only from dunvale-srs.
        const TempFolder run_folder;
        const std::string& run_dir = run_folder.path;
        write_file(run_dir + "/shock.txt", shock);
        const ProgramRun run = run_program_in(run_dir, no_pass_answers);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
        // returning void; on failure the test is marked failed and the read still happens.
        EXPECT_EQ(run.status, 0) << run.output;
        return read_file(run_dir + "/srs.txt");
    }

    CommandRun srs(const std::vector<std::string>& args, const std::string& input = "")
    {
        // Standard input defaults to empty, so only the runs that read "-" need the record passed
        // to them.
        return run_command_in(dir, srs_exe, args, input);
    }

    const TempFolder folder;
    const std::string dir = folder.path;
    std::string shock;
};

TEST_F(SrsTool, GivesTheProgramsSpectrumFileForTheExample)
{
    const std::string expected = program_spectrum();
    // The spectrum file must have exactly 66 lines before it is used as the reference, so an empty
    // or truncated program output cannot make the comparisons below pass trivially.
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 66);

    const CommandRun from_file = srs({"shock.txt"});
    EXPECT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(from_file.out, expected);
    // Standard error may hold nothing except what without_nyquist_note strips.
    EXPECT_EQ(without_nyquist_note(from_file.err), "");  // header echo and reader report stay off the terminal

    // The argument "-" makes the tool read the record from standard input, which here receives the
    // same bytes as shock.txt.
    const CommandRun from_stdin = srs({"-"}, shock);
    EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
    EXPECT_EQ(from_stdin.out, expected);

    // Three spellings of the output option are tried: short and apart, long with '=' placed after
    // the input, and short attached with the record on standard input.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "out.txt", "shock.txt"}, {"shock.txt", "--output=out.txt"}, {"-oout.txt", "-"}}) {
        // Removing out.txt before each spelling ensures that a file left by the previous spelling
        // cannot satisfy the check.
        std::remove((dir + "/out.txt").c_str());
        const CommandRun to_file = srs(args, shock);
        EXPECT_EQ(to_file.status, 0) << args[0] << ": " << to_file.err;
        // When an output file is named, standard output stays empty and the spectrum goes only to
        // the file.
        EXPECT_EQ(to_file.out, "") << args[0];
        EXPECT_EQ(read_file(dir + "/out.txt"), expected) << args[0];
    }
}

TEST_F(SrsTool, ReadsTheInputWithTheProgramsRules)
{
    // The example rewritten with a comma after each time, a header of two lines with
    // letters and separators, and a blank line before the samples: the same record.
    std::string commas = "# pyroshock, channel 3\ntime,accel\n\n";
    // This skips the first two lines: the inner find gives the end of line one, the outer find
    // gives the end of line two, and adding one gives the start of line three.
    std::size_t pos = shock.find('\n', shock.find('\n') + 1) + 1;  // after the two header lines
    while (pos < shock.size()) {
        const std::size_t end = shock.find('\n', pos);
        std::string line = shock.substr(pos, end - pos);
        // Each sample line has its time and value separated by two blanks; they are rejoined with
        // a comma and a tab and given a CRLF ending, so "a  b" becomes "a,\tb\r\n".
        const std::size_t gap = line.find("  ");
        commas += line.substr(0, gap) + ",\t" + line.substr(gap + 2) + "\r\n";
        pos = end + 1;
    }
    write_file(dir + "/commas.csv", commas);
    const CommandRun plain = srs({"shock.txt"});
    const CommandRun with_commas = srs({"commas.csv"});
    EXPECT_EQ(with_commas.status, 0) << with_commas.err;
    // An identical spectrum shows that the commas, tabs, CR endings, blank line and lettered
    // header were all read as the same record.
    EXPECT_EQ(with_commas.out, plain.out);

    const CommandRun samples = srs({"--samples", "commas.csv"});
    EXPECT_EQ(samples.status, 0) << samples.err;
    EXPECT_EQ(std::count(samples.out.begin(), samples.out.end(), '\n'), 7501);
    EXPECT_EQ(samples.out.substr(0, samples.out.find('\n') + 1), "-2.0000000e-02 \t  2.8584000e-01 \n");

    const CommandRun verbose = srs({"-v", "shock.txt"});
    // The -v option adds its report on standard error only, and the spectrum on standard output is
    // unchanged.
    EXPECT_EQ(verbose.out, plain.out);
    EXPECT_NE(verbose.err.find("\n 2 header lines detected \n\n"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("\n n = 7501 \n"), std::string::npos) << verbose.err;
}

TEST_F(SrsTool, HelpGoesToStandardOutput)
{
    const CommandRun help = srs({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // the usage line.
    EXPECT_EQ(help.out.rfind("Usage: dunvale-srs ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
}

// Across both tables below, status 2 marks a command line the tool refuses and status 1 marks a
// file or record it cannot use.
struct FailureCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;  // expected on standard error
};

TEST_F(SrsTool, RefusesWithAMessageAndANonZeroStatus)
{
    // flat.txt has seven samples, enough to pass the sample-count check, but every time is 0, so
    // the interval check is the one that refuses it.
    write_file(dir + "/short.txt", "0 1\n0.001 2\n0.002 3\n");
    write_file(dir + "/flat.txt", "0 1\n0 2\n0 3\n0 4\n0 5\n0 6\n0 7\n");
    const FailureCase cases[] = {
        {"missing file", {"nofile.txt"}, 1, "dunvale-srs: cannot open nofile.txt: No such file or directory"},
        {"folder", {"."}, 1, "dunvale-srs: cannot read .: Is a directory"},
        {"too few samples", {"short.txt"}, 1, "dunvale-srs: the record holds 3 samples; at least 7 are needed"},
        {"no time step", {"flat.txt"}, 1, "dunvale-srs: the sample interval is not a positive number"},
        {"output is the input", {"-o", "shock.txt", "shock.txt"}, 1, "is the input file; nothing was written"},
        {"output cannot be created", {"-o", "no/such/dir/out.txt", "shock.txt"}, 1, "cannot create no/such/dir/out.txt"},
        {"no input", {}, 2, "no input file given"},
        {"two inputs", {"shock.txt", "shock.txt"}, 2, "more than one input file"},
        {"unknown option", {"--frobnicate", "shock.txt"}, 2, "unknown option '--frobnicate'"},
        {"option without value", {"shock.txt", "-o"}, 2, "option '-o' needs a file name"},
    };
    for (const FailureCase& c : cases) {
        const CommandRun run = srs(c.args);
        EXPECT_EQ(run.status, c.status) << c.what;
        // On every refusal standard output stays empty.
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    }
    // The cases include "-o shock.txt shock.txt"; the input's bytes must still match what SetUp
    // wrote.
    EXPECT_EQ(read_file(dir + "/shock.txt"), shock);  // never overwritten
}

bool gnuplot_present(const std::string& dir)
{
    // The shell builtin "command -v" exits with 0 only when gnuplot is found on PATH.
    return run_command_in(dir, "/bin/sh", {"-c", "command -v gnuplot"}).status == 0;
}

bool png_signature(const std::string& data)
{
    // Only the first 8 bytes are compared; data shorter than that compares unequal, so an empty
    // file fails.
    return data.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) == 0;
}

// Pictures drawn from the shipped example in a folder of their own. In CI gnuplot is
// installed by .ci/run, so its absence there is a failure; elsewhere the test is skipped.
class PlotPictures : public ::testing::Test {
protected:
    // A skip or failure raised in SetUp stops the test before its body runs; the emulator check
    // comes first, so emulator builds skip even when gnuplot is present.
    void SetUp() override
    {
#ifdef DUNVALE_EMULATOR
        GTEST_SKIP() << "dunvale-plot starts this build's dunvale-srs and dunvale-check itself, which this machine "
                        "runs only through the emulator";
#endif
        if (!gnuplot_present(dir)) {
            // When CI is set in the environment, a missing gnuplot counts as a failure rather than
            // a skip.
            if (std::getenv("CI")) FAIL() << "gnuplot is missing in CI (.ci/run installs gnuplot-nox)";
            GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
        }
        write_file(dir + "/shock.txt", read_file(example_path("shock.txt")));
    }

    const TempFolder folder;
    const std::string dir = folder.path;
};

// Renders the shipped example as the README shows it.
TEST_F(PlotPictures, RendersTheExampleToPngPictures)
{
    // The program must first write sat.txt, sig.txt and srs.txt, because dunvale-plot takes all
    // four files.
    const ProgramRun run = run_program_in(dir, "shock.txt sat.txt sig.txt srs.txt\n200\n1\n7\n40\n6\n100\n85\n");
    ASSERT_EQ(run.status, 0) << run.output;

    const CommandRun plot = run_command_in(
        dir, plot_exe, {"-s", "6", "-f", "100", "-a", "85", "-o", "pic", "shock.txt", "sat.txt", "sig.txt", "srs.txt"});
    ASSERT_EQ(plot.status, 0) << plot.err;
    // Standard output names each picture on its own line, in this order, built from the -o prefix.
    EXPECT_EQ(plot.out, "pic-time.png\npic-srs.png\npic-velocity.png\n");
    EXPECT_EQ(plot.err, "");
    for (const char* name : {"pic-time.png", "pic-srs.png", "pic-velocity.png"}) {
        const std::string png = read_file(dir + "/" + name);
        // The size floor of 20000 bytes catches a near-empty picture that still has a valid PNG
        // header.
        EXPECT_GT(png.size(), 20000u) << name;
        EXPECT_TRUE(png_signature(png)) << name;
    }
}

// With a requirement the spectrum picture draws it and its band: the plot data that
// dunvale-check writes for it reaches gnuplot (a bad requirement draws nothing).
TEST_F(PlotPictures, DrawsARequirementAndItsBand)
{
    const ProgramRun run = run_program_in(dir, "shock.txt sat.txt sig.txt srs.txt\n50\n1\n7\n40\n6\n100\n85\n");
    ASSERT_EQ(run.status, 0) << run.output;
    write_file(dir + "/req.txt", read_file(example_path("requirement.txt")));
    const std::vector<std::string> args = {"-s", "6", "-f", "100", "-a", "85", "--limits", "req.txt", "--inside", "95",
                                           "-o", "pic", "shock.txt", "sat.txt", "sig.txt", "srs.txt"};
    const CommandRun plot = run_command_in(dir, plot_exe, args);
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(plot.err, "");
    const std::string with_band = read_file(dir + "/pic-srs.png");
    EXPECT_TRUE(png_signature(with_band));
    // The same command without --limits and --inside overwrites pic-srs.png; a different picture
    // shows that the requirement and its band were drawn.
    const CommandRun plain = run_command_in(
        dir, plot_exe, {"-s", "6", "-f", "100", "-a", "85", "-o", "pic", "shock.txt", "sat.txt", "sig.txt", "srs.txt"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(read_file(dir + "/pic-srs.png"), with_band);

    // A requirement with only one breakpoint is refused by dunvale-check.
    write_file(dir + "/req.txt", "100 10\n");
    for (const char* name : {"pic-time.png", "pic-srs.png", "pic-velocity.png"}) std::remove((dir + "/" + name).c_str());
    const CommandRun bad = run_command_in(dir, plot_exe, args);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("dunvale-check: req.txt ends at line 1 with 1 breakpoint"), std::string::npos) << bad.err;
    EXPECT_FALSE(file_exists(dir + "/pic-srs.png"));
}

// --check draws one picture of a record before any correction; --from/--to set the
// time window of a correction's pictures (which then differ from the whole record's).
TEST_F(PlotPictures, DrawsTheCheckOfOneRecordAndATimeWindow)
{
    // --check takes the input record alone, with no result files and no search run beforehand.
    const CommandRun check = run_command_in(dir, plot_exe, {"--check", "--units", "g", "--velocity-change", "3", "-o",
                                                            "pic", "shock.txt"});
    ASSERT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "pic-check.png\n");
    EXPECT_EQ(check.err, "");
    const std::string png = read_file(dir + "/pic-check.png");
    EXPECT_GT(png.size(), 20000u);
    EXPECT_TRUE(png_signature(png));
    // dunvale-check's refusal reaches the user, and nothing is drawn.
    const CommandRun bad = run_command_in(dir, plot_exe, {"--check", "--units", "g", "--shift-percent", "x", "-o", "bad",
                                                          "shock.txt"});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("dunvale-check: "), std::string::npos) << bad.err;
    EXPECT_FALSE(file_exists(dir + "/bad-check.png"));

    const ProgramRun run = run_program_in(dir, "shock.txt sat.txt sig.txt srs.txt\n50\n1\n7\n40\n6\n100\n85\n");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> files = {"shock.txt", "sat.txt", "sig.txt", "srs.txt"};
    std::vector<std::string> whole = {"-s", "6", "-f", "100", "-a", "85", "-o", "whole"};
    std::vector<std::string> window = {"-s", "6", "-f", "100", "-a", "85", "-o", "win", "--from", "-0.005", "--to", "0.05"};
    whole.insert(whole.end(), files.begin(), files.end());
    window.insert(window.end(), files.begin(), files.end());
    ASSERT_EQ(run_command_in(dir, plot_exe, whole).status, 0);
    const CommandRun windowed = run_command_in(dir, plot_exe, window);
    ASSERT_EQ(windowed.status, 0) << windowed.err;
    EXPECT_NE(read_file(dir + "/win-time.png"), read_file(dir + "/whole-time.png"));
    EXPECT_NE(read_file(dir + "/win-velocity.png"), read_file(dir + "/whole-velocity.png"));
    // The window changes only the time-domain pictures; the spectrum picture must come out byte
    // for byte the same.
    EXPECT_EQ(read_file(dir + "/win-srs.png"), read_file(dir + "/whole-srs.png"));
}

// SATURATION and CORRECTED given the wrong way round, or from another record, draw
// nothing: pictures of them would show a correction that never happened.
TEST_F(PlotPictures, RefusesResultFilesSwappedOrOfAnotherRecord)
{
    // run is not const because it is reassigned for the second record's run.
    ProgramRun run = run_program_in(dir, "shock.txt sat.txt sig.txt srs.txt\n50\n1\n7\n40\n6\n100\n85\n");
    ASSERT_EQ(run.status, 0) << run.output;
    // Another record: the example's first 5000 samples, corrected in a run of its own.
    const std::string shock = read_file(dir + "/shock.txt");
    std::size_t end = 0;
    // Each pass moves end just past the next newline; after 5002 passes it sits after the two
    // header lines and 5000 samples, which is the count the messages below expect.
    for (int k = 0; k < 5002; ++k) end = shock.find('\n', end) + 1;
    write_file(dir + "/part.txt", shock.substr(0, end));
    run = run_program_in(dir, "part.txt psat.txt psig.txt psrs.txt\n50\n1\n7\n40\n6\n100\n85\n");
    ASSERT_EQ(run.status, 0) << run.output;

    // These ramp options come first in every case; only the four files differ between cases.
    const std::vector<std::string> ramp = {"-s", "6", "-f", "100", "-a", "85", "-o", "pic"};
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* message;
    };
    const Case cases[] = {
        {"swapped", {"shock.txt", "sig.txt", "sat.txt", "srs.txt"}, "the two look swapped (give SATURATION before CORRECTED)"},
        {"corrected of another record", {"shock.txt", "sat.txt", "psig.txt", "srs.txt"}, "CORRECTED psig.txt holds 5000 samples where INPUT shock.txt holds 7501"},
        {"saturation of another record", {"shock.txt", "psat.txt", "sig.txt", "srs.txt"}, "SATURATION psat.txt holds 5000 samples"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = ramp;
        args.insert(args.end(), c.files.begin(), c.files.end());
        const CommandRun plot = run_command_in(dir, plot_exe, args);
        EXPECT_EQ(plot.status, 1) << c.what;
        EXPECT_EQ(plot.out, "") << c.what;
        EXPECT_NE(plot.err.find(c.message), std::string::npos) << c.what << ": " << plot.err;
        // Besides the specific reason, every refusal must end with the general line saying that no
        // picture was written.
        EXPECT_NE(plot.err.find("dunvale-plot: the files cannot be drawn together (see above); no picture was written"),
                  std::string::npos)
            << c.what << ": " << plot.err;
        // None of the three pictures may exist after any case.
        for (const char* name : {"pic-time.png", "pic-srs.png", "pic-velocity.png"})
            EXPECT_FALSE(file_exists(dir + "/" + name)) << c.what << ": " << name;
    }
}

TEST(PlotTool, SaysWhatIsWrong)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    write_file(dir + "/shock.txt", read_file(example_path("shock.txt")));
    // The three result files exist but are empty, and each case still expects its own message, so
    // each refusal must be made before their contents would matter.
    for (const char* name : {"sat.txt", "sig.txt", "srs.txt"}) write_file(dir + "/" + name, "");
    const std::vector<std::string> files = {"shock.txt", "sat.txt", "sig.txt", "srs.txt"};
    // The lambda takes its arguments by value and appends the four file names to the copy.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), files.begin(), files.end());
        return args;
    };

    const CommandRun help = run_command_in(dir, plot_exe, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: dunvale-plot ", 0), 0u) << help.out;

    // The "three files" and "missing file" cases spell out their files, since they differ from the
    // usual four.
    const FailureCase cases[] = {
        {"no ramp slope", with({"-f", "100", "-a", "85"}), 2, "the slope goal is missing"},
        {"slope not a number", with({"-s", "six", "-f", "100", "-a", "85"}), 2, "'six' is not a number"},
        {"three files", {"-s", "6", "-f", "100", "-a", "85", "shock.txt", "sat.txt", "sig.txt"}, 2, "four files"},
        {"empty units", with({"-s", "6", "-f", "100", "-a", "85", "--units", ""}), 2, "the units are empty"},
        {"missing file",
         {"-s", "6", "-f", "100", "-a", "85", "shock.txt", "sat.txt", "nofile.txt", "srs.txt"},
         1,
         "cannot open nofile.txt"},
        {"missing output folder", with({"-s", "6", "-f", "100", "-a", "85", "-o", "nodir/"}), 1, "does not exist"},
        {"tolerance without a requirement", with({"-s", "6", "-f", "100", "-a", "85", "--tolerance", "-3,+6"}), 2,
         "--tolerance needs a requirement (--limits FILE)"},
        {"missing requirement", with({"-s", "6", "-f", "100", "-a", "85", "--limits", "noreq.txt"}), 1,
         "cannot open the requirement noreq.txt"},
        {"window start not a time", with({"-s", "6", "-f", "100", "-a", "85", "--from", "soon"}), 2,
         "--from 'soon' is not a time in seconds"},
        {"window the wrong way round", with({"-s", "6", "-f", "100", "-a", "85", "--from", "0.1", "--to", "0.01"}), 2,
         "--from 0.1 is not before --to 0.01"},
        {"check without a record", {"--check", "-o", "pic"}, 2, "--check needs INPUT"},
        {"check and baseline", {"--check", "--baseline", "shock.txt"}, 2, "--check and --baseline do not go together"},
        {"check of a missing record", {"--check", "--velocity-change", "3", "nofile.txt"}, 1, "cannot open nofile.txt"},
    };
    for (const FailureCase& c : cases) {
        const CommandRun run = run_command_in(dir, plot_exe, c.args);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    }

    // Without gnuplot the tool says so and fails, whatever else is right.
    setenv("GNUPLOT", "/nonexistent/gnuplot", 1);
    const CommandRun no_gnuplot = run_command_in(dir, plot_exe, with({"-s", "6", "-f", "100", "-a", "85"}));
    unsetenv("GNUPLOT");
    EXPECT_EQ(no_gnuplot.status, 1);
    EXPECT_NE(no_gnuplot.err.find("gnuplot not found"), std::string::npos) << no_gnuplot.err;
    EXPECT_NE(no_gnuplot.err.find("apt-get install gnuplot-nox"), std::string::npos) << no_gnuplot.err;
    // With no gnuplot, no time picture named after the input was written.
    EXPECT_FALSE(file_exists(dir + "/shock-time.png"));
}

}  // namespace

namespace {

// The program's own command line: --help, -h and --version answer and end, with
// nothing created and no answer read; every other argument is ignored.
TEST(ProgramCommandLine, HelpAndVersionAnswerWithoutADialogue)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    write_file(dir + "/shock.txt", read_file(example_path("shock.txt")));
    const auto before = snapshot_tree(dir);
    for (const char* word : {"--help", "-h"}) {
        const CommandRun help = run_command_in(dir, DUNVALE_EXE, {word}, no_pass_answers);
        EXPECT_EQ(help.status, 0) << word;
        EXPECT_EQ(help.err, "") << word;
        EXPECT_EQ(help.out.rfind("Usage: dunvale < ANSWERS\n", 0), 0u) << help.out;
        for (const char* part : {"the number of trials", "the slope goal in dB per octave", "dunvale-srs",
                                 "dunvale-check", "dunvale-plot", "\nThe README: "})
            EXPECT_NE(help.out.find(part), std::string::npos) << part;
        // The prompt is absent, which shows that the dialogue never began.
        EXPECT_EQ(help.out.find("Enter input filename"), std::string::npos);
    }
    const CommandRun version = run_command_in(dir, DUNVALE_EXE, {"--version"}, no_pass_answers);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "dunvale 1.3\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(snapshot_tree(dir), before);

    // Any other argument starts the dialogue as if there were none.
    const CommandRun other = run_command_in(dir, DUNVALE_EXE, {"--verbose"}, no_pass_answers);
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_NE(other.out.find("Enter input filename"), std::string::npos);
    // The same answers under --verbose do create srs.txt, which shows that the earlier snapshot
    // check could have caught a run that read its answers.
    EXPECT_TRUE(file_exists(dir + "/srs.txt"));
}

// dunvale-plot called through a symbolic link in another folder (as a package manager or
// a link in ~/bin installs it) finds its companions beside the script the link leads to.
TEST(PlotTool, FindsItsCompanionsThroughASymbolicLink)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    write_file(dir + "/shock.txt", read_file(example_path("shock.txt")));
    const ProgramRun run = run_program_in(dir, no_pass_answers);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(run_command_in(dir, "/bin/mkdir", {"linkbin"}).status, 0);
    // The link lives in a folder apart from the build, so the script's own location is reached
    // only by following the link.
    ASSERT_EQ(run_command_in(dir, "/bin/ln", {"-s", plot_exe, "linkbin/dunvale-plot"}).status, 0);
    // PATH without the build's folder; no gnuplot, so the run stops right after finding
    // the companions, before drawing.
    setenv("GNUPLOT", "/nonexistent/gnuplot", 1);
    // The current PATH is saved (empty if unset) so it can be restored after the run.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Restricting PATH to system folders means the companions cannot be found through PATH, only
    // beside the script the link leads to.
    setenv("PATH", "/usr/bin:/bin", 1);
    const CommandRun plot = run_command_in(dir, dir + "/linkbin/dunvale-plot",
                                           {"-s", "6", "-f", "100", "-a", "85", "shock.txt", "sat.txt", "sig.txt", "srs.txt"});
    setenv("PATH", path.c_str(), 1);
    unsetenv("GNUPLOT");
    EXPECT_EQ(plot.status, 1);
    EXPECT_EQ(plot.err.find("not found beside"), std::string::npos) << plot.err;
    EXPECT_NE(plot.err.find("gnuplot not found"), std::string::npos) << plot.err;
}

}  // namespace

namespace {

// Both companions read their command lines the same way: short options with the value
// apart or attached, long ones with a blank or '=', options after the files, "--"
// before a file whose name starts with '-'.
TEST(CompanionOptions, EveryFormGivesTheSameReport)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    write_file(dir + "/shock.txt", read_file(example_path("shock.txt")));
    // A copy whose name starts with '-' can be given only after "--" in the last form.
    write_file(dir + "/-shock.txt", read_file(example_path("shock.txt")));
    const std::vector<std::vector<std::string>> forms = {
        {"-s", "6", "-f", "100", "-a", "85", "shock.txt", "shock.txt"},
        {"-s6", "-f100", "-a85", "shock.txt", "shock.txt"},
        {"--slope=6", "--f-ramp", "100", "--amp-ramp=85", "shock.txt", "shock.txt"},
        {"shock.txt", "shock.txt", "-a", "85", "-f", "100", "-s", "6"},
        {"-s", "6", "-f", "100", "-a", "85", "--", "shock.txt", "-shock.txt"},
    };
    // The first form's report is the reference; the loop runs it again along with the others.
    const CommandRun first = run_command_in(dir, DUNVALE_CHECK_EXE, forms[0]);
    ASSERT_EQ(first.status, 0) << first.err;
    for (const auto& args : forms) {
        const CommandRun run = run_command_in(dir, DUNVALE_CHECK_EXE, args);
        EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
        std::string out = run.out;
        const std::size_t dash = out.find("-shock.txt");
        // Only the last form names "-shock.txt" in its report; erasing that first dash turns it
        // into "shock.txt" so the reports can match.
        if (dash != std::string::npos) out.erase(dash, 1);
        EXPECT_EQ(out, first.out) << args[0];
    }
    const CommandRun srs_plain = run_command_in(dir, srs_exe, {"--q", "20", "-o", "a.txt", "shock.txt"});
    const CommandRun srs_joined = run_command_in(dir, srs_exe, {"shock.txt", "--q=20", "-ob.txt"});
    EXPECT_EQ(srs_plain.status, 0);
    EXPECT_EQ(srs_joined.status, 0);
    // Both spellings of --q 20 and -o must write the same spectrum to their own files.
    EXPECT_EQ(read_file(dir + "/a.txt"), read_file(dir + "/b.txt"));

    const struct {
        std::string exe;
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {DUNVALE_CHECK_EXE, {"-vx", "shock.txt", "shock.txt"}, "unknown option '-x'"},
        {DUNVALE_CHECK_EXE, {"--json=1", "shock.txt", "shock.txt"}, "unknown option '--json'"},
        {DUNVALE_CHECK_EXE, {"shock.txt", "shock.txt", "--slope"}, "option '--slope' needs a value"},
        {srs_exe, {"shock.txt", "--output"}, "option '--output' needs a file name"},
        {srs_exe, {"--frobnicate=2", "shock.txt"}, "unknown option '--frobnicate'"},
    };
    for (const auto& c : bad) {
        const CommandRun run = run_command_in(dir, c.exe, c.args);
        EXPECT_EQ(run.status, 2) << c.args[0];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace

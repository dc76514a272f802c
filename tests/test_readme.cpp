// What README.md shows of the example is what the programs print now: the session, the
// first lines of the three result files, the dunvale-srs and dunvale-check commands and
// dunvale-check's report, and what it says of the arbitrary integer. The README is read at test time, so its figures cannot drift.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

const std::string readme_path = DUNVALE_README;

std::string right_trimmed(std::string line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    return line;
}

// The lines of the first fenced block (```) after the line that holds `marker`.
std::vector<std::string> fenced_block_after(const std::vector<std::string>& readme, const std::string& marker)
{
    std::vector<std::string> block;
    std::size_t k = 0;
    while (k < readme.size() && readme[k].find(marker) == std::string::npos) ++k;
    while (k < readme.size() && readme[k].rfind("```", 0) != 0) ++k;
    for (++k; k < readme.size() && readme[k].rfind("```", 0) != 0; ++k) block.push_back(readme[k]);
    return block;
}

// The output shown under each indented command line "    $ <command>" (or one indented
// further, in a list) that starts with `prefix`: the command and the lines that follow it
// at the same indent up to the next command or the end of the indented block, the
// indent removed.
struct ShownCommand {
    std::string command;
    std::vector<std::string> output;
};

std::vector<ShownCommand> shown_commands(const std::vector<std::string>& readme, const std::string& prefix)
{
    std::vector<ShownCommand> shown;
    bool inside = false;
    std::string indent;
    const auto close = [&] {
        if (inside)
            while (!shown.back().output.empty() && shown.back().output.back().empty()) shown.back().output.pop_back();
        inside = false;
    };
    for (const std::string& line : readme) {
        const std::size_t spaces = line.find_first_not_of(' ');
        if ((spaces == 4 || spaces == 6) && line.compare(spaces, 2, "$ ") == 0) {
            close();
            indent = line.substr(0, spaces);
            inside = line.compare(spaces + 2, prefix.size(), prefix) == 0;
            if (inside) shown.push_back({line.substr(spaces + 2), {}});
        } else if (inside && (line.empty() || line.rfind(indent, 0) == 0)) {
            shown.back().output.push_back(right_trimmed(line.empty() ? line : line.substr(indent.size())));
        } else {
            close();
        }
    }
    close();
    return shown;
}

// The console lines a session block can be compared with: notes «…» (each closed on its
// own line) and blank lines left out, the clock's date and seconds replaced.
std::vector<std::string> comparable(const std::vector<std::string>& lines)
{
    static const std::regex progress("^ ([0-9]+)  [0-9]+ sec$");
    std::vector<std::string> kept;
    bool date_next = false;
    for (const std::string& raw : lines) {
        std::string line = raw;
        for (std::size_t open = line.find("«"); open != std::string::npos; open = line.find("«", open)) {
            const std::size_t close = line.find("»", open);
            if (close == std::string::npos) break;
            line.erase(open, close + std::string("»").size() - open);
        }
        line = right_trimmed(line);
        if (line.find("«") != std::string::npos || line.find("»") != std::string::npos) line = "<note not closed>" + line;
        if (line.empty()) continue;
        if (date_next) line = "<date>";
        date_next = line == " Current time and date:";
        kept.push_back(std::regex_replace(line, progress, " $1  <s> sec"));
    }
    return kept;
}

// Equal line lists, or the first line where they part.
::testing::AssertionResult same_lines(const std::vector<std::string>& shown, const std::vector<std::string>& printed)
{
    for (std::size_t k = 0; k < shown.size() || k < printed.size(); ++k) {
        const std::string a = k < shown.size() ? shown[k] : "<end>";
        const std::string b = k < printed.size() ? printed[k] : "<end>";
        if (a != b)
            return ::testing::AssertionFailure() << "line " << k + 1 << " of the README shows [" << a
                                                 << "], the program prints [" << b << "]";
    }
    return ::testing::AssertionSuccess();
}

class Readme : public ::testing::Test {
protected:
    void SetUp() override
    {
        readme = lines_of(read_file(readme_path));
        ASSERT_GT(readme.size(), 100u) << readme_path;
        run_dir = make_example_layout(folder.path);
    }

    // The example session as the README's Quick start runs it.
    ProgramRun run_example(const std::string& answers = read_file(example_path("answers.txt")))
    {
        return run_program_in(run_dir, answers, 120);
    }

    std::vector<std::string> readme;
    const TempFolder folder;
    std::string run_dir;
};

}  // namespace

// The whole session: every line the README shows, improvement and end-of-pass lines
// included, in order.
TEST_F(Readme, SessionIsTheProgramsOutput)
{
    const std::vector<std::string> shown = comparable(fenced_block_after(readme, "## A session with the example"));
    ASSERT_GT(shown.size(), 40u);
    const ProgramRun run = run_example();
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> printed = comparable(lines_of(run.output));
    EXPECT_TRUE(same_lines(shown, printed));
}

// "head -2" of the three result files of that session.
TEST_F(Readme, FirstLinesOfTheResultFiles)
{
    const std::vector<ShownCommand> shown = shown_commands(readme, "head -2 ");
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(run_example().status, 0);
    std::vector<std::string> expected;
    std::istringstream names(shown[0].command.substr(8));
    bool first = true;
    for (std::string name; names >> name; first = false) {
        if (!first) expected.push_back("");
        expected.push_back("==> " + name + " <==");
        const std::vector<std::string> lines = lines_of(read_file(run_dir + "/" + name));
        ASSERT_GE(lines.size(), 2u) << name;
        for (int k = 0; k < 2; ++k) expected.push_back(right_trimmed(lines[k]));
    }
    EXPECT_TRUE(same_lines(shown[0].output, expected));
}

// Runs the commands the README shows for the companions, and the commands that make
// their files (awk), in README order and through a shell, in the build folder beside the
// examples, where `./dunvale-srs` and `./dunvale-check` start this build's tools; compares
// what those starting with `prefix` print, standard output and standard error as one
// stream as a terminal shows them, with what the README shows.
static void expect_shown_commands(const std::vector<std::string>& readme, const std::string& run_dir,
                                  const std::string& prefix, std::size_t at_least)
{
    const struct {
        const char* name;
        const char* exe;
    } tools[] = {{"dunvale-srs", DUNVALE_SRS_EXE}, {"dunvale-check", DUNVALE_CHECK_EXE}};
    for (const auto& t : tools) {
        std::string script = "#!/bin/sh\nexec";
        for (const std::string& word : program_command(t.exe, {})) script += " '" + word + "'";
        write_file(run_dir + "/" + t.name, script + " \"$@\"\n");
        chmod((run_dir + "/" + t.name).c_str(), 0755);
    }
    const std::vector<ShownCommand> all = shown_commands(readme, "");
    std::size_t compared = 0;
    for (const ShownCommand& c : all) {
        const bool ours = c.command.rfind(prefix, 0) == 0;
        if (!ours && c.command.rfind("awk ", 0) != 0) continue;
        SCOPED_TRACE(c.command);
        const CommandRun run = run_command_in(run_dir, "/bin/sh", {"-c", "{ " + c.command + " ; } 2>&1"});
        if (!ours) continue;
        std::vector<std::string> printed;
        for (const std::string& line : lines_of(run.out)) printed.push_back(right_trimmed(line));
        EXPECT_TRUE(same_lines(c.output, printed));
        ++compared;
    }
    EXPECT_GE(compared, at_least);
}

// After the example session, so that the commands may read its corrected signal.
TEST_F(Readme, DunvaleSrsCommands)
{
    ASSERT_EQ(run_example().status, 0);
    expect_shown_commands(readme, run_dir, "./dunvale-srs ", 2);
}

// dunvale-check after the example session: its report as the README shows it under
// "Checking a correction", and the commands shown with their answers.
TEST_F(Readme, DunvaleCheckOnTheExample)
{
    ASSERT_EQ(run_example().status, 0);
    const std::vector<std::string> shown = fenced_block_after(readme, "## Checking a correction");
    ASSERT_GT(shown.size(), 20u);
    const CommandRun run = run_command_in(
        run_dir, DUNVALE_CHECK_EXE, {"--units", "g", "-s", "6", "-f", "100", "-a", "85", "../examples/shock.txt", "corrected.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> printed;
    for (const std::string& line : lines_of(run.out)) printed.push_back(right_trimmed(line));
    std::vector<std::string> readme_lines;
    for (const std::string& line : shown) readme_lines.push_back(right_trimmed(line));
    EXPECT_TRUE(same_lines(readme_lines, printed));
    expect_shown_commands(readme, run_dir, "./dunvale-check ", 1);
}

// dunvale-check --limits after the example session: the lines of its report that the
// README shows under "Checking against a requirement", in order ("…" stands for the
// lines left out).
TEST_F(Readme, DunvaleCheckAgainstTheExamplesRequirement)
{
    ASSERT_EQ(run_example().status, 0);
    const std::vector<std::string> shown = fenced_block_after(readme, "## Checking against a requirement");
    ASSERT_GT(shown.size(), 5u);
    const CommandRun run = run_command_in(run_dir, DUNVALE_CHECK_EXE,
                                          {"--limits", "../examples/requirement.txt", "-s", "6", "-f", "100", "-a", "85",
                                           "../examples/shock.txt", "corrected.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> printed = lines_of(run.out);
    std::size_t at = 0;
    for (const std::string& line : shown) {
        if (line == "\xE2\x80\xA6") continue;  // "…"
        while (at < printed.size() && right_trimmed(printed[at]) != right_trimmed(line)) ++at;
        EXPECT_LT(at, printed.size()) << "the README shows [" << line << "], which the report does not print there";
        if (at == printed.size()) break;
    }
}

// What the README says of the arbitrary integer: the listed answers give the same
// three result files as the example, byte for byte, and the other one does not.
TEST_F(Readme, ArbitraryIntegersThatGiveTheSameSearch)
{
    std::string text;
    for (const std::string& line : readme) text += line + " ";
    std::smatch said;
    ASSERT_TRUE(std::regex_search(
        text, said,
        std::regex(R"(arbitrary integers ((?:-?\d+, )+-?\d+) and (-?\d+) all give the same three result files, byte for byte; (-?\d+) gives other files)")));
    std::vector<std::string> same;
    std::istringstream list(said[1].str());
    for (std::string n; std::getline(list, n, ',');) same.push_back(n);
    same.push_back(said[2].str());

    const auto files_with = [&](const std::string& seed) {
        std::vector<std::string> answers = lines_of(read_file(example_path("answers.txt")));
        answers.at(3) = seed;  // the file names, trials, passes, then the arbitrary integer
        std::string text_answers;
        for (const std::string& a : answers) text_answers += a + "\n";
        const ProgramRun run = run_example(text_answers);
        EXPECT_EQ(run.status, 0) << seed;
        return read_file(run_dir + "/saturation.txt") + read_file(run_dir + "/corrected.txt") +
               read_file(run_dir + "/srs.txt");
    };
    const std::string example = files_with("7");
    ASSERT_FALSE(example.empty());
    for (const std::string& seed : same) EXPECT_TRUE(files_with(seed) == example) << "answer " << seed;
    EXPECT_FALSE(files_with(said[3].str()) == example) << "answer " << said[3].str();
}

// The README's batch over many records, as it stands, on three generated drops whose
// offset grows from one to the next: a folder of results for each, and one JSON line a
// record in the table.
TEST_F(Readme, ManyRecordsRunsOnThreeRecords)
{
#ifdef DUNVALE_EMULATOR
    GTEST_SKIP() << "the batch starts the build's programs from a shell, which cannot put the emulator in front";
#endif
    if (run_command_in(run_dir, "/bin/sh", {"-c", "command -v parallel"}).status != 0) {
        if (std::getenv("CI")) FAIL() << "GNU parallel is missing in CI (tools/install-deps installs it)";
        GTEST_SKIP() << "GNU parallel is not installed (apt-get install parallel)";
    }
    const std::vector<std::string> block = fenced_block_after(readme, "## Many records");
    ASSERT_FALSE(block.empty());
    std::string script;
    for (const std::string& line : block) script += line + "\n";
    const std::string dir = folder.path + "/batch";
    ASSERT_EQ(run_command_in(folder.path, "/bin/mkdir", {"-p", dir + "/records"}).status, 0);
    for (int k = 1; k <= 3; ++k) {
        std::string text = "time accel\n";
        char line[64];
        for (int i = 0; i < 20000; ++i) {
            const double t = -0.005 + i * 5e-6;
            double a = t >= 0 && t <= 0.0005 ? 20000 * std::sin(M_PI * t / 0.0005) : 0.0;
            if (t > 0.0002) a += k * 300 * std::exp(-(t - 0.0002) / 0.004);
            std::snprintf(line, sizeof line, "%.9g %.9g\n", t, a);
            text += line;
        }
        write_file(dir + "/records/drop" + std::to_string(k) + ".txt", text);
    }
    // The tools as installed: this build's on PATH.
    const std::string bin = std::string(DUNVALE_EXE).substr(0, std::string(DUNVALE_EXE).rfind('/'));
    const CommandRun run = run_command_in(dir, "/bin/sh", {"-c", "PATH='" + bin + "':\"$PATH\"; " + script});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> table = lines_of(read_file(dir + "/checks.jsonl"));
    ASSERT_EQ(table.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        const std::string name = "drop" + std::to_string(k);
        EXPECT_NE(table[k - 1].find("\"input\":\"" + name + ".txt\""), std::string::npos) << table[k - 1];
        for (const char* file : {"corrected.txt", "saturation.txt", "srs.txt", "console.txt"})
            EXPECT_TRUE(file_exists(dir + "/runs/" + name + "/" + file)) << name << " " << file;
    }
}

// The words of a shown command line, with "..." and '...' quoting as a shell takes it.
static std::vector<std::string> shell_words(const std::string& line)
{
    std::vector<std::string> words;
    std::string w;
    bool any = false;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                w += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            any = true;
        } else if (c == ' ') {
            if (any || !w.empty()) words.push_back(w);
            w.clear();
            any = false;
        } else {
            w += c;
        }
    }
    if (any || !w.empty()) words.push_back(w);
    return words;
}

// Whether the shown lines, blank ones and "…" left out, come in `printed` in that order.
static ::testing::AssertionResult shown_in_order(const std::vector<std::string>& shown,
                                                 const std::vector<std::string>& printed)
{
    std::size_t at = 0;
    for (const std::string& line : shown) {
        if (line.empty() || line == "\xE2\x80\xA6") continue;
        while (at < printed.size() && right_trimmed(printed[at]) != line) ++at;
        if (at == printed.size()) return ::testing::AssertionFailure() << "the README shows [" << line << "], not printed";
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// "Your own records": every dunvale-prep command with what it prints, the files it
// writes, and the program and dunvale-check on the prepared record.
TEST_F(Readme, YourOwnRecords)
{
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : readme) {
        if (line.rfind("## ", 0) == 0) inside = line == "## Your own records";
        if (inside) section.push_back(line);
    }
    ASSERT_GT(section.size(), 50u);
    const std::string own = run_dir + "/own";
    const std::string own_dir = own + "/";
    ASSERT_EQ(run_command_in(run_dir, "/bin/mkdir", {"own"}).status, 0);
    const CommandRun made = run_command_in(own, "/usr/bin/python3", {std::string(DUNVALE_EXAMPLES) + "/make_own_records.py"});
    ASSERT_EQ(made.status, 0) << made.err;

    std::size_t commands = 0;
    for (const ShownCommand& c : shown_commands(section, "")) {
        SCOPED_TRACE(c.command);
        std::vector<std::string> words = shell_words(c.command);
        std::vector<std::string> printed;
        if (words[0] == "../dunvale-prep") {
            const CommandRun run = run_command_in(own, DUNVALE_PREP_EXE, {words.begin() + 1, words.end()});
            for (const std::string& line : lines_of(run.out)) printed.push_back(right_trimmed(line));
            for (const std::string& line : lines_of(run.err)) printed.push_back(right_trimmed(line));
            EXPECT_TRUE(same_lines(c.output, printed));
        } else if (words[0] == "../dunvale-srs") {
            std::size_t head = std::string::npos;
            const auto pipe = std::find(words.begin(), words.end(), "|");
            if (pipe != words.end()) {
                head = std::stoul(pipe[2].substr(1));
                words.erase(pipe, words.end());
            }
            const CommandRun run = run_command_in(own, DUNVALE_SRS_EXE, {words.begin() + 1, words.end()});
            for (const std::string& line : lines_of(run.out))
                if (printed.size() < head) printed.push_back(right_trimmed(line));
            for (const std::string& line : lines_of(run.err)) printed.push_back(right_trimmed(line));
            EXPECT_TRUE(same_lines(c.output, printed));
        } else if (words[0] == "head") {
            const std::vector<std::string> lines = lines_of(read_file(own_dir + words[2]));
            for (std::size_t k = 0; k < 3 && k < lines.size(); ++k) printed.push_back(right_trimmed(lines[k]));
            EXPECT_TRUE(same_lines(c.output, printed));
        } else if (words[0] == "ls") {
            for (const auto& entry : snapshot_tree(own_dir + words[1])) printed.push_back(entry.first);
            EXPECT_TRUE(same_lines(c.output, printed));
        } else if (words[0] == "printf") {
            std::string answers = words[1];
            for (std::size_t k; (k = answers.find("\\n")) != std::string::npos;) answers.replace(k, 2, "\n");
            write_file(own_dir + words[3], answers);
        } else if (words[0] == "../dunvale") {
            const ProgramRun run = run_program_in(own, read_file(own_dir + words[2]), 300);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(shown_in_order(c.output, lines_of(run.output)));
        } else if (words[0] == "../dunvale-check") {
            const CommandRun run = run_command_in(own, DUNVALE_CHECK_EXE, {words.begin() + 1, words.end()});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(shown_in_order(c.output, lines_of(run.out)));
        } else if (words[0] == "../dunvale-baseline") {
            const CommandRun run = run_command_in(own, DUNVALE_BASELINE_EXE, {words.begin() + 1, words.end()});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(shown_in_order(c.output, lines_of(run.out)));
        } else if (words[0] == "../dunvale-plot") {
            // The picture needs gnuplot and starts this build's companions itself.
#ifndef DUNVALE_EMULATOR
            if (run_command_in(own, "/bin/sh", {"-c", "command -v gnuplot"}).status == 0) {
                const CommandRun run = run_command_in(own, DUNVALE_PLOT, {words.begin() + 1, words.end()});
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_TRUE(same_lines(c.output, lines_of(run.out)));
                EXPECT_TRUE(file_exists(own_dir + c.output.at(0)));
            }
#endif
        } else {
            continue;
        }
        ++commands;
    }
    EXPECT_EQ(commands, 16u);
}

// What dunvale-prep does with a file once its options are read: picks the channels,
// builds their times, places time zero, cuts, and gives back the records to write and
// what to tell the user. Nothing here prints or ends the process.
#pragma once

#include <string>
#include <vector>

struct Refusal;

enum ZeroMode { zero_auto, zero_none, zero_at };

struct PrepOptions {
    const char* input = nullptr;
    bool list = false;
    bool all = false;
    const char* channel = nullptr;    // -c
    const char* time = nullptr;       // --time
    const char* time_unit = nullptr;  // --time-unit s|ms|us
    double rate = 0;                  // --rate, 0: not given
    double scale = 1;
    ZeroMode zero = zero_auto;
    double zero_time = 0;             // --zero T
    const char* zero_from = nullptr;
    double pre = -1, post = -1;       // below 0: not given
    bool decimal_comma = false;
    const char* output = nullptr;     // -o
    bool all_possible = false;        // --all may be offered (dunvale-prep)
};

// One record to write: a channel with its times after zero and its scaled values.
struct PrepRecord {
    std::string name;       // as the file gives it
    std::string file_name;  // with --all: the name of its file in the folder
    std::string title;      // the title line
    std::string columns;    // the column line
    std::vector<double> t, v;
};

struct PrepResult {
    std::string list;                // --list: the whole listing
    std::vector<PrepRecord> rec;
    std::vector<std::string> notes;  // warnings and where zero was placed, one line each
};

bool prep_run(const PrepOptions& o, PrepResult& r, Refusal& why);

// The text of a record file: the title line, the column line, one sample a line.
std::string prep_record_text(const PrepRecord& r);

// Writes `content` into a new temporary file in the folder of `target`; its name in temp.
bool prep_stage(const std::string& target, const std::string& content, std::string& temp, Refusal& why);

// Writes the records: to `o.output` (or into the folder `o.output` with --all) through
// temporary files renamed into place once all are written. Never over the input file;
// nothing is left behind on a refusal. Standard output is the main's to write.
bool prep_write(const PrepOptions& o, const PrepResult& r, Refusal& why);

// The input options that dunvale-prep and the companions share (-c, --time, --time-unit,
// --rate, --scale, --zero, --zero-from, --pre, --post, --decimal-comma), read by one
// parser, and a companion's INPUT opened through dunvale-prep's readers when it is not a
// plain record. Nothing here prints or ends the process.
#pragma once

#include <getopt.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/prep_run.h"

struct Refusal;

// The long options, with their letters 'c', 't', 'r' and values from 512 on; the short
// letters to add to a tool's list; the lines of the help that describe them.
extern const struct option input_long_options[];
constexpr const char* input_short_options = "c:t:r:";
#define DUNVALE_INPUT_OPTIONS_USAGE                                                                       \
    "Input options (for a file as a recorder wrote it: delimited text, LabVIEW .lvm,\n"                \
    "MATLAB .mat, Universal File Format 58/58b):\n"                                                    \
    "  -c, --channel CH       the channel, by its name or its number as\n"                              \
    "                         dunvale-prep --list shows it\n"                                             \
    "  -t, --time CH          the channel that holds the times\n"                                        \
    "      --time-unit s|ms|us\n"                                                                          \
    "                         the unit of the times (default: what the file says,\n"                    \
    "                         else s)\n"                                                                  \
    "  -r, --rate HZ          the sample rate, for a file without times\n"                               \
    "      --scale FACTOR     multiply every value (1000 for kilo-g, -1 for a sensor\n"                  \
    "                         mounted upside down)\n"                                                     \
    "      --zero auto|none|T time zero at the shock's onset, the file's times, or T s\n"                \
    "      --zero-from CH     the channel whose onset sets time zero\n"                                  \
    "      --pre SECONDS      keep at most this much before time zero\n"                                 \
    "      --post SECONDS     keep at most this much after time zero\n"                                  \
    "      --decimal-comma    read decimal commas\n"

// A tool's long options followed by the input options, ending in a null entry.
std::vector<struct option> with_input_options(const struct option* longs);

// Takes option `c` with its value `value` into `o`: 1 when it is an input option, 0 when
// it is not, -1 when its value cannot be used (the usage error's text in `bad`).
int take_input_option(int c, const char* value, PrepOptions& o, std::string& bad);

// Whether a command line gave any input option (take_input_option counts them).
struct InputOptions {
    PrepOptions prep;
    int given = 0;
};

// Opens INPUT for the program's reader. A plain text file without input options (the
// program's own input) is opened as open_record opens it; a file of another format, or
// any file with input options, is read by dunvale-prep's readers into a record written to
// an unnamed temporary file. st is that of the file named; `notes` gets what
// dunvale-prep would say on standard error. Null with the reason in `why`.
FILE* open_input(const char* name, const InputOptions& in, struct stat& st, std::vector<std::string>& notes,
                 Refusal& why);

struct Record;

// Opens INPUT with open_input, reads it with the program's reader into rec, checks it as
// the program checks its input, and closes it. `notes` as open_input gives them.
bool load_input(const char* name, const InputOptions& in, bool verbose, Record& rec, std::vector<std::string>& notes,
                Refusal& why);

// How a reference sensor is read. With a channel (--reference-channel CH): the input
// options of INPUT with that channel, without INPUT's --scale (which belongs to INPUT's
// sensor), and, when the reference is a channel of INPUT's own file whose time zero is
// placed at an onset, zero placed by INPUT's channel so that both share it. Without a
// channel: a file read as a companion reads one without input options.
InputOptions reference_input_options(const InputOptions& input, const char* channel, bool same_file);

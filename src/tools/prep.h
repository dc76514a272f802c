// dunvale-prep's readers: files as acquisition systems write them (delimited text,
// LabVIEW measurement files, Universal File Format dataset 58, MATLAB files), read into
// channels of doubles. Nothing here prints or ends the process: a file that cannot be
// used comes back as a Refusal, and what the caller should say about a usable file
// (lines skipped, uneven times) as notes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Refusal;

enum PrepFormat { prep_text, prep_lvm, prep_uff, prep_mat };

// One channel: a column of a text or LVM file, a column of a MATLAB matrix, a dataset
// of a universal file.
struct PrepChannel {
    std::string name;        // as the file gives it (blanks and quotes removed); may be empty
    std::string unit;        // as the file gives it; empty when it does not say
    long count = 0;          // samples
    bool has_base = false;   // the channel carries its own even time base: x0 + i dx
    double x0 = 0, dx = 0;   // in the file's time unit
    std::string base_unit;   // the unit of that time base, when the file says
    int column = 0;          // text and LVM: column in the file, from 0
    bool read = false;       // v holds the values
    std::vector<double> v;   // the values as the file holds them
    std::vector<long> line;  // text and LVM: the line of each value (for messages)
};

// The file in memory (mapped), and what its header says.
struct PrepFile {
    std::string path;
    const char* data = nullptr;
    std::size_t size = 0;
    bool mapped = false;  // data is a mapping of the file that prep_close unmaps
    PrepFormat format = prep_text;
    std::vector<PrepChannel> ch;
    // delimited text and LVM: how the table is laid out
    char sep = ',';               // ',' ';' '\t', or ' ' for runs of blanks and tabs
    bool decimal_comma = false;
    std::size_t data_start = 0;   // offset of the first line of the table
    long data_line = 1;           // its line number, from 1
    int columns = 0;              // fields taken from each row
    std::vector<std::string> notes;  // what the reader noticed and the user should hear
    // UFF: where each dataset's values start, and their encoding
    struct UffData {
        std::size_t offset = 0;
        std::size_t bytes = 0;  // binary: the declared byte count; ASCII: up to the end mark
        bool binary = false;
        bool doubles = false;   // 8-byte values (else 4-byte)
        bool little = true;     // binary byte order
        int per_line = 6;       // ASCII values per line
        bool has_x = false;     // uneven abscissa: pairs (refused)
        bool complex_data = false;
    };
    std::vector<UffData> uff;
    // MATLAB: the variable and column of each channel
    std::vector<std::string> mat_var;
    std::vector<long> mat_col;
    bool mat_column_major = true;
};

// Maps `path` and tells its format by its content (the extension only as a hint), then
// reads the header: the channels with their names, units, counts where the format says
// them, and the table's layout. `decimal_comma` forces decimal commas in delimited text.
bool prep_open(const char* path, bool decimal_comma, PrepFile& f, Refusal& why);
void prep_close(PrepFile& f);

// The same for bytes already in f.data (f.size of them, f.path naming them), which
// stay the caller's; MATLAB files are read from f.path.
bool prep_parse(PrepFile& f, bool decimal_comma, Refusal& why);

// The format of a file from its first bytes (and its name's extension as a hint): a
// PrepFormat, or -1 for none that is read.
int prep_detect(const char* data, std::size_t size, const std::string& path);

// Reads the values of the channels whose entry in `wanted` is nonzero (and counts the
// samples of every channel, for text and LVM files).
bool prep_read(PrepFile& f, const std::vector<char>& wanted, Refusal& why);

// The name of a format, for messages: "delimited text", "LabVIEW measurement file", ...
const char* prep_format_name(PrepFormat format);

// The formats that are read, for the refusal of any other file.
extern const char* const prep_formats_read;

// Readers of each format, called by prep_open and prep_read.
bool text_header(PrepFile& f, Refusal& why);
bool lvm_header(PrepFile& f, Refusal& why);
bool table_read(PrepFile& f, const std::vector<char>& wanted, Refusal& why);
bool uff_header(PrepFile& f, Refusal& why);
bool uff_read(PrepFile& f, const std::vector<char>& wanted, Refusal& why);
bool mat_header(PrepFile& f, Refusal& why);
bool mat_read(PrepFile& f, const std::vector<char>& wanted, Refusal& why);
bool mat_available();

// A field of text as a number: optional blanks around, an optional sign, digits with an
// optional decimal point (a comma when decimal_comma), an optional exponent. False for
// anything else (an empty field included). Infinity and NaN are read as such.
bool prep_number(const char* first, const char* last, bool decimal_comma, double& value);

// Where time zero goes: the onset of the shock in x[0..n), as a sample index.
struct Onset {
    long index;      // first sample of the shock
    long quiet;      // samples in the quiet start used for the noise band
    double mean;     // level of the quiet start
    double noise;    // its standard deviation
    double threshold;
};

// The onset rule: the quiet start is the first max(8, min(64, n / 8)) samples; its mean
// and standard deviation give a band; the shock is found at the first sample i at which
// the mean of x[i-2], x[i-1], x[i] lies farther from the quiet mean than both 6 times
// the standard deviation and 5 % of the largest distance of any sample from that mean;
// the onset is the first of the samples up to i that all lie outside three standard
// deviations of the quiet mean.
// False (with why) when the record has no quiet start: the shock within the quiet start.
bool find_onset(const double* x, long n, Onset& onset, Refusal& why);

// A double written so that reading it back gives the same double, with a signed
// exponent when it has one ("1e+20", "2.5e-07"): the shortest form that does. Returns
// the number of characters written into `out` (at most 32).
int prep_format_double(double value, char* out);

// The output file name for a channel name: every character other than a letter, a
// digit, '.', '_' and '-' replaced by '_'; "channel" for an empty name.
std::string prep_safe_name(const std::string& name);

// dunvale-baseline's work once its records are read: the velocity change (given, or from
// a reference sensor with its sign), the record check's verdict on the input, the
// correction, the spectra of the input and of the corrected record and their dB
// changes, the gap to the reference's spectrum, and the report as text and as JSON.
// Shared by dunvale-baseline's main and the Python module. Nothing here prints an error
// or ends the process: a refusal comes back as one line in `why`, and what the tool says
// on standard error along the way goes to `say`.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/baseline.h"
#include "tools/check.h"
#include "tools/notes.h"
#include "tools/screen.h"
#include "tools/units.h"

struct RunState;

// What the correction is asked for.
struct BaselineRequest {
    Units units = units_input;
    double velocity_change = 0;  // signed; without a reference
    double crossover = 0;        // Hz; 0: from the main lobe
    int reference_sign = 0;      // with a reference: +1 or -1, 0 from the correlation
    bool reference_premean = false;
    std::string reference_name;  // the reference as the report names it (may be empty)
    const char* sign_words = "--reference-sign + or -";  // how the caller gives the sign, for the refusal
};

// What it found.
struct BaselineOutcome {
    bool has_reference;
    double velocity_change;  // signed, the one the correction keeps
    double correlation;      // with a reference (NaN when there is nothing to correlate), else NaN
    int sign;                // with a reference: the sign taken (0 without)
    Screening check;         // the record check's verdict on the input
    BaselineResult res;
    std::vector<double> removed, corrected;  // the saturation and corrected files' values
    MaximaxChange low, high;                 // corrected against input, up to and above 4 x the crossover
    MaximaxChange gap_in, gap_out;           // with a reference: input and corrected against it
};

// Corrects the record in s.rec (read and checked as the program checks its input), with
// the reference sensor in `ref` when there is one (read and checked; null without). A
// reference whose correlation with the input is below 0.2 in size, without a sign
// given, is refused. On return s.rec.amp holds the corrected record, s.bank the bank for
// its sample interval and s.spectrum its spectrum (what srs.txt holds).
bool baseline_run(RunState& s, RunState* ref, const BaselineRequest& q, const NoteSink& say, BaselineOutcome& out,
                  Refusal& why);

// The report as dunvale-baseline prints it, for INPUT `input`; the line of the files
// only when `files` names them.
void print_baseline_text(FILE* out, const BaselineOutcome& b, const BaselineRequest& q, const char* input,
                         const std::vector<std::string>& files);

// The report as one JSON object, indented by two, with its line feed (only in a build
// with nlohmann-json: baseline_json.cpp).
std::string baseline_json_text(const BaselineOutcome& b, const char* input, const std::vector<std::string>& files);

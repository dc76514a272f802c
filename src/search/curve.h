// Segment levels of a trial's curve, and the curve and residual at every sample.
#pragma once

struct Record;
struct Trial;

// The forms the program uses, on an engine (engine.h): the reference forms for
// engine_reference, the fast ones otherwise. Both read the record and write only the
// trial.
// Sets t.level[0..nn-1] from means of amp_base around the breakpoints; the last level
// from t.last_draw, the fraction drawn for it.
void compute_levels(const Record& r, Trial& t, int engine);

// Sets the curve at every sample (into t.curve, when it is kept), the residual
// amp_base - curve (into t.residual, when it is kept) and the residual's sum of squares
// t.ms. A sample that no segment holds gets a curve of 0 and keeps its residual.
void evaluate_curve(const Record& r, Trial& t, int engine);

// The reference forms: every window scans all samples, and every sample tries
// the segments from the first.
void compute_levels_reference(const Record& r, Trial& t);
void evaluate_curve_reference(const Record& r, Trial& t);

// The fast forms, bit for bit the same as the reference ones. Levels: when the
// times rise (times_rise), each window's samples are found by a binary search and summed
// in order; otherwise every window scans all samples. Curve: each sample starts its search
// at the first segment that can reach it, keeping the rule that the first segment in
// order that holds a sample takes it; its sample loop runs on the engine's vectors.
void compute_levels_fast(const Record& r, Trial& t);
void evaluate_curve_fast(const Record& r, Trial& t, int engine);

// Sets times_rise: 1 when xa[0..n-1] never falls and holds no NaN, else 0.
void check_times_rise(Record& r);

// The level of the last breakpoint, from t.last_draw and the last seven samples.
void set_last_level(const Record& r, Trial& t);

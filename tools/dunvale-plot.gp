# dunvale-plot's pictures of a finished dunvale run, drawn from the data that
# dunvale-check --plot-data wrote. Called by dunvale-plot as
#   gnuplot -c dunvale-plot.gp DATA PREFIX SATURATION CORRECTED SRS TITLE UNITS VELOCITY_UNITS W,H
# DATA holds input.txt, removed.txt, velocity.txt, input_srs.txt, ramp.txt and
# figures.gp, limits.txt with --limits, and view.gp (the time window of --from/--to);
# the pictures go to PREFIX-time.png, PREFIX-srs.png, PREFIX-velocity.png. Every key
# lies below its plot, so that none covers data.

data = ARG1
prefix = ARG2
saturation = ARG3
corrected = ARG4
srs = ARG5
title = ARG6
units = ARG7
velocity_units = ARG8
size = ARG9
comma = strstrt(size, ",")
width = int(size[1:comma - 1])
height = int(size[comma + 1:])

input = data . "/input.txt"
input_srs = data . "/input_srs.txt"
removed = data . "/removed.txt"
velocity = data . "/velocity.txt"
ramp = data . "/ramp.txt"
limits = data . "/limits.txt"
# db_oct, f_ramp, amp_ramp, ramp_drawn, fit_input, fit_corrected, sample_rate,
# band_top, half_rate, scored, scored_top, has_zoom, zoom_from, zoom_to, t_first, t_last,
# v_end_input, v_end_corrected, v_removed, limits_drawn and, when
# it is 1, limits_low_db, limits_high_db, limits_required_percent, limits_judged_top,
# limits_input_percent, limits_input_meets, limits_corrected_percent,
# limits_corrected_meets
load data . "/figures.gp"
# has_view, view_from, view_to: the time window given with --from/--to
load data . "/view.gp"
if (has_view) { has_zoom = 0 }

# The time history with the shock zoomed gets a third panel and, unless a size was
# given, 9/7 of the height for it.
time_height = (has_zoom && !size_given) ? height * 9 / 7 : height
cairo = strstrt(GPVAL_TERMINALS, "pngcairo") > 0
terminal_time = cairo ? sprintf("pngcairo size %d,%d enhanced font 'sans,11' linewidth 1.2", width, time_height) \
                      : sprintf("png size %d,%d enhanced font 'sans,11'", width, time_height)
terminal_rest = cairo ? sprintf("pngcairo size %d,%d enhanced font 'sans,11' linewidth 1.2", width, height) \
                      : sprintf("png size %d,%d enhanced font 'sans,11'", width, height)
set terminal @terminal_time
set encoding utf8
set datafile commentschars "#!"

# --- time history: input with the saturation curve, then the corrected signal ---
set output prefix . "-time.png"
stats input using 2 nooutput name "IN"
stats corrected using 2 nooutput name "CO"
stats saturation using 2 nooutput name "SA"
ymin = IN_min < CO_min ? IN_min : CO_min
ymin = SA_min < ymin ? SA_min : ymin
ymax = IN_max > CO_max ? IN_max : CO_max
ymax = SA_max > ymax ? SA_max : ymax
pad = 0.05 * (ymax - ymin)
set yrange [ymin - pad : ymax + pad]
set grid
set key below horizontal height 1
if (has_view) { set xrange [view_from:view_to] }
set multiplot layout (has_zoom ? 3 : 2),1 title title . ": time history" . \
    (has_view ? sprintf(" from %g s to %g s", view_from, view_to) : "") noenhanced
set ylabel "amplitude (" . units . ")" noenhanced
set xlabel "time (s)"
set title "input record and the saturation curve removed from it" . (has_zoom ? " (shaded: the shock, zoomed below)" : "")
if (has_zoom) {
    set object 2 rect from zoom_from, graph 0 to zoom_to, graph 1 behind fillcolor rgb "#fff2cc" fillstyle solid noborder
}
plot input using 1:2 with lines lc rgb "#7f7f7f" title "input", \
     removed using 1:2 with lines lw 2.5 lc rgb "#2ca02c" title "removed in all passes (input - corrected)", \
     saturation using 1:2 with lines lw 2 dt 2 lc rgb "#d62728" title "saturation curve (file: last pass)"
unset object 2
if (has_zoom) {
    # The shock, zoomed: its own amplitude scale, so that a curve small beside the peak shows.
    set xrange [zoom_from:zoom_to]
    set autoscale y
    set title sprintf("the shock, %g s to %g s", zoom_from, zoom_to)
    plot input using 1:2 with lines lc rgb "#7f7f7f" title "input", \
         corrected using 1:2 with lines lc rgb "#1f77b4" title "corrected", \
         removed using 1:2 with lines lw 2.5 lc rgb "#2ca02c" title "removed (input - corrected)"
    set autoscale x
    set yrange [ymin - pad : ymax + pad]
}
set title "corrected signal (input with the saturation removed)"
plot corrected using 1:2 with lines lc rgb "#1f77b4" title "corrected", \
     0 with lines dt 2 lc rgb "black" notitle
unset multiplot

# --- shock response spectra, log-log, with the ramp target ---
reset
set terminal @terminal_rest
set output prefix . "-srs.png"
set logscale xy
set grid xtics ytics mxtics mytics
set format x "10^{%T}"
set format y "10^{%T}"
set xlabel "natural frequency (Hz)"
set ylabel "peak response (" . units . "), Q = 10" noenhanced
spectrum_title = title . ": shock response spectrum\n" . \
    (has_targets ? (scored ? sprintf("fit error (dunvale's score, 10 to %.6g Hz): input %.4g, corrected %.4g", \
                                     scored_top, fit_input, fit_corrected) \
                           : "fit error: no frequency scored") \
                 : "a baseline correction: no ramp target, so no fit error")
# The required spectrum and its band, drawn first so that the spectra lie over it, and
# the verdicts in the title.
band_plot = ""
if (limits_drawn) {
    spectrum_title = spectrum_title . "\n" . \
        sprintf("requirement (%+g/%+g dB, %g %% inside, up to %.6g Hz): input %.4g %% (%s), corrected %.4g %% (%s)", \
        limits_low_db, limits_high_db, limits_required_percent, limits_judged_top, limits_input_percent, \
        limits_input_meets ? "meets" : "does not meet", limits_corrected_percent, \
        limits_corrected_meets ? "meets" : "does not meet")
    band_plot = sprintf("limits using 1:3:4 with filledcurves fillcolor rgb '#fbd7b0' fillstyle solid 1.0 noborder " . \
        "title 'tolerance band, %+g/%+g dB', limits using 1:2 with lines lw 2.5 lc rgb '#8c564b' " . \
        "title 'required spectrum', ", limits_low_db, limits_high_db)
}
set title spectrum_title noenhanced
set key below horizontal maxcols 3 height 1.5
set xrange [10:20000]
# The band that the fit error scores, shaded, and half the sample rate.
if (scored) {
    set object 1 rect from 10, graph 0 to scored_top, graph 1 behind fillcolor rgb "#e6f2e6" fillstyle solid noborder
    band_key = sprintf("keyentry with boxes fillstyle solid noborder lc rgb '#e6f2e6' title 'scored band, 10 to %.6g Hz'", scored_top)
} else {
    band_key = sprintf("keyentry with lines lc rgb 'white' title 'none scored: rate/8 = %.6g Hz'", band_top)
}
if (half_rate < 20000) {
    set arrow 1 from half_rate, graph 0 to half_rate, graph 1 nohead dt 3 lw 1.5 lc rgb "black" front
    half_key = sprintf("keyentry with lines dt 3 lw 1.5 lc rgb 'black' title 'half the sample rate, %.6g Hz'", half_rate)
} else {
    half_key = sprintf("keyentry with lines lc rgb 'white' title 'half the rate, %.6g Hz, off the picture'", half_rate)
}
spectra = "input_srs using 1:2 with lines lw 1.5 lc rgb '#7f7f7f' title 'input, positive', \
    input_srs using 1:3 with lines lw 1.5 dt 2 lc rgb '#7f7f7f' title 'input, |negative|', \
    srs using 1:2 with lines lw 2 lc rgb '#1f77b4' title 'corrected, positive', \
    srs using 1:3 with lines lw 2 dt 2 lc rgb '#ff7f0e' title 'corrected, |negative|', " . band_key . ", " . half_key
if (ramp_drawn) {
    target_title = sprintf("ramp: %g dB/oct to %g Hz, %g %s", db_oct, f_ramp, amp_ramp, units)
    plot @band_plot @spectra, ramp using 1:2 with lines lw 2.5 lc rgb "#2ca02c" title target_title noenhanced
} else {
    set label 1 (has_targets ? "ramp target not drawn: ending frequency below 10 Hz or amplitude not positive" : "") \
        at graph 0.02, graph 0.95
    plot @band_plot @spectra
}

# --- velocity of the input, of the corrected signal and of what was removed ---
reset
set output prefix . "-velocity.png"
set grid
set key below horizontal height 1
if (has_view) { set xrange [view_from:view_to] }
set xlabel "time (s)"
set ylabel "velocity (" . velocity_units . ")" noenhanced
set title title . ": velocity (trapezoidal rule from 0 at the first sample)\n" . \
    sprintf("at the end: input %.4g, corrected %.4g, removed %.4g %s", v_end_input, v_end_corrected, v_removed, \
    velocity_units) noenhanced
plot velocity using 1:2 with lines lw 1.5 lc rgb "#7f7f7f" title "input", \
     velocity using 1:3 with lines lw 2 lc rgb "#1f77b4" title "corrected", \
     velocity using 1:4 with lines lw 2 dt 2 lc rgb "#2ca02c" title "removed (input - corrected)", \
     0 with lines dt 2 lc rgb "black" notitle

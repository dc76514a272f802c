# dunvale-plot --check: the check of one record before any correction, drawn from the
# data that dunvale-check --plot-data wrote for INPUT alone. Called by dunvale-plot as
#   gnuplot -c dunvale-plot-check.gp DATA PREFIX TITLE UNITS VELOCITY_UNITS W,H
# DATA holds input.txt, velocity.txt, input_srs.txt, line.txt (2 pi f dV, empty without
# a velocity change), reference_srs.txt with a reference, figures.gp and view.gp; the
# picture goes to PREFIX-check.png: the record, the shock zoomed (or the window of
# --from/--to), the velocity and the spectrum. Every key lies below its plot.

data = ARG1
prefix = ARG2
title = ARG3
units = ARG4
velocity_units = ARG5
size = ARG6
comma = strstrt(size, ",")
width = int(size[1:comma - 1])
height = int(size[comma + 1:])

input = data . "/input.txt"
velocity = data . "/velocity.txt"
input_srs = data . "/input_srs.txt"
line = data . "/line.txt"
reference_srs = data . "/reference_srs.txt"
# sample_rate, band_top, half_rate, scored, scored_top, has_zoom, zoom_from, zoom_to,
# t_first, t_last, verdict, has_line, velocity_change, suggested, suggest_f_ramp,
# suggest_amp_ramp, has_reference, v_end_input, onset_found, onset_time, floor_hz
load data . "/figures.gp"
# has_view, view_from, view_to
load data . "/view.gp"

if (strstrt(GPVAL_TERMINALS, "pngcairo") > 0) {
    set terminal pngcairo size width, height enhanced font "sans,11" linewidth 1.2
} else {
    set terminal png size width, height enhanced font "sans,11"
}
set encoding utf8
set datafile commentschars "#!"
set output prefix . "-check.png"

set multiplot layout 2,2 title title . ": the record before any correction, " . verdict noenhanced

# --- the whole record (or the window given), the shock's stretch shaded ---
set grid
set key below horizontal
set xlabel "time (s)"
set ylabel "amplitude (" . units . ")" noenhanced
if (has_view) { set xrange [view_from:view_to] }
set title "the record" . (has_view ? sprintf(", %g s to %g s", view_from, view_to) : "") . \
    (has_zoom ? " (shaded: the shock, zoomed at the right)" : "")
if (has_zoom) {
    set object 1 rect from zoom_from, graph 0 to zoom_to, graph 1 behind fillcolor rgb "#fff2cc" fillstyle solid noborder
}
if (onset_found) {
    set arrow 1 from onset_time, graph 0 to onset_time, graph 1 nohead dt 3 lc rgb "#d62728" front
}
plot input using 1:2 with lines lc rgb "#7f7f7f" title "input", \
     0 with lines dt 2 lc rgb "black" notitle, \
     keyentry with lines dt 3 lc rgb "#d62728" \
         title (onset_found ? sprintf("the shock starts at %g s", onset_time) : "no shock onset found")
unset object 1

# --- the shock, zoomed ---
if (has_zoom) {
    set xrange [zoom_from:zoom_to]
    set title sprintf("the shock, %g s to %g s", zoom_from, zoom_to)
} else {
    set title "the record again: the shock fills most of it"
}
plot input using 1:2 with lines lc rgb "#7f7f7f" title "input", \
     0 with lines dt 2 lc rgb "black" notitle, \
     keyentry with lines dt 3 lc rgb "#d62728" \
         title (onset_found ? sprintf("the shock starts at %g s", onset_time) : "no shock onset found")
unset arrow 1
set autoscale x
if (has_view) { set xrange [view_from:view_to] }

# --- velocity ---
set ylabel "velocity (" . velocity_units . ")" noenhanced
set title sprintf("velocity: %.4g %s at the end", v_end_input, velocity_units) . \
    (has_line ? sprintf(" (the velocity change: %.4g %s)", velocity_change, velocity_units) : "") noenhanced
plot velocity using 1:2 with lines lw 1.5 lc rgb "#7f7f7f" title "input", \
     0 with lines dt 2 lc rgb "black" notitle

# --- the spectrum, log-log ---
reset
set grid xtics ytics mxtics mytics
set key below horizontal maxcols 3 height 1.5
set logscale xy
set format x "10^{%T}"
set format y "10^{%T}"
set xrange [10:20000]
set xlabel "natural frequency (Hz)"
set ylabel "peak response (" . units . "), Q = 10" noenhanced
set title (scored ? sprintf("shock response spectrum (the program scores 10 to %.6g Hz)", scored_top) \
                  : "shock response spectrum (no frequency scored)") noenhanced
if (scored) {
    set object 1 rect from 10, graph 0 to scored_top, graph 1 behind fillcolor rgb "#e6f2e6" fillstyle solid noborder
}
if (half_rate < 20000) {
    set arrow 1 from half_rate, graph 0 to half_rate, graph 1 nohead dt 3 lw 1.5 lc rgb "black" front
}
if (suggested) {
    set arrow 2 from suggest_f_ramp, graph 0 to suggest_f_ramp, graph 1 nohead dt 2 lc rgb "#2ca02c" front
}
if (floor_hz > 0) {
    set arrow 3 from floor_hz, graph 0 to floor_hz, graph 1 nohead dt 4 lc rgb "#9467bd" front
}
spectra = "input_srs using 1:2 with lines lw 2 lc rgb '#1f77b4' title 'input, positive', \
    input_srs using 1:3 with lines lw 2 dt 2 lc rgb '#ff7f0e' title 'input, |negative|'"
if (has_reference) {
    spectra = spectra . ", reference_srs using 1:($2 > $3 ? $2 : $3) with lines lw 1.5 lc rgb '#7f7f7f' " . \
        "title 'reference, maximax'"
}
if (has_line) {
    spectra = spectra . sprintf(", line using 1:2 with lines lw 2.5 lc rgb '#2ca02c' " . \
        "title '2{/Symbol p} f {/Symbol D}V, {/Symbol D}V = %.4g %s'", velocity_change, velocity_units)
}
if (suggested) {
    spectra = spectra . sprintf(", keyentry with lines dt 2 lc rgb '#2ca02c' title 'suggested end, %.4g Hz, %.6g %s'", \
        suggest_f_ramp, suggest_amp_ramp, units)
}
if (floor_hz > 0) {
    spectra = spectra . sprintf(", keyentry with lines dt 4 lc rgb '#9467bd' title 'no longer falling below %.4g Hz'", floor_hz)
}
if (half_rate < 20000) {
    spectra = spectra . sprintf(", keyentry with lines dt 3 lw 1.5 lc rgb 'black' title 'half the sample rate, %.6g Hz'", half_rate)
}
plot @spectra
unset multiplot

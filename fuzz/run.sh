#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (60 s by default):
#   fuzz/run.sh [seconds]
# New inputs go to build-fuzz/corpus-*; the seeds in fuzz/corpus/ are only read.
# A finding stops the target and leaves a crash-* or leak-* file in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}

CXX=clang++ cmake -S . -B build-fuzz -DDUNVALE_FUZZ=ON -DDUNVALE_TESTS=OFF >/dev/null
# dunvale-prep's readers; the MATLAB one only where libmatio is installed.
prep="prep_text prep_lvm prep_uff"
[ -f /usr/include/matio.h ] && prep="$prep prep_mat"
cmake --build build-fuzz -j2 --target fuzz_reader fuzz_reader_fast fuzz_dialogue $(printf ' fuzz_%s' $prep)

status=0
for name in reader reader_fast dialogue $prep; do
  mkdir -p "build-fuzz/corpus-$name"
  seeds=$name
  [ "$name" = reader_fast ] && seeds=reader  # the same input files
  echo "== fuzz_$name for $seconds s"
  # The dialogue target works in a temporary folder of its own: every path is absolute.
  # libhdf5 leaks a little on some damaged MATLAB 7.3 files: not a finding of ours.
  leaks=1
  [ "$name" = prep_mat ] && leaks=0
  "$root/build-fuzz/fuzz/fuzz_$name" -detect_leaks=$leaks -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$root/build-fuzz/" "$root/build-fuzz/corpus-$name" "$root/fuzz/corpus/$seeds" || status=1
done
exit $status

#!/usr/bin/env bash
# Reads one page-cached file with dd bs=4096 and with the plain file reader's benchmark, in
# the same run, and prints both rates and their ratio (reader / dd).
#
#   bench/fileio/compare_dd.sh [BUILD_DIR] [SIZE_MIB]
#
# BUILD_DIR defaults to build/default; SIZE_MIB (default 512) is the size of the file, which is
# made in $TMPDIR and removed at the end. Each side runs five times; the best of each counts.
set -euo pipefail

build=${1:-build/default}
size_mib=${2:-512}
bench="$build/bin/fileio_bench"
[[ -x $bench ]] || { echo "no $bench: build the preset first" >&2; exit 1; }

file=$(mktemp "${TMPDIR:-/tmp}/vexa-dd-compare.XXXXXX")
trap 'rm -f "$file"' EXIT
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$file"
cat "$file" >/dev/null  # into the page cache

dd_best=0
reader_best=0
for _ in 1 2 3 4 5; do
  # dd's last line: "N bytes (...) copied, T s, ..."
  rate=$(LC_ALL=C dd if="$file" of=/dev/null bs=4096 2>&1 | awk '/copied/ {print $1 / $(NF-3)}')
  dd_best=$(awk -v a="$dd_best" -v b="$rate" 'BEGIN {print (b > a) ? b : a}')
  rate=$(VEXA_BENCH_FILE="$file" "$bench" --benchmark_format=json --benchmark_min_time=0.5 2>/dev/null |
         awk -F': ' '/"bytes_per_second"/ {gsub(/,/, "", $2); print $2; exit}')
  reader_best=$(awk -v a="$reader_best" -v b="$rate" 'BEGIN {print (b > a) ? b : a}')
done

awk -v d="$dd_best" -v r="$reader_best" -v m="$size_mib" 'BEGIN {
  printf "file: %d MiB, page-cached\n", m
  printf "dd bs=4096:   %8.1f MiB/s\n", d / 1048576
  printf "plain reader: %8.1f MiB/s\n", r / 1048576
  printf "ratio reader/dd: %.3f\n", r / d
}'

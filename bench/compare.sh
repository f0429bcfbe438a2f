#!/usr/bin/env bash
# The feedback benchmarks and their references, side by side in one run, with the ratios.
#
#   bench/compare.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/default. Environment:
#   SIZE_MIB      size of the large file (default 1024; 256 when $TMPDIR has less than 3 GiB free)
#   RUNS          runs of each throughput side, the best counts (default 3)
#   CALLGRIND=0   skips the instruction counts (valgrind --tool=callgrind; about two minutes)
# The large file and a 1 KiB file are made in $TMPDIR and removed at the end. Every rate is the
# best of its runs; the sides of one figure run interleaved, so both see the same machine.
set -euo pipefail

build=${1:-build/default}
bin="$build/bin"
fb="$bin/feedback_bench"
fio="$bin/fileio_bench"
for program in "$fb" "$fio"; do
  [[ -x $program ]] || { echo "no $program: build the preset first (scripts/build default)" >&2; exit 1; }
done
tmp=${TMPDIR:-/tmp}
runs=${RUNS:-3}
free_mib=$(df -Pm "$tmp" | awk 'NR == 2 {print $4}')
size_mib=${SIZE_MIB:-$((free_mib > 3072 ? 1024 : 256))}

work=$(mktemp -d "$tmp/vexa-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
big="$work/large.bin"
small="$work/small.bin"
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$big"
head -c 1024 /dev/urandom >"$small"

best() { awk -v a="$1" -v b="$2" 'BEGIN {print (b > a) ? b : a}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b > 0) ? a / b : 0}'; }
mib() { awk -v r="$1" 'BEGIN {printf "%.1f", r / 1048576}'; }
# dd's rate in bytes per second: its last line is "N bytes (...) copied, T s, ...".
dd_rate() { LC_ALL=C dd if="$big" of=/dev/null bs="$1" 2>&1 | awk '/copied/ {print $1 / $(NF-3)}'; }
# A Google Benchmark counter from JSON output on standard input (the first benchmark that has it).
counter() { awk -F': ' -v key="\"$1\"" '$1 ~ key {gsub(/[, ]/, "", $2); print $2; exit}'; }
send_rate() { VEXA_BENCH_FILE="$big" "$fb" --benchmark_filter=BM_SendFile --benchmark_min_time=0 \
                --benchmark_format=json 2>/dev/null | counter bytes_per_second; }
reader_rate() { VEXA_BENCH_FILE="$big" "$fio" --benchmark_min_time=0 --benchmark_format=json 2>/dev/null |
                counter bytes_per_second; }
drop_cache() { LC_ALL=C dd if="$big" iflag=nocache count=0 status=none; }

echo "machine: $(nproc) CPUs, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== 1. file feedback, $size_mib MiB file, null-sink engine (best of $runs)"
cat "$big" >/dev/null
dd4=0 dd128=0 send=0 reader=0
for _ in $(seq "$runs"); do
  dd4=$(best "$dd4" "$(dd_rate 4096)")
  dd128=$(best "$dd128" "$(dd_rate 128k)")
  send=$(best "$send" "$(send_rate)")
  reader=$(best "$reader" "$(reader_rate)")
done
echo "page cache: dd bs=4096 $(mib "$dd4") MiB/s, dd bs=128k $(mib "$dd128") MiB/s, plain reader $(mib "$reader") MiB/s, feedback send $(mib "$send") MiB/s"
echo "ratio send/dd4096 $(ratio "$send" "$dd4") (target >= 0.9), send/dd128k $(ratio "$send" "$dd128"), reader/dd4096 $(ratio "$reader" "$dd4")"
cdd=0 csend=0
for _ in $(seq "$runs"); do
  drop_cache
  cdd=$(best "$cdd" "$(dd_rate 4096)")
  drop_cache
  csend=$(best "$csend" "$(send_rate)")
done
echo "cold cache: dd bs=4096 $(mib "$cdd") MiB/s, feedback send $(mib "$csend") MiB/s, ratio send/dd4096 $(ratio "$csend" "$cdd")"

echo
echo "== 2. peak RSS of one send (fresh process each)"
rss_big=$("$fb" --rss-send="$big" | awk '{print $2}')
rss_small=$("$fb" --rss-send="$small" | awk '{print $2}')
echo "$size_mib MiB file: $rss_big KiB, 1 KiB file: $rss_small KiB, difference $((rss_big - rss_small)) KiB (target < 1024)"

echo
echo "== 4. data-only sends (1 KiB) on 1-16 threads, one product"
threads() {
  "$fb" "$@" --benchmark_filter=BM_SendData --benchmark_min_time=0.3 --benchmark_format=json 2>/dev/null |
    awk -F': ' '/"name"/ {split($2, p, ":"); t = p[2] + 0} /"items_per_second"/ {gsub(/[, ]/, "", $2); print t, $2}'
}
for mode in null stall; do
  if [[ $mode == null ]]; then rates=$(threads); target="8 threads >= 0.7"; else rates=$(threads --stall-ms=1); target="8 threads >= 6"; fi
  one=$(awk '$1 == 1 {print $2}' <<<"$rates")
  echo "$mode engine ($target x 1 thread):"
  while read -r t r; do
    printf "  %2d threads %10.0f sends/s  %.2f x 1 thread\n" "$t" "$r" "$(ratio "$r" "$one")"
  done <<<"$rates"
done

echo
echo "== 5. start-up to the first send, shutdown (best of 5, target < 20 ms each)"
"$fb" --lifecycle >/dev/null  # the file system's caches warm
for _ in 1 2 3 4 5; do "$fb" --lifecycle; done |
  awk '{s = (NR == 1 || $4 < s) ? $4 : s; d = (NR == 1 || $6 < d) ? $6 : d}
       END {printf "first send %.2f ms after Initialize, Uninitialize %.3f ms\n", s, d}'

echo
echo "== 3./6. time per send (Google Benchmark, 1 thread) and instructions per send in the plug-in"
declare -A per_send=() written=()
for config in "--log-level=0" "--log-level=2" "--products=10" "--products=100" "--products=1000" "--stored-values=1000"; do
  t=$("$fb" $config --benchmark_filter='BM_SendData/real_time/threads:1$' --benchmark_min_time=0.3 \
        --benchmark_format=json 2>/dev/null | counter real_time)
  line="$(printf '%-20s %8.1f us/send' "$config" "$(awk -v t="$t" 'BEGIN {print t / 1000}')")"
  if [[ ${CALLGRIND:-1} != 0 ]] && command -v valgrind >/dev/null; then
    # Only the plug-in: collection is on inside Plugin_Interface_CallFunc and toggled off again
    # inside every engine entry point; the difference of 1000 and 500 sends leaves the start out.
    declare -A ir=() flush=()
    for n in 500 1000; do
      out="$work/cg.$n"
      valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=Plugin_Interface_CallFunc \
        --toggle-collect='KV_FB_*' "$fb" $config --sends=$n >/dev/null 2>&1
      ir[$n]=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
      flush[$n]=$(callgrind_annotate --tree=calling --inclusive=yes "$out" 2>/dev/null |
                  { grep -E '> .*:Log_Flush \(' || true; } | sed -E 's/.*\(([0-9,]+)x\).*/\1/' | tr -d , |
                  awk '{n += $1} END {print n + 0}')
    done
    per_send[$config]=$(((ir[1000] - ir[500]) / 500))
    written[$config]=$(((flush[1000] - flush[500]) / 500))
    line+="$(printf '  %6d instructions/send  %2d entries written/send' "${per_send[$config]}" "${written[$config]}")"
  fi
  echo "$line"
done
if [[ -n ${per_send[--log-level=2]:-} && ${written[--log-level=2]} -gt 0 ]]; then
  echo "instruction target: <= 4000/send at --log-level=0; one written entry (threshold 2, file sink):" \
       "$(((per_send[--log-level=2] - per_send[--log-level=0]) / written[--log-level=2])) instructions"
fi

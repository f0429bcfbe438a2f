#!/usr/bin/env bash
# `vexahost send` of one large file against `cp` of the same file, in the same run: the time
# ratio to cp and the peak RSS of the send beyond that of a 1 KiB send.
#
#   bench/send_vs_cp.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/default. Environment:
#   SIZE_MIB   size of the large file (default 1024)
#   ROUNDS     rounds; each runs cp, the large send and the 1 KiB send once (default 5)
#   QUICK=1    an 8 MiB file and one round: checks that the script and the send work, and prints
#              the figures without holding them to the targets
# The files, vexahost's state folder (with the product's package limit off) and the copies are
# made in a temporary folder in $TMPDIR and removed at the end; each package is removed right
# after its round, so the run needs about twice the file's size free. Before every measured
# command the dirty pages are written out (sync, not timed), so that no side pays for the other's
# write-back. Times are wall-clock times of the whole command (for vexahost: loading the plug-in,
# its start and shutdown, the send and the engine writing the package); the peak RSS is GNU
# time's %M. The exit code is 1 when a target is missed (not in quick mode).
set -euo pipefail

build=${1:-build/default}
vexahost="$build/bin/vexahost"
[[ -x $vexahost ]] || { echo "no $vexahost: build the preset first (scripts/build default)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "no /usr/bin/time (Debian package time; scripts/bootstrap installs it)" >&2; exit 1; }
quick=${QUICK:-0}
if [[ $quick == 1 ]]; then
  size_mib=${SIZE_MIB:-8} rounds=${ROUNDS:-1}
else
  size_mib=${SIZE_MIB:-1024} rounds=${ROUNDS:-5}
fi
product=bench.product

work=$(mktemp -d "${TMPDIR:-/tmp}/vexa-send-cp.XXXXXX")
trap 'rm -rf "$work"' EXIT
big="$work/big.bin"
small="$work/small.bin"
state="$work/state"
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$big"
head -c 1024 /dev/urandom >"$small"

"$vexahost" --state "$state" option set --product "$product" max-package-kb 0 >/dev/null
cat "$big" >/dev/null  # into the page cache, for both sides

# Runs a command under GNU time; prints "SECONDS PEAK_RSS_KIB".
measure() {
  local rss="$work/rss" start end
  sync
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$rss" "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", (e - s) / 1e9}') $(tail -n 1 "$rss")"
}
# The one package in the product's outbox (its folder), after checking that it holds the file.
package_of() {
  local manifest
  manifest=$(find "$state" -path "*/$product/outbox/pkg-*/manifest.json")
  [[ $(wc -l <<<"$manifest") == 1 && -n $manifest ]] || { echo "expected one package, found: $manifest" >&2; exit 1; }
  dirname "$manifest"
}
drop_packages() { find "$state" -path "*/$product/outbox/pkg-*" -prune -exec rm -rf {} +; }

cp_times=() send_times=() send_rss=() small_rss=()
for round in $(seq "$rounds"); do
  read -r t _ < <(measure cp "$big" "$work/copy.bin")
  cp_times+=("$t")
  rm -f "$work/copy.bin"

  read -r t rss < <(measure "$vexahost" --state "$state" send --product "$product" "$big")
  send_times+=("$t") send_rss+=("$rss")
  folder=$(package_of)
  if [[ $round == 1 ]]; then  # the package holds the file whole (item 1: the data block is item 0)
    cmp -s "$big" "$folder/item-0001.bin" || { echo "the package's item-0001.bin differs from the file" >&2; exit 1; }
  fi
  drop_packages

  read -r _ rss < <(measure "$vexahost" --state "$state" send --product "$product" "$small")
  small_rss+=("$rss")
  drop_packages
  echo "round $round: cp ${cp_times[-1]} s, send ${send_times[-1]} s (peak RSS ${send_rss[-1]} KiB), 1 KiB send peak RSS $rss KiB"
done

min() { printf '%s\n' "$@" | sort -g | head -n 1; }
max() { printf '%s\n' "$@" | sort -g | tail -n 1; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

cp_best=$(min "${cp_times[@]}") send_best=$(min "${send_times[@]}")
ratio_best=$(awk -v s="$send_best" -v c="$cp_best" 'BEGIN {printf "%.2f", s / c}')
ratio_median=$(awk -v s="$(median "${send_times[@]}")" -v c="$(median "${cp_times[@]}")" 'BEGIN {printf "%.2f", s / c}')
growth=$(($(max "${send_rss[@]}") - $(max "${small_rss[@]}")))
echo
echo "file: $size_mib MiB, $rounds rounds, machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "time: cp best $cp_best s, send best $send_best s, ratio send/cp $ratio_best (median of rounds $ratio_median; target <= 2)"
echo "peak RSS: $size_mib MiB send $(max "${send_rss[@]}") KiB, 1 KiB send $(max "${small_rss[@]}") KiB, growth $growth KiB (target < 8192)"

[[ $quick == 1 ]] && exit 0
awk -v r="$ratio_best" -v g="$growth" 'BEGIN {exit !(r <= 2 && g < 8192)}' || { echo "target missed"; exit 1; }
echo "targets met"

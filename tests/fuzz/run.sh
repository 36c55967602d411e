#!/bin/bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) in build-fuzz/ and runs each for a bounded time,
# starting from a copy of its seed corpus. Fails on any finding: a crash, a sanitizer report, a broken
# expectation, an input that hangs or one that takes too much memory. The input that did it is kept in
# build-fuzz/findings/<target>/, the whole log in build-fuzz/logs/<target>.log.
# Usage: tests/fuzz/run.sh [seconds per target]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
build=build-fuzz
# One input that runs this long is a hang; one process past this much memory is a finding too (the targets
# need well under 500 MB; ASan's shadow memory is not counted).
per_input_timeout=10
rss_limit_mb=2048

started=$SECONDS
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DFENNICK_FUZZ=ON -DFENNICK_WERROR=ON -DFENNICK_BENCH=OFF \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
rm -f "$build.configure.log"
cmake --build "$build" --target fennick_fuzzers -j"$(nproc)"
echo "fuzz: configured and built in $((SECONDS - started)) s"

# Qt's own leaks at exit are known (the sanitizer run's list); UBSan stops at its first report. A target may
# set more of ASan's options in its own __asan_default_options.
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# One of libFuzzer's final figures ("stat::name: value") from a log.
final_stat() { sed -n "s/^stat::$2: *//p" "$1" | tail -n 1; }

# Runs one target; leaves its summary line in $build/logs/<name>.line, and <name>.failed when it found something.
run_target() {
    local name=$1 program=$2 seeds=$3 dict=$4 extra=$5
    local corpus="$build/corpus/$name" findings="$build/findings/$name" log="$build/logs/$name.log"
    rm -rf "$corpus" "$findings" "$build/logs/$name.line" "$build/logs/$name.failed"
    mkdir -p "$corpus" "$findings" "$build/logs"
    if [[ -d $seeds ]]; then
        cp -r "$seeds/." "$corpus/"
    else
        echo "fuzz: $name has no seed corpus ($seeds); it starts from nothing"
    fi
    local options=(-max_total_time="$seconds" -timeout="$per_input_timeout" -rss_limit_mb="$rss_limit_mb"
        -print_final_stats=1 -artifact_prefix="$findings/")
    [[ -n $dict ]] && options+=(-dict="$dict")
    # The target's own options (fennick_add_fuzzer's OPTIONS): flags without spaces of their own.
    local extra_options
    read -r -a extra_options <<<"$extra"
    options+=("${extra_options[@]}")

    echo "fuzz: $name for $seconds s ..."
    local status=0
    "$program" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?

    # The figures libFuzzer gives: its last status line (coverage, features, corpus) and its final stats.
    local last runs speed peak cov ft corp line
    last=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -n 1 || true)
    runs=$(final_stat "$log" number_of_executed_units)
    speed=$(final_stat "$log" average_exec_per_sec)
    peak=$(final_stat "$log" peak_rss_mb)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([^ ]*\).*/\1/p' <<<"$last")
    line="$name: ${runs:-?} runs, ${speed:-?} exec/s, cov: ${cov:-?} ft: ${ft:-?} corp: ${corp:-?}, peak RSS ${peak:-?} MB"
    if [[ $status -ne 0 ]] || [[ -n $(ls -A "$findings") ]]; then
        line+="  FINDING (exit $status)"
        touch "$build/logs/$name.failed"
    fi
    echo "$line" >"$build/logs/$name.line"
}

# Each target runs on one core: as many at a time as there are cores, each still for its whole time.
parallel=$(nproc)
names=()
while IFS='|' read -r name program seeds dict extra; do
    [[ -n $name ]] || continue
    names+=("$name")
    while [[ $(jobs -rp | wc -l) -ge $parallel ]]; do wait -n || true; done
    run_target "$name" "$program" "$seeds" "$dict" "$extra" &
done <"$build/fuzzers.txt"
wait

failed=()
summary=()
for name in "${names[@]}"; do
    line=$(cat "$build/logs/$name.line" 2>/dev/null || echo "$name: no result")
    if [[ -e $build/logs/$name.failed ]] || [[ ! -e $build/logs/$name.line ]]; then
        failed+=("$name")
        echo "fuzz: $name found something; the end of its log:"
        tail -n 60 "$build/logs/$name.log"
        ls -l "$build/findings/$name"
    fi
    echo "$line"
    summary+=("$line")
done

echo
echo "fuzz: $seconds s per target, $((SECONDS - started)) s in all"
printf '  %s\n' "${summary[@]}"
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzz: findings in ${failed[*]}: the inputs are in $build/findings/" >&2
    exit 1
fi

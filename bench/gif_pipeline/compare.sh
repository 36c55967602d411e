#!/bin/bash
# Side-by-side run on one recording: our pipeline (two threads, plain and optimised; and optimised with
# every frame imported alone instead of with the one before), gifski at its default
# quality (-Q 90) and at -Q 100, ffmpeg (palettegen stats_mode=single + paletteuse floyd_steinberg, a
# palette per frame) and gifsicle -O3 applied to our unoptimised file. Prints one table row each: tool, wall
# seconds, processor seconds (user + system, the whole run with reading the PNGs: fairer than wall time on
# a loaded machine), bytes, mean PSNR and SSIM of the played GIF against the source frames. "ours" wall
# seconds are import + encode (+ optimise) without reading the PNGs; the others' are their whole run.
# Usage: compare.sh <build dir> <folder of NNN.png frames> [gifski binary]
set -euo pipefail
build=$(realpath "$1")
frames=$(realpath "$2")
gifski=${3:-$(command -v gifski || echo "$HOME/.cache/fennick-bench/node_modules/gifski/bin/debian/gifski")}
[[ -x "$gifski" ]] || gifski=""
bin="$build/bin/gif_pipeline"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work} # Qt wants one; mktemp made it private
pngs=("$frames"/*.png)
width=$(identify -format '%w' "${pngs[0]}")

now() { date +%s.%N; }
timed() { # timed <command...>: runs it, its processor seconds in $work/cpu
    /usr/bin/time -f '%U %S' -o "$work/time.txt" "$@"
    awk '{ print $1 + $2 }' "$work/time.txt" >"$work/cpu"
}
row() { # row <tool> <seconds> <gif>
    local quality
    quality=$("$bin" --psnr "$3" "${pngs[@]}")
    printf '%-24s %8.2f s %8.2f cpu s %10d bytes %7s dB %8s SSIM\n' "$1" "$2" "$(cat "$work/cpu")" "$(stat -c %s "$3")" \
        "$(sed -n 's/.*mean_psnr_db \([0-9.]*\).*/\1/p' <<<"$quality")" \
        "$(sed -n 's/.*mean_ssim \([0-9.]*\).*/\1/p' <<<"$quality")"
}
ours() { # ours <label> <gif> [options]: import + encode (+ optimise) seconds as the program reports them
    local label=$1 gif=$2
    shift 2
    timed "$bin" --threads 2 "$@" --out "$gif" "${pngs[@]}" >"$work/run.txt"
    sed "s/^/   $label: /" "$work/run.txt"
    row "$label" "$(sed -n 's/.*import_encode_s \([0-9.]*\).*/\1/p' "$work/run.txt")" "$gif"
}

echo "== $frames (${#pngs[@]} frames of ${width} px), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
ours "ours" "$work/ours.gif"
ours "ours --optimize" "$work/ours-opt.gif" --optimize
ours "ours --independent --optimize" "$work/ours-independent.gif" --independent --optimize
if [[ -n "$gifski" ]]; then
    version=$("$gifski" --version | cut -d' ' -f2)
    for q in 90 100; do
        t=$(now); timed "$gifski" --quiet -Q $q --width "$width" --fps 6.6667 -o "$work/gifski$q.gif" "${pngs[@]}"
        row "gifski $version -Q $q" "$(echo "$(now) - $t" | bc)" "$work/gifski$q.gif"
    done
fi
t=$(now)
timed ffmpeg -loglevel error -y -framerate 100/15 -i "$frames/%03d.png" -lavfi \
    "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1:dither=floyd_steinberg" "$work/ffmpeg.gif"
row "ffmpeg" "$(echo "$(now) - $t" | bc)" "$work/ffmpeg.gif"
t=$(now); timed gifsicle -O3 "$work/ours.gif" -o "$work/gifsicle.gif"
row "gifsicle -O3 of ours" "$(echo "$(now) - $t" | bc)" "$work/gifsicle.gif"
# Our frames each carry their own table; gifsicle may move tables into one global table. Its size as if
# every frame carried the global table as its own, for a like-for-like look at the optimisers:
"$bin" --tables "$work/gifsicle.gif" | sed 's/^/   gifsicle -O3 of ours: /'
"$bin" --tables "$work/ours-opt.gif" | sed 's/^/   ours --optimize: /'
echo "== load after $(cut -d' ' -f1-3 /proc/loadavg)"

#!/bin/bash
# Side-by-side run on one recording: our pipeline, gifski, ffmpeg (palettegen stats_mode=single +
# paletteuse floyd_steinberg) and gifsicle -O3 applied to our unoptimised file. Prints one table row each:
# tool, wall seconds, bytes, mean PSNR of the played GIF against the source frames.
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

now() { date +%s.%N; }
row() { # row <tool> <seconds> <gif>
    local psnr
    psnr=$("$bin" --psnr "$3" "${pngs[@]}" | sed -n 's/.*mean_psnr_db \([0-9.]*\).*/\1/p')
    printf '%-22s %8.2f s %10d bytes %7s dB\n' "$1" "$2" "$(stat -c %s "$3")" "$psnr"
}

echo "== $frames (${#pngs[@]} frames), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
t=$(now); "$bin" --out "$work/ours.gif" "${pngs[@]}" >"$work/ours.txt"; t_ours=$(echo "$(now) - $t" | bc)
sed 's/^/   ours: /' "$work/ours.txt"
row "ours (whole run)" "$t_ours" "$work/ours.gif"
t=$(now); "$bin" --optimize --out "$work/ours-opt.gif" "${pngs[@]}" >"$work/ours-opt.txt"; t_opt=$(echo "$(now) - $t" | bc)
sed 's/^/   ours --optimize: /' "$work/ours-opt.txt"
row "ours --optimize" "$t_opt" "$work/ours-opt.gif"
if [[ -n "$gifski" ]]; then
    t=$(now); "$gifski" --quiet --width 800 --fps 6.6667 -o "$work/gifski.gif" "${pngs[@]}"; t_g=$(echo "$(now) - $t" | bc)
    row "gifski $("$gifski" --version | cut -d' ' -f2)" "$t_g" "$work/gifski.gif"
fi
t=$(now)
ffmpeg -loglevel error -y -framerate 100/15 -i "$frames/%03d.png" -lavfi \
    "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1:dither=floyd_steinberg" "$work/ffmpeg.gif"
t_f=$(echo "$(now) - $t" | bc)
row "ffmpeg" "$t_f" "$work/ffmpeg.gif"
t=$(now); gifsicle -O3 "$work/ours.gif" -o "$work/gifsicle.gif"; t_s=$(echo "$(now) - $t" | bc)
row "gifsicle -O3 of ours" "$t_s" "$work/gifsicle.gif"
# Our frames each carry their own table; gifsicle may move tables into one global table. Its size as if
# every frame carried the global table as its own, for a like-for-like look at the optimisers:
"$bin" --tables "$work/gifsicle.gif" | sed 's/^/   gifsicle -O3 of ours: /'
"$bin" --tables "$work/ours-opt.gif" | sed 's/^/   ours --optimize: /'

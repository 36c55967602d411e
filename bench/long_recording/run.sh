#!/bin/bash
# The figures of a long 1920 x 1080 recording, side by side in one run, for each recording in <dir>.
# Usage: run.sh <build dir> [dir]   (dir: as made by bench/gif_pipeline/make-recordings.sh --size hd dir)
set -euo pipefail
bench=$(realpath "$1")/bin/long_recording
dir=$(realpath -m "${2:-/tmp/fennick-rec1080}")
export QT_QPA_PLATFORM=offscreen
for rec in browser terminal; do
    echo "== $rec: 10 minutes' worth, unpaced: memory and the capture side"
    "$bench" --frames 4000 "$dir/$rec"
    echo "== $rec: 60 s paced at 150 ms, frames processed while recording: Stop to editor"
    "$bench" --frames 400 --paced 150 --background "$dir/$rec"
    echo "== $rec: the same 400 frames as a raw list, all processed at Stop (as before the store)"
    "$bench" --frames 400 --list "$dir/$rec"
done

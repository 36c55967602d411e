#!/bin/bash
# The figures of a long 1920 x 1080 recording, side by side in one run, for each recording in <dir>.
# Usage: [LONG=1] run.sh <build dir> [dir]   (dir: as made by bench/gif_pipeline/make-recordings.sh --size hd dir)
# LONG=1 adds the 10-minute recordings with the editor (10 minutes each, in real time).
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
    if [[ "${LONG:-}" == 1 ]]; then
        echo "== $rec: 10 minutes paced at 150 ms, processed while recording, the editor opened at the end"
        "$bench" --frames 4000 --paced 150 --background --editor "$dir/$rec"
    fi
done

#!/usr/bin/python3
# Where a GIF's error is: the squared error per pixel of the picture, frame by frame, split into pixels that never
# changed since the first frame, pixels unchanged now that changed before, and pixels changed now.
# Needs python3-numpy and python3-pil; the GIFs must have a frame per source picture (not optimised).
#   split_error.py SOURCE_DIR A.gif [B.gif ...]
import glob
import sys

import numpy as np
from PIL import Image

sources = sorted(glob.glob(sys.argv[1] + '/*.png'))
gifs = sys.argv[2:]
frames = {}
for name in gifs:
    gif = Image.open(name)
    frames[name] = []
    for i in range(gif.n_frames):
        gif.seek(i)
        frames[name].append(np.asarray(gif.convert('RGB'), dtype=np.int64))
    if len(frames[name]) != len(sources):
        sys.exit(f'{name}: {len(frames[name])} frames for {len(sources)} pictures (optimised?)')
totals = {name: np.zeros(3) for name in gifs}
before = None
for k, path in enumerate(sources):
    source = np.asarray(Image.open(path).convert('RGB'), dtype=np.int64)
    if before is None:
        changed_before = np.zeros(source.shape[:2], bool)
        still = np.zeros(source.shape[:2], bool)
    else:
        still = (source == before).all(axis=2)
    line = [f'frame {k}', f'still {still.mean():.3f}']
    for name in gifs:
        error = ((frames[name][k] - source) ** 2).sum(axis=2)
        parts = np.array([error[still & ~changed_before].sum(), error[still & changed_before].sum(),
                          error[~still].sum()]) / error.size
        if k > 0:
            totals[name] += parts
        line.append(name + ' ' + ' '.join(f'{p:.2f}' for p in parts))
    print(*line)
    if before is not None:
        changed_before |= ~still
    before = source
print('mean over frames 1.. (never changed, changed before, changed now):')
for name in gifs:
    print(name, ' '.join(f'{t / max(1, len(sources) - 1):.2f}' for t in totals[name]))

"""What the sessions' picker answerers (gnome/picker.py, kde/picker.py) share: walking an AT-SPI tree, and
watching for pickers, each answered once, a moment after it shows, as a person would."""
import time


def walk(node, depth=0):
    yield node, depth
    try:
        children = list(node)
    except Exception:  # a node that went away while being read
        return
    for child in children:
        if child is not None:
            yield from walk(child, depth + 1)


def watch(windows, answer, delay, log, pause_after_failure=0.0):
    """Calls answer(window) for every new window that windows() gives, `delay` seconds after it first showed;
    answer returns the screen shared, or None to be asked again. One line per picker answered goes to `log`."""
    print('watching', flush=True)
    answered = set()
    seen = {}
    while True:
        for window in windows():
            key = hash(window)
            if key in answered:
                continue
            # A person takes a moment: a test can look at the program while the picker waits.
            if time.monotonic() - seen.setdefault(key, time.monotonic()) < delay:
                continue
            try:
                screen = answer(window)
            except Exception as error:  # the window closed under us, or the tree changed: try again
                print(f'picker not answered yet: {error}', flush=True)
                time.sleep(pause_after_failure)
                continue
            if screen is None:
                continue
            answered.add(key)
            line = f'{time.strftime("%H:%M:%S")} shared {screen}'
            print(line, flush=True)
            if log:
                with open(log, 'a', encoding='utf-8') as out:
                    out.write(line + '\n')
        time.sleep(0.2)

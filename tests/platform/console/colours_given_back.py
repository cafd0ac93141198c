#!/usr/bin/python3
"""The colours a Windows program's console gets back at its end, under wine.

Runs the colour child (ColourChild_windows.cc) with a pseudo-terminal as
its console, through the given wine command, once per way of ending, and
reads what the terminal shows: the child's text in bright red, and after
the child has ended the terminal's own colours in force again.

Usage: colours_given_back.py --child <exe> -- <wine command...>
"""

import argparse
import os
import sys
import tempfile

# The console under wine, as the whole runs read it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "app", "windows"))
from whole_run_under_wine import Console, Failure, START_TIMEOUT_S  # noqa: E402

# The child waits this long for Ctrl+C to end it before it returns by itself.
CONTROL_WAIT_S = 10


def check(console, ending):
    screen = console.screen
    text = "".join(screen.buffer[0][x].data for x in range(3))
    # pyte shows a bright colour as the colour in bold.
    colours = {(screen.buffer[0][x].fg, screen.buffer[0][x].bold) for x in range(3)}
    problems = []
    if text != "red" or colours != {("red", True)}:
        problems.append(f"shown: {text!r} in {colours}")
    left = (screen.cursor.attrs.fg, screen.cursor.attrs.bold)
    if left != ("default", False):
        problems.append(f"colour left in force: {left}")
    if ending == "exit" and console.status != 0:
        problems.append(f"exit code {console.status}")
    # The child returns 3 when its wait ends without the event having ended
    # it. (Wine's exit code for the event is not the system's.)
    if ending == "control-c" and console.status == 3:
        problems.append("not ended by Ctrl+C")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child", required=True)
    parser.add_argument("wine", nargs="+")
    args = parser.parse_args()
    wine = [os.path.abspath(args.wine[0])] + args.wine[1:]

    failures = []
    for ending in ("exit", "control-c"):
        with tempfile.TemporaryDirectory() as work:
            console = Console(wine + [os.path.abspath(args.child), ending], work,
                              dict(os.environ))
            try:
                console.wait_for_exit(START_TIMEOUT_S + CONTROL_WAIT_S)
                problems = check(console, ending)
            except Failure as failure:
                problems = [str(failure)]
            finally:
                console.kill()
        if problems:
            failures.append(f"{ending}: " + "; ".join(problems) + "\n" + console.text())
    for failure in failures:
        print("FAILED", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

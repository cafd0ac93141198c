#!/usr/bin/python3
"""The colours a Windows program's console gets back at its end, under wine.

Runs the colour child (ColourChild_windows.cc) on a pseudo-terminal through
the given wine command, once per way of ending, and reads what the terminal
shows through pyte: the child's text in bright red, and after the child has
ended the terminal's own colours in force again.

Usage: colours_given_back.py --child <exe> -- <wine command...>
"""

import argparse
import os
import pty
import select
import sys
import time

import pyte

DEADLINE_S = 30
COLUMNS, LINES = 80, 24


def run_on_terminal(command):
    """Runs `command` on a new pseudo-terminal; returns (output, exit status)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    output = b""
    end = time.monotonic() + DEADLINE_S
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the child and its terminal are gone
            break
        if not chunk:
            break
        output += chunk
    if time.monotonic() >= end:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return output, status


def shown(output):
    screen = pyte.Screen(COLUMNS, LINES)
    pyte.ByteStream(screen).feed(output)
    return screen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child", required=True)
    parser.add_argument("wine", nargs="+")
    args = parser.parse_args()

    failures = []
    for ending in ("exit", "control-c"):
        started = time.monotonic()
        output, status = run_on_terminal(args.wine + [args.child, ending])
        took = time.monotonic() - started
        screen = shown(output)
        text = "".join(screen.buffer[0][x].data for x in range(3))
        # pyte shows a bright colour as the colour in bold.
        colours = {(screen.buffer[0][x].fg, screen.buffer[0][x].bold) for x in range(3)}
        problems = []
        if text != "red" or colours != {("red", True)}:
            problems.append(f"shown: {text!r} in {colours}")
        left = (screen.cursor.attrs.fg, screen.cursor.attrs.bold)
        if left != ("default", False):
            problems.append(f"colour left in force: {left}")
        if ending == "exit" and os.waitstatus_to_exitcode(status) != 0:
            problems.append(f"exit code {os.waitstatus_to_exitcode(status)}")
        # Its wait of 10 s not over: the event ended it. (Wine's exit code
        # for it is not the system's.)
        if ending == "control-c" and (os.waitstatus_to_exitcode(status) == 3 or took > 9):
            problems.append(f"not ended by Ctrl+C: exit code "
                            f"{os.waitstatus_to_exitcode(status)} after {took:.1f} s")
        if problems:
            failures.append(f"{ending}: " + "; ".join(problems) + f"\n  output: {output!r}")
    for failure in failures:
        print("FAILED", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

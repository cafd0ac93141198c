#!/usr/bin/env python3
"""Whole runs of the Windows build of the program under wine.

Each case runs the program as an operator starts it, on a pseudo-terminal
that wine makes its console, against the test service network (the native
quelt_testnet) inside the private network namespace that the caller made
(run_in_netns.sh). Wine draws its console with cursor moves, so the
console is compared as the text a terminal shows, read through the pyte
terminal emulator, with the status words' colours; the log is compared byte
for byte (written in text mode: each line feed as CR LF), and the exit code
as it is. The pause's prompt is the command interpreter's own: the console
is compared up to it, then a key must end the run.

The box case runs with standard output in a file, under an X display
(xvfb-run): each status line shows the box "Console Error", which must wait
until its OK is pressed (xdotool) before the run goes on; its text comes
from wine's message box trace.

Usage: whole_run_under_wine.py --case NAME --wine-run WRAPPER --template DIR
           --program EXE [--testnet QUELT_TESTNET]
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pyte

COLUMNS = 120
ROWS = 60  # a whole run fits, so nothing scrolls away

HEADER = None  # what the program writes up to the prompt; set by main()
PAUSE_PROMPT = "Press any key to continue... "  # wine's cmd, in English
BOX_CAPTION = "Console Error"

# A run is over well within this: its slowest wait is one UDP time-out.
RUN_TIMEOUT_S = 60
START_TIMEOUT_S = 20  # wine's first start in a fresh prefix


class Failure(Exception):
    pass


class Expected:
    """What one run must write: the console text and the log file."""

    def __init__(self, echo):
        self.console = HEADER + echo
        self.log = ""
        self.words = []  # (word, colour) of each status line, in order

    def progress(self, text):
        self.console += "\n\n" + text
        self.log += ("\n" if self.log else "") + text + "\n"

    def ok(self, message):
        self._status("  ", "OK", "  ", "green", message)

    def error(self, message):
        self._status(" ", "ERRO", " ", "red", message)

    def final_text(self):
        self.progress("\nTODOS TESTES FORAM REALIZADOS!\n\n\n")

    def fingerprint_and_dns(self):
        self.progress("Tentando realizar coleta de fingerprint")
        self.ok("Fingerprint coletado com sucesso!")
        self.progress("Tentando resolver DNS")
        self.ok("DNS resolvido com sucesso!")

    def up_to_udp(self):
        self.fingerprint_and_dns()
        self.progress("Tentando estabelecer conexao com a VQM")
        self.ok("Conexao com VQM estabelecida com sucesso!")
        self.progress("Testando conexao UDP 127.0.0.3:443")
        self.ok("Comunicacao UDP realizada com sucesso!")

    def screen_up_to_pause(self):
        return screen_lines(self.console + PAUSE_PROMPT)

    def _status(self, before, word, after, colour, message):
        self.console += "\n[" + before + word + after + "]  " + message
        self.log += "[" + before + word + after + "]  " + message + "\n"
        self.words.append((word, colour))


def screen_lines(text):
    """`text` as the lines a terminal shows, without trailing blanks."""
    lines = [line.rstrip() for line in text.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def on_windows(log):
    """`log` as a file written in text mode on Windows: every line feed as a
    carriage return and a line feed."""
    return log.replace("\n", "\r\n")


def tcp_progress(host, port):
    return "Tentando estabelecer conexao TCP %s:%d" % (host, port)


def tcp_failure(host, port, code):
    return "Problema ao realizar a conexao TCP com o servidor %s:%d - Cod. Erro: %d" % (
        host, port, code)


def udp_failure(code):
    return "Erro na comunicacao UDP com o servidor 127.0.0.3:443 - Cod. Erro: %d\n\n" % code


def unresolved(echo):
    e = Expected(echo)
    e.progress("Tentando realizar coleta de fingerprint")
    e.ok("Fingerprint coletado com sucesso!")
    e.progress("Tentando resolver DNS")
    e.error("Problema ao resolver DNS\n\n")
    return e


class Testnet:
    """The native test service network, started with `options`."""

    def __init__(self, program, options, work):
        self.log_path = os.path.join(work, "testnet.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([program] + options, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if re.search(r"^ready$", read_text(self.log_path), re.M):
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        raise Failure("the test service network did not start:\n" + read_text(self.log_path))

    def served(self, pattern):
        return len(re.findall(pattern, read_text(self.log_path), re.M))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Console:
    """The program under wine with a pseudo-terminal as its console."""

    def __init__(self, command, work, environment, stdout_path=None, stderr_path=None):
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.status = None
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(work)
                if stdout_path:
                    out = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                    os.dup2(out, 1)
                if stderr_path:
                    err = os.open(stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                    os.dup2(err, 2)
                os.execve(command[0], command, environment)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))

    def lines(self):
        return screen_lines("\n".join(self.screen.display))

    def text(self):
        return "\n".join(self.lines())

    def collect(self, seconds):
        """Reads what the program draws for `seconds`, or until it ends."""
        deadline = time.monotonic() + seconds
        while self.status is None:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.fd], [], [], min(left, 0.1))
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if data:
                    self.stream.feed(data)
                    continue
            self._poll_exit()

    def wait_for(self, condition, seconds, what):
        deadline = time.monotonic() + seconds
        while not condition():
            if self.status is not None or time.monotonic() > deadline:
                raise Failure("never saw %s; the console shows:\n%s" % (what, self.text()))
            self.collect(0.1)

    def in_raw_mode(self):
        """Whether wine's console has taken the terminal over and reads keys
        one by one: what is typed before that can be lost."""
        return not termios.tcgetattr(self.fd)[3] & termios.ICANON

    def send(self, keys):
        os.write(self.fd, keys)

    def wait_for_exit(self, seconds):
        deadline = time.monotonic() + seconds
        while self.status is None and time.monotonic() < deadline:
            self.collect(0.1)
        if self.status is None:
            self.kill()
            raise Failure("the program did not end; the console shows:\n" + self.text())
        return self.status

    def kill(self):
        """Ends the program and wine if they are still there: first as a
        time-out would, so that the wrapper stops its wine server."""
        if self.status is not None:
            return
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.pid, sig)  # pty.fork made the child a group leader
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                if os.waitpid(self.pid, os.WNOHANG)[0] == self.pid:
                    self.status = -sig
                    return
                time.sleep(0.05)

    def _poll_exit(self):
        pid, status = os.waitpid(self.pid, os.WNOHANG)
        if pid == self.pid:
            # What was drawn just before the end is still in the terminal.
            while True:
                ready, _, _ = select.select([self.fd], [], [], 0.2)
                try:
                    data = os.read(self.fd, 65536) if ready else b""
                except OSError:
                    data = b""
                if not data:
                    break
                self.stream.feed(data)
            self.status = os.waitstatus_to_exitcode(status)


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return ""


def colours_of_status_words(console):
    """(word, colour) of each status word on the screen, and the brackets'
    colours where they are not the terminal's own."""
    found = []
    for row in range(ROWS):
        line = console.screen.buffer[row]
        text = "".join(line[col].data for col in range(COLUMNS))
        match = re.match(r"\[( +)(OK|ERRO)( +)\]", text)
        if not match:
            continue
        start = match.start(2)
        cells = [line[col] for col in range(start, match.end(2))]
        colours = {(c.fg, c.bold) for c in cells}
        colour = cells[0].fg if len(colours) == 1 and cells[0].bold else repr(colours)
        found.append((match.group(2), colour))
        others = [line[col] for col in range(0, match.end(0)) if not start <= col < match.end(2)]
        if any(c.fg != "default" or c.bold for c in others):
            found.append(("brackets coloured", text.rstrip()))
    return found


class Run:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="corvenix-wine-run-")
        self.testnet = None
        self.failures = []

    def close(self):
        if self.testnet:
            self.testnet.stop()
            if self.failures:
                self.failures.append("the test service network wrote:\n" +
                                     read_text(self.testnet.log_path))
        shutil.rmtree(self.work, ignore_errors=True)

    def check(self, what, got, want):
        if got != want:
            self.failures.append("%s:\n  got:  %r\n  want: %r" % (what, got, want))

    def environment(self, **extra):
        env = dict(os.environ)
        env["TMPDIR"] = self.work  # the run's wine prefix goes there too
        env.update(extra)
        return env

    def command(self):
        return [self.args.wine_run, "--template", self.args.template, self.args.program]

    def start_testnet(self, *options):
        self.testnet = Testnet(self.args.testnet, list(options), self.work)

    def log(self):
        return read_text(os.path.join(self.work, "Corvenix.log"))

    def typed_run(self, typed, expected, exit_code):
        """Types `typed` and Enter at the prompt, compares the console up to
        the pause, then ends the pause with a key."""
        console = Console(self.command(), self.work, self.environment())
        try:
            console.wait_for(lambda: console.text().endswith("(padrao 3):"), START_TIMEOUT_S,
                             "the region prompt")
            console.wait_for(console.in_raw_mode, 10, "wine's console reading keys")
            console.send(typed.encode("latin-1") + b"\r")
            console.wait_for(lambda: console.text().endswith(PAUSE_PROMPT.rstrip()),
                             RUN_TIMEOUT_S, "the pause prompt")
            console.collect(1.0)  # the pause waits for its key
            self.check("still running at the pause", console.status, None)
            self.check("console up to the pause", console.lines(),
                       expected.screen_up_to_pause())
            self.check("status words and their colours", colours_of_status_words(console),
                       expected.words)
            console.send(b"x")
            self.check("exit code", console.wait_for_exit(10), exit_code)
        finally:
            console.kill()
        self.check("log", self.log(), on_windows(expected.log))


def case_every_check_passes(run):
    # The default server list: srv1 in plain strings, srv2 compressed.
    run.start_testnet("--region", "3")
    e = Expected("\n")
    e.up_to_udp()
    for host, port in (("srv1.quelt.test", 8001), ("srv2.quelt.test", 8002)):
        e.progress(tcp_progress(host, port))
        e.ok("Conexao TCP realizada com sucesso!")
    e.final_text()
    run.typed_run("", e, 0)
    run.check("the 6-byte request", run.testnet.served(r"^udp received 6 bytes .*: 51 4c 00 00 00 00;"), 1)
    run.check("TLS handshakes", run.testnet.served(r"^tls .*: handshake completed"), 1)


def case_failed_probe_silences_later_successes(run):
    run.start_testnet("--server", "a,srv1.quelt.test,8001", "--server", "b,srv2.quelt.test,8002",
                      "--server", "c,127.0.0.31,8003", "--tcp", "127.0.0.21:8001",
                      "--tcp", "127.0.0.31:8003")
    e = Expected("3\n")
    e.up_to_udp()
    e.progress(tcp_progress("srv1.quelt.test", 8001))
    e.ok("Conexao TCP realizada com sucesso!")
    e.progress(tcp_progress("srv2.quelt.test", 8002))
    e.error(tcp_failure("srv2.quelt.test", 8002, -14))  # refused: nothing listens there
    e.progress(tcp_progress("127.0.0.31", 8003))
    e.final_text()
    run.typed_run("3", e, 0)
    run.check("the silent probe was made", run.testnet.served(r"^tcp accepted 127\.0\.0\.31:8003"), 1)


def case_unresolvable_region_ends_the_run_early(run):
    run.start_testnet("--region", "3")
    run.typed_run(" 3", unresolved(" 3\n"), 1)
    run.check("datagrams", run.testnet.served(r"^udp received"), 0)


def case_both_udp_attempts_failing_end_the_run(run):
    run.start_testnet("--attempt", "wrong-tag0", "--attempt", "wrong-tag1")
    e = Expected("\n")
    e.fingerprint_and_dns()
    e.progress("Tentando estabelecer conexao com a VQM")
    e.ok("Conexao com VQM estabelecida com sucesso!")
    e.progress("Testando conexao UDP 127.0.0.3:443")
    e.error(udp_failure(-2))
    run.typed_run("", e, 1)
    run.check("datagrams", run.testnet.served(r"^udp received"), 2)


def case_truncated_server_list_fails_the_udp_check(run):
    run.start_testnet("--server", "a,srv1.quelt.test,8001", "--count", "3")
    e = Expected("\n")
    e.up_to_udp()
    e.progress(tcp_progress("srv1.quelt.test", 8001))
    e.ok("Conexao TCP realizada com sucesso!")
    e.error(udp_failure(1))
    run.typed_run("", e, 1)


def case_no_network(run):
    """The program itself, with its own settings, where no name resolves."""
    run.typed_run("", unresolved("\n"), 1)


def xdotool(*args):
    result = subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=10)
    return result.stdout.split()


def boxes_shown():
    """The X windows of the message boxes now shown."""
    return xdotool("search", "--name", "^%s$" % BOX_CAPTION)


def case_redirected_output_shows_a_box_per_status_line(run):
    if not os.environ.get("DISPLAY"):
        raise Failure("no X display: run this case under xvfb-run")
    run.start_testnet("--server", "a,srv1.quelt.test,8001", "--count", "0")
    stdout_path = os.path.join(run.work, "stdout.txt")
    stderr_path = os.path.join(run.work, "stderr.txt")
    env = run.environment(QUELT_WINE_DISPLAY=os.environ["DISPLAY"], WINEDEBUG="-all,+msgbox")
    console = Console(run.command(), run.work, env, stdout_path, stderr_path)
    boxes = 4
    try:
        console.wait_for(lambda: "(padrao 3): " in read_text(stdout_path), START_TIMEOUT_S,
                         "the region prompt in the file")
        console.wait_for(console.in_raw_mode, 10, "wine's console reading keys")
        console.send(b"\r")
        for box in range(boxes):
            console.wait_for(boxes_shown, RUN_TIMEOUT_S, "box %d" % (box + 1))
            windows = boxes_shown()
            # The box holds the run: nothing more reaches the file meanwhile.
            before = read_text(stdout_path)
            console.collect(1.0)
            run.check("box %d holds the run" % (box + 1), read_text(stdout_path), before)
            run.check("box %d caption" % (box + 1), " ".join(xdotool("getwindowname", windows[0])),
                      BOX_CAPTION)
            xdotool("key", "--window", windows[0], "Return")
            # The next box may stand there at once: wait for this one's end.
            console.wait_for(lambda: windows[0] not in boxes_shown(), 10,
                             "box %d closing" % (box + 1))
        console.wait_for(lambda: PAUSE_PROMPT in read_text(stdout_path), RUN_TIMEOUT_S,
                         "the pause prompt in the file")
        console.collect(1.0)
        run.check("still running at the pause", console.status, None)
        console.send(b"x")
        run.check("exit code", console.wait_for_exit(10), 0)
    except Failure as failure:
        raise Failure("%s\nstandard output:\n%s\nstandard error:\n%s" % (
            failure, read_text(stdout_path), read_text(stderr_path)))
    finally:
        console.kill()
    texts = re.findall(r'trace:msgbox:MSGBOX_OnInit L"([^"]*)"', read_text(stderr_path))
    run.check("box texts", texts, ["GetConsoleScreenBufferInfo"] * boxes)
    # Each status line put only its opening into the file, in text mode; no
    # colour anywhere.
    run.check("standard output", read_text(stdout_path), on_windows(
              HEADER + "\n\nTentando realizar coleta de fingerprint\n[  "
              "\n\nTentando resolver DNS\n[  "
              "\n\nTentando estabelecer conexao com a VQM\n[  "
              "\n\nTestando conexao UDP 127.0.0.3:443\n[  "
              "\n\n\nTODOS TESTES FORAM REALIZADOS!\n\n\n") + PAUSE_PROMPT)
    e = Expected("")
    e.up_to_udp()
    e.final_text()
    run.check("log", run.log(), on_windows(e.log))


CASES = {
    "EveryCheckPasses": case_every_check_passes,
    "FailedProbeSilencesLaterSuccesses": case_failed_probe_silences_later_successes,
    "UnresolvableRegionEndsTheRunEarly": case_unresolvable_region_ends_the_run_early,
    "BothUdpAttemptsFailingEndTheRun": case_both_udp_attempts_failing_end_the_run,
    "TruncatedServerListFailsTheUdpCheck": case_truncated_server_list_fails_the_udp_check,
    "RedirectedOutputShowsABoxPerStatusLine": case_redirected_output_shows_a_box_per_status_line,
    "NoNetworkEndsAtTheNameResolution": case_no_network,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--template", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--testnet")
    parser.add_argument("--version", required=True)
    parser.add_argument("--banner-and-prompt", required=True)
    args = parser.parse_args()
    # The version line, then the banner, the title and the prompt, the same
    # file as the native whole runs expect.
    global HEADER
    with open(args.banner_and_prompt, encoding="ascii", newline="") as f:
        HEADER = "Versao %s\n%s" % (args.version, f.read())
    # The program runs in a folder of its own.
    for name in ("wine_run", "template", "program", "testnet"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    if os.environ.get("QUELT_TEST_NAMESPACE") != "1":
        print("run this inside a test namespace (tests/support/netns/run_in_netns.sh)")
        return 1

    run = Run(args)
    try:
        CASES[args.case](run)
    except Failure as failure:
        run.failures.append(str(failure))
    finally:
        run.close()
    for failure in run.failures:
        print("FAILED: " + failure)
    print("%s: %s" % (args.case, "failed" if run.failures else "passed"))
    return 1 if run.failures else 0


if __name__ == "__main__":
    sys.exit(main())

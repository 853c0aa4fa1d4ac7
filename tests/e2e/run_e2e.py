#!/usr/bin/python3
"""Runs one end-to-end test script on a desktop of its own.

Starts an X server (Xvfb picks a free display itself), a D-Bus session bus
and the accessibility bus, then runs the script with DISPLAY, the bus
address and GTK_MODULES=gail:atk-bridge set, and HOME and the XDG folders in
a fresh temporary folder. Whatever happens, every process started here (and
every process the script started, the program under test included) is
stopped before this runner exits; the run is bounded by --timeout seconds.

usage: run_e2e.py [--timeout S] script.py [script arguments]
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time


class Desktop:
    def __init__(self):
        self.groups = []  # (name, Popen) of process groups to stop
        self.env = None
        self.home = None

    def _start(self, name, argv, env=None, **kw):
        p = subprocess.Popen(argv, env=env, start_new_session=True, **kw)
        self.groups.append((name, p))
        return p

    def start(self):
        self.home = tempfile.mkdtemp(prefix="vemzo-e2e-")
        env = dict(os.environ)
        for k in ("NO_AT_BRIDGE", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                  "WAYLAND_DISPLAY"):
            env.pop(k, None)
        env["HOME"] = self.home
        for var, sub in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                         ("XDG_CACHE_HOME", ".cache"), ("XDG_RUNTIME_DIR", "run")):
            path = os.path.join(self.home, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[var] = path

        r, w = os.pipe()
        self._start("Xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"],
                    pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        display = self._read_line(r, 20, "Xvfb did not report its display")
        os.close(r)
        env["DISPLAY"] = ":" + display

        bus = self._start("dbus-daemon", ["dbus-daemon", "--session", "--nofork",
                                          "--print-address=1"],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        env["DBUS_SESSION_BUS_ADDRESS"] = self._read_line(bus.stdout.fileno(), 20,
                                                          "dbus-daemon did not start")
        self._start("at-spi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                    env=env, stderr=subprocess.DEVNULL)
        env["GTK_MODULES"] = "gail:atk-bridge"
        env["GDK_BACKEND"] = "x11"
        env["GSETTINGS_BACKEND"] = "memory"
        self.env = env
        self._wait_for_a11y_bus()

    @staticmethod
    def _read_line(fd, timeout, what):
        buf = b""
        deadline = time.monotonic() + timeout
        while not buf.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise RuntimeError(what)
            chunk = os.read(fd, 256)
            if not chunk:
                raise RuntimeError(what)
            buf += chunk
        return buf.decode().strip()

    def _wait_for_a11y_bus(self):
        # The launcher answers on the session bus once the accessibility bus is up.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            # Asked without activating it, which would start a second launcher.
            r = subprocess.run(["dbus-send", "--session", "--print-reply",
                                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if r.returncode == 0 and b"boolean true" in r.stdout:
                return
            time.sleep(0.2)
        raise RuntimeError("the accessibility bus did not start")

    def stop(self):
        """Stops every process group, newest first; returns the names of groups
        that would not go."""
        stuck = []
        for name, p in reversed(self.groups):
            for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
                try:
                    os.killpg(p.pid, sig)
                except ProcessLookupError:
                    break
                deadline = time.monotonic() + wait
                while time.monotonic() < deadline and group_alive(p.pid):
                    p.poll()
                    time.sleep(0.05)
                if not group_alive(p.pid):
                    break
            p.poll()
            if group_alive(p.pid):
                stuck.append(name)
        self.groups = []
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)
        return stuck


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # Zombies of our own children count as gone once reaped; others are alive.
    try:
        out = subprocess.run(["ps", "-o", "stat=", "-g", str(pgid)], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout.decode().split()
    except OSError:
        return True
    return any(not s.startswith("Z") for s in out)


def main(argv):
    timeout = 120
    if len(argv) > 2 and argv[1] == "--timeout":
        timeout = float(argv[2])
        argv = argv[2:]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    desktop = Desktop()
    status = 1

    # Stopped from outside (CTest's own time limit, ^C): still clean up.
    def stop_on_signal(signum, frame):
        raise SystemExit(f"run_e2e: stopped by signal {signum}")

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, stop_on_signal)
    try:
        desktop.start()
        test = desktop._start("test", [sys.executable] + argv[1:], env=desktop.env)
        try:
            status = test.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            print(f"run_e2e: {argv[1]} did not finish within {timeout:g} s", file=sys.stderr)
            status = 1
    except Exception as e:  # the desktop could not be set up
        print(f"run_e2e: {e}", file=sys.stderr)
        status = 1
    except SystemExit as e:
        print(e, file=sys.stderr)
        status = 1
    finally:
        stuck = desktop.stop()
        if stuck:
            print("run_e2e: processes left running: " + ", ".join(stuck), file=sys.stderr)
            status = status or 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""Drives the real tallyfer program through WebKitWebDriver.

Every process started here (the driver, the program it launches) is stopped by
its id when a session ends, and every wait has a timeout.
"""

import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.options import ArgOptions
from selenium.webdriver.remote.remote_connection import RemoteConnection
from selenium.webdriver.support.ui import WebDriverWait

BIN = os.environ.get("TALLYFER_BIN", "")
# A preload library that makes opening folders named "slow-*" take a second.
SLOW_OPEN = os.environ.get("TALLYFER_SLOW_OPEN", "")
WINDOW_TITLE = "Upload Support Data"
DRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"
SESSION_TIMEOUT = 30


class ShellOptions(ArgOptions):
    """Capabilities naming the program to start; no browserName on purpose."""

    def __init__(self, binary, args):
        super().__init__()
        self._binary = binary
        self._args = list(args)

    @property
    def default_capabilities(self):
        return {}

    def to_capabilities(self):
        caps = self._caps.copy()
        caps["webkitgtk:browserOptions"] = {"binary": self._binary, "args": self._args}
        return caps


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop_pid(pid, grace=3.0):
    """SIGTERM, then SIGKILL after `grace` seconds; ignores processes already gone."""
    if not pid:
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                return
        except ChildProcessError:
            # Not our child: poll for its disappearance.
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class Session:
    """One run of the program under WebKitWebDriver."""

    def __init__(self, args=(), env=None):
        self.work = tempfile.mkdtemp(prefix="tallyfer-e2e-")
        self.status_file = os.path.join(self.work, "status")
        self.pid_file = os.path.join(self.work, "pid")
        # The driver starts this wrapper, which records the program's id and exit status.
        self.wrapper = os.path.join(self.work, "tallyfer-wrapper")
        with open(self.wrapper, "w") as f:
            f.write(
                "#!/bin/sh\n"
                f'"{BIN}" "$@" &\n'
                "child=$!\n"
                f'echo $child > "{self.pid_file}"\n'
                "wait $child\n"
                f'echo $? > "{self.status_file}.tmp" && mv "{self.status_file}.tmp" "{self.status_file}"\n'
            )
        os.chmod(self.wrapper, stat.S_IRWXU)
        self.env = dict(os.environ)
        self.env.update({"TALLYFER_AUTOMATION": "1", "LANG": "en_US.UTF-8", "TZ": "UTC"})
        self.env.pop("LC_ALL", None)
        self.env.update(env or {})
        self.port = free_port()
        self.log = open(os.path.join(self.work, "driver.log"), "wb")
        self.driver_process = subprocess.Popen(
            [DRIVER, f"--port={self.port}", "--host=local"],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.driver = None
        try:
            self._wait_for_port()
            RemoteConnection.set_timeout(SESSION_TIMEOUT)
            self.driver = webdriver.Remote(
                command_executor=f"http://127.0.0.1:{self.port}",
                options=ShellOptions(self.wrapper, args))
            self.driver.set_script_timeout(20)
            self.wait_for(lambda d: d.execute_script(
                "return document.readyState === 'complete' && !!document.querySelector('#next')"))
        except BaseException:
            self.close()
            raise

    def _wait_for_port(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.driver_process.poll() is not None:
                raise RuntimeError("WebKitWebDriver ended early: " + self.driver_log())
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.5):
                    return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("WebKitWebDriver did not listen within 10 s")

    def driver_log(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read().decode(errors="replace")[-4000:]

    def program_pid(self):
        try:
            with open(self.pid_file) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def wait_for(self, condition, timeout=15, message=""):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.1).until(condition, message)

    def find(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def text(self, element_id):
        return self.find(element_id).text

    def click_to_close(self, element_id):
        """Clicks a control that closes the window; the driver may lose the window
        before it has answered the click."""
        try:
            self.find(element_id).click()
        except WebDriverException:
            pass

    def app_window(self, timeout=10):
        """The X window id of the program's window."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", f"^{WINDOW_TITLE}$"],
                capture_output=True, text=True, timeout=5)
            ids = found.stdout.split()
            if ids:
                return ids[-1]
            time.sleep(0.2)
        raise AssertionError("the program's window did not appear")

    def click_with_pointer(self, element_id):
        """A real pointer click (through the X server) in the middle of an element."""
        window = self.app_window()
        x, y = self.driver.execute_script(
            "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
            element_id)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  capture_output=True, text=True, timeout=10).stdout
        height = int(dict(line.split("=", 1) for line in geometry.split())["HEIGHT"])
        # The page fills the window below the menu bar.
        top = height - self.driver.execute_script("return window.innerHeight")
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y + top),
                        "click", "1"], check=True, timeout=10)

    def exit_status(self, timeout=15):
        """The program's exit status once it has ended by itself."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.status_file):
                with open(self.status_file) as f:
                    return int(f.read().strip())
            time.sleep(0.1)
        return None

    def close(self):
        if self.driver is not None:
            try:
                RemoteConnection.set_timeout(5)
                self.driver.quit()
            except Exception:
                pass
            self.driver = None
        stop_pid(self.program_pid())
        stop_pid(self.driver_process.pid)
        try:
            self.driver_process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)


def request_close(window):
    """Asks the window to close as its close control does: the WM_DELETE_WINDOW
    message of the X window protocols."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 24)]  # the size of an XEvent

    display = x11.XOpenDisplay(None)
    if not display:
        raise AssertionError("cannot open the display")
    try:
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = int(window)
        event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event)):
            raise AssertionError("XSendEvent failed")
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


OKLCH = re.compile(r"oklch\(\s*([\d.]+)(%?)\s+([\d.]+)\s+([\d.]+)")


def oklch(text):
    """(lightness 0..1, chroma, hue) from a CSS oklch() text, or None."""
    m = OKLCH.search(text or "")
    if not m:
        return None
    lightness = float(m.group(1)) / (100 if m.group(2) else 1)
    return (round(lightness, 4), round(float(m.group(3)), 4), round(float(m.group(4)), 3))


class E2ETestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DISPLAY"):
            raise unittest.SkipTest("no DISPLAY: run under xvfb-run -a")
        if not BIN or not os.access(BIN, os.X_OK):
            raise RuntimeError("TALLYFER_BIN must name the built program")

    def start(self, args=(), env=None):
        session = Session(args, env)
        self.addCleanup(session.close)
        return session

    def assertColour(self, actual, expected):
        self.assertEqual(oklch(actual), oklch(expected), f"{actual!r} is not {expected!r}")

    def waitColour(self, session, element_id, prop, expected, timeout=3):
        """For colours that change with a transition (buttons becoming enabled)."""
        deadline = time.monotonic() + timeout
        while oklch(self.style(session, element_id, prop)) != oklch(expected):
            if time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertColour(self.style(session, element_id, prop), expected)

    def style(self, session, element_id, prop):
        return session.driver.execute_script(
            "return getComputedStyle(document.getElementById(arguments[0]))[arguments[1]]",
            element_id, prop)

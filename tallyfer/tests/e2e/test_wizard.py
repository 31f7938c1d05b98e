"""End-to-end tests of tallyfer: the real program, a real WebKit view, real input."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from selenium.webdriver.common.keys import Keys

from harness import BIN, SLOW_OPEN, E2ETestCase, request_close

# Light theme colours of the page.
LIGHT = {
    "background": "oklch(100% 0 0)",
    "darker": "oklch(93% 0 0)",
    "border": "oklch(86% 0 0)",
    "text": "oklch(22.389% .031 278.072)",
    "primary": "oklch(58% .158 241.966)",
    "primary-text": "oklch(100% 0 0)",
    "error": "oklch(70% .191 22.216)",
}
DARK = {
    "background": "oklch(30.857% .023 264.149)",
    "darker": "oklch(28.036% .019 264.182)",
    "border": "oklch(26.346% .018 262.177)",
    "text": "oklch(82.901% .031 222.959)",
    "primary": "oklch(86.133% .141 139.549)",
    "primary-text": "oklch(17.226% .028 139.549)",
    "error": "oklch(82.418% .099 33.756)",
}

COUNT_CALLS = """
const handler = window.webkit.messageHandlers.call;
const post = handler.postMessage.bind(handler);
// Held from the window, so that the script object carrying the counting postMessage is not
// collected and replaced by a fresh one before the page's next call.
window.__handler = handler;
window.__calls = [];
handler.postMessage = (message) => { window.__calls.push(message.id); return post(message); };
"""


def make_project(root, name="Demo App", files=None):
    """A project folder with known sizes and a known definition time."""
    folder = os.path.join(root, name)
    os.makedirs(os.path.join(folder, "sub", "deeper"))
    definition = os.path.join(folder, "Demo.Build.appDef")
    with open(definition, "wb") as f:
        f.write(b"x" * 100)
    for relative, size in (files or {"sub/a.bin": 1000, "sub/deeper/.hidden": 436}).items():
        with open(os.path.join(folder, relative), "wb") as f:
            f.write(b"y" * size)
    os.symlink("/etc/passwd", os.path.join(folder, "link"))
    # 2024-03-05 14:03:04.999 UTC
    os.utime(definition, ns=(1709647384_999_000_000, 1709647384_999_000_000))
    return folder


class ProjectGiven(E2ETestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tallyfer-project-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.folder = make_project(self.root)

    def test_walk_through_to_finish(self):
        s = self.start([self.folder + "/sub/.."])
        s.wait_for(lambda d: s.find("project-name").text == "Demo.Build")
        self.assertEqual(s.text("title"), "Project")
        self.assertEqual(s.text("subtitle"), "Check the project and where its support data will be sent")
        self.assertEqual(s.text("project-folder"), self.folder)
        self.assertEqual(s.text("project-size"), "1.5 KB")  # 100 + 1000 + 436 bytes
        self.assertEqual(s.text("project-modified"), "Mar 05, 2024, 02:03:04 PM")
        self.assertFalse(s.find("next").is_enabled())
        self.assertFalse(s.find("back").is_enabled())

        # Spaces only keep Next disabled, and so does a location that is not an
        # http(s) address or is plain http to another computer; the field says why.
        url = s.find("upload-url")
        url.click()
        url.send_keys("   ")
        time.sleep(0.2)
        self.assertFalse(s.find("next").is_enabled())
        url.send_keys("http://support.example/upload")
        s.wait_for(lambda d: d.execute_script("return !!document.getElementById('upload-url-message')"))
        self.assertTrue(s.text("upload-url-message").startswith("Plain http is only allowed"))
        self.assertFalse(s.find("next").is_enabled())
        url.send_keys(Keys.CONTROL, "a")
        url.send_keys("   https://support.example/upload  ")
        s.wait_for(lambda d: s.find("next").is_enabled())
        s.find("next").click()

        s.wait_for(lambda d: s.text("title") == "Upload")
        self.assertEqual(s.text("upload-summary"),
                         "Ready to upload Demo.Build to https://support.example/upload.")
        # The location is used without the spaces typed around it (rendered text
        # would collapse them, so the text itself is compared).
        self.assertEqual(s.driver.execute_script(
            "return document.querySelector('#upload-summary span').textContent"),
            "https://support.example/upload")
        self.assertEqual(s.driver.execute_script(
            "return document.querySelector('#upload-summary strong').textContent"), "Demo.Build")
        self.assertNotIn("not implemented", s.text("content"))
        self.assertTrue(all(s.find(b).is_enabled() for b in ("back", "next", "cancel")))

        s.driver.execute_script(COUNT_CALLS)
        s.find("back").click()
        s.wait_for(lambda d: s.text("title") == "Project")
        self.assertEqual(s.text("project-name"), "Demo.Build")
        time.sleep(0.3)
        self.assertEqual(s.driver.execute_script("return window.__calls"), [])
        # The counter does see a call posted the way the page posts its calls.
        s.driver.execute_async_script(
            """const done = arguments[arguments.length - 1];
            window.webkit.messageHandlers.call.postMessage({id: 3122255101, args: '[]'})
              .then(done, done);""")
        self.assertEqual(s.driver.execute_script("return window.__calls"), [3122255101])

        # Cancel on the upload step, with nothing being sent, ends the program.
        s.find("next").click()
        s.wait_for(lambda d: s.text("title") == "Upload")
        s.click_to_close("cancel")
        self.assertEqual(s.exit_status(), 0)

    def test_only_the_first_of_two_arguments_counts(self):
        second = os.path.join(self.root, "Second")
        os.makedirs(second)
        open(os.path.join(second, "Second.appDef"), "w").close()
        for args, name in (([self.folder + "/sub/..", second], "Demo.Build"),
                           ([second, self.folder], "Second")):
            with self.subTest(args=args):
                s = self.start(args)
                s.wait_for(lambda d: s.text("project-name") == name)
                self.assertEqual(s.driver.execute_async_script(
                    """const done = arguments[arguments.length - 1];
                    window.webkit.messageHandlers.call.postMessage({id: 3122255101, args: '[]'})
                      .then(done, (e) => done('failed: ' + e.message));"""), args[0])
                s.close()

    def test_light_theme_colours(self):
        s = self.start([self.folder])
        s.wait_for(lambda d: s.find("project-name").text == "Demo.Build")
        self.assertColour(s.driver.execute_script(
            "return getComputedStyle(document.body).backgroundColor"), LIGHT["background"])
        self.assertColour(self.style(s, "header", "backgroundColor"), LIGHT["darker"])
        self.assertColour(self.style(s, "header", "borderBottomColor"), LIGHT["border"])
        self.assertColour(self.style(s, "project-box", "backgroundColor"), LIGHT["darker"])
        self.assertColour(self.style(s, "project-box", "borderTopColor"), LIGHT["border"])
        self.assertColour(self.style(s, "title", "color"), LIGHT["text"])
        s.find("upload-url").send_keys("https://x.example/u")
        s.wait_for(lambda d: s.find("next").is_enabled())
        self.waitColour(s, "next", "backgroundColor", LIGHT["primary"])
        self.assertColour(self.style(s, "next", "color"), LIGHT["primary-text"])
        self.assertEqual(self.style(s, "title", "fontWeight"), "600")


class NoFolderGiven(E2ETestCase):
    def test_message_and_cancel_ends_the_program(self):
        s = self.start([])
        s.wait_for(lambda d: s.text("project-message") == "No project folder was given.")
        self.assertEqual(s.text("choose-folder"), "Choose Folder…")
        self.assertFalse(s.find("back").is_enabled())
        self.assertFalse(s.find("next").is_enabled())
        self.assertTrue(s.find("cancel").is_enabled())
        self.assertEqual(s.find("upload-url").get_attribute("type"), "url")
        self.assertEqual(s.find("upload-url").get_attribute("autocomplete"), "off")
        s.click_to_close("cancel")
        self.assertEqual(s.exit_status(), 0)

    def _dialog_window(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^Choose the project folder$"],
                capture_output=True, text=True, timeout=5)
            ids = found.stdout.split()
            if ids:
                return ids[-1]
            time.sleep(0.2)
        self.fail("the folder dialog did not appear")

    def _xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, timeout=10)

    def test_folder_dialog_answered_by_typing(self):
        root = tempfile.mkdtemp(prefix="tallyfer-project-")
        self.addCleanup(shutil.rmtree, root, True)
        folder = make_project(root, "Chosen [1] *")
        s = self.start([])
        s.wait_for(lambda d: s.text("project-message") == "No project folder was given.")

        # Cancelled dialog: nothing changes.
        s.find("choose-folder").click()
        window = self._dialog_window()
        self._xdotool("windowfocus", "--sync", window)
        self._xdotool("key", "--window", window, "Escape")
        s.wait_for(lambda d: not d.execute_script(
            "return document.getElementById('project-message') === null"))
        time.sleep(0.5)
        self.assertEqual(s.text("project-message"), "No project folder was given.")

        # The path typed into the dialog's location field.
        s.find("choose-folder").click()
        window = self._dialog_window()
        self._xdotool("windowfocus", "--sync", window)
        self._xdotool("key", "--window", window, "ctrl+l")
        time.sleep(0.3)
        self._xdotool("type", "--window", window, "--delay", "20", folder)
        time.sleep(0.3)
        self._xdotool("key", "--window", window, "Return")
        s.wait_for(lambda d: d.execute_script(
            "const e = document.getElementById('project-name'); return e && e.textContent"),
            message="the chosen project was not shown")
        self.assertEqual(s.text("project-name"), "Demo.Build")
        self.assertEqual(s.text("project-folder"), folder)
        # Once a project is shown there is no way to choose another folder.
        self.assertEqual(s.driver.execute_script(
            "return document.getElementById('choose-folder')"), None)


class WindowAndMenu(E2ETestCase):
    def test_window_settings_and_quit_shortcut(self):
        s = self.start([])
        s.wait_for(lambda d: s.text("project-message") == "No project folder was given.")
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Upload Support Data$"],
                               capture_output=True, text=True, timeout=10)
        windows = found.stdout.split()
        self.assertEqual(len(windows), 1, found.stdout)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", windows[0]],
                                  capture_output=True, text=True, timeout=10).stdout
        size = dict(line.split("=", 1) for line in geometry.split())
        self.assertEqual((size["WIDTH"], size["HEIGHT"]), ("720", "480"))
        self.assertEqual(s.driver.title, "Tallyfer")
        self.assertEqual(s.driver.current_url, "app://bundle/")
        # Ctrl+Q is the application menu's Quit.
        subprocess.run(["xdotool", "windowfocus", "--sync", windows[0]], check=True, timeout=10)
        # The window may be gone before xdotool has finished with it.
        subprocess.run(["xdotool", "key", "--window", windows[0], "ctrl+q"], timeout=10)
        self.assertEqual(s.exit_status(), 0)


class NoProjectInFolder(E2ETestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tallyfer-empty-")
        self.addCleanup(shutil.rmtree, self.root, True)
        with open(os.path.join(self.root, "Project.APPDEF"), "w") as f:
            f.write("not a match")

    def test_error_text_in_error_colour(self):
        s = self.start([self.root + "/."])
        expected = "no .appDef file found in " + self.root
        s.wait_for(lambda d: s.text("project-message") == expected)
        self.assertColour(self.style(s, "project-message", "color"), LIGHT["error"])
        self.assertEqual(s.text("choose-folder"), "Choose Folder…")
        self.assertFalse(s.find("next").is_enabled())

    def _fetch(self, s, path):
        return s.driver.execute_async_script(
            """const done = arguments[arguments.length - 1];
            fetch(arguments[0]).then(async (r) => done([r.status, await r.text(), r.headers.get('content-type')]),
                                     (e) => done([0, String(e), null]));""", path)

    def test_file_server(self):
        s = self.start([self.root])
        status, body, kind = self._fetch(s, "/")
        self.assertEqual((status, kind), (200, "text/html; charset=utf-8"))
        self.assertIn('<div id="app"></div>', body)
        status, _, kind = self._fetch(s, "/tallyfer.png")
        self.assertEqual((status, kind), (200, "image/png"))
        script = s.driver.execute_script("return document.querySelector('script[type=module]').src")
        status, _, kind = self._fetch(s, script)
        self.assertEqual((status, kind), (200, "text/javascript; charset=utf-8"))
        for missing in ("/missing.js", "/assets/", "/assets/nothing.css"):
            self.assertEqual(self._fetch(s, missing)[0], 404, missing)
        # Ways out of the bundle: resolved inside it, or refused.
        for escape in ("/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
                       "/assets/..%2f..%2f..%2fetc%2fpasswd", "/..%5c..%5cetc%5cpasswd",
                       "/index.html%00.png"):
            status, body, _ = self._fetch(s, escape)
            self.assertNotIn("root:", body, escape)
            self.assertEqual(status, 404, escape)
        # The view stays on the bundle's origin.
        s.driver.execute_script("location.href = 'file:///etc/passwd'")
        time.sleep(0.5)
        self.assertTrue(s.driver.current_url.startswith("app://bundle/"), s.driver.current_url)

    def test_call_bridge(self):
        s = self.start([self.root])
        results = s.driver.execute_async_script(
            """const done = arguments[arguments.length - 1];
            const h = window.webkit.messageHandlers.call;
            const settle = (p) => p.then((v) => ['ok', v], (e) => ['error', e && e.message !== undefined ? e.message : String(e)]);
            Promise.all([
              settle(h.postMessage({id: 3122255101, args: '[]'})),
              settle(h.postMessage({id: 3735318081, args: JSON.stringify([arguments[0]])})),
              settle(h.postMessage({id: 1, args: '[]'})),
              settle(h.postMessage({id: 3735318081, args: '[oops'})),
              settle(h.postMessage({id: 3735318081, args: '[1]'})),
              settle(h.postMessage({id: 'x'})),
              ...[0, 1, 2, 3, 4, 5].map(() => settle(h.postMessage({id: 3735318081, args: JSON.stringify([arguments[1]])}))),
            ]).then(done);""", self.root, os.path.dirname(BIN))
        self.assertEqual(results[0], ["ok", self.root])
        self.assertEqual(results[1], ["error", "no .appDef file found in " + self.root])
        self.assertEqual(results[2][0], "error")
        self.assertIn("unknown method identifier 1", results[2][1])
        self.assertEqual(results[3][0], "error")
        self.assertIn("invalid arguments for main.ProjectService.GetProjectInfo: not JSON", results[3][1])
        self.assertEqual(results[4], ["error", "invalid arguments for main.ProjectService.GetProjectInfo: "
                                               "argument 1 must be text"])
        self.assertEqual(results[5][0], "error")
        for concurrent in results[6:]:
            self.assertEqual(concurrent[0], "error")
            self.assertTrue(concurrent[1].startswith("no .appDef file found in "), concurrent)


class DarkTheme(E2ETestCase):
    def test_dark_colours_when_desktop_prefers_dark(self):
        root = tempfile.mkdtemp(prefix="tallyfer-project-")
        self.addCleanup(shutil.rmtree, root, True)
        s = self.start([make_project(root)], env={"GTK_THEME": "Adwaita:dark"})
        s.wait_for(lambda d: s.text("project-name") == "Demo.Build")
        self.assertTrue(s.driver.execute_script(
            "return matchMedia('(prefers-color-scheme: dark)').matches"))
        self.assertColour(s.driver.execute_script(
            "return getComputedStyle(document.body).backgroundColor"), DARK["background"])
        self.assertColour(self.style(s, "header", "backgroundColor"), DARK["darker"])
        self.assertColour(self.style(s, "header", "borderBottomColor"), DARK["border"])
        self.assertColour(self.style(s, "project-box", "backgroundColor"), DARK["darker"])
        self.assertColour(self.style(s, "title", "color"), DARK["text"])
        s.find("upload-url").send_keys("https://x.example/u")
        s.wait_for(lambda d: s.find("next").is_enabled())
        self.waitColour(s, "next", "backgroundColor", DARK["primary"])
        self.assertColour(self.style(s, "next", "color"), DARK["primary-text"])
        # The error colour, through the page's own style sheet.
        s.driver.execute_script(
            "const probe = document.createElement('span'); probe.id = 'probe';"
            "probe.className = 'text-error'; document.body.append(probe);")
        self.assertColour(self.style(s, "probe", "color"), DARK["error"])


class ClosingWhileCounting(E2ETestCase):
    """Every way out ends the program at once, even while the project's size is still
    being counted (here each of 120 folders takes a second to open)."""

    def setUp(self):
        if not SLOW_OPEN or not os.path.exists(SLOW_OPEN):
            raise RuntimeError("TALLYFER_SLOW_OPEN must name the built preload library")
        self.root = tempfile.mkdtemp(prefix="tallyfer-slow-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.folder = make_project(self.root)
        for i in range(120):
            os.makedirs(os.path.join(self.folder, f"slow-{i:03}"))

    def test_closing_during_the_count(self):
        ways = {
            "Cancel, clicked with the pointer": lambda s, window: s.click_with_pointer("cancel"),
            "Ctrl+Q": lambda s, window: subprocess.run(
                ["xdotool", "key", "--window", window, "ctrl+q"], timeout=10),
            "the window's close control": lambda s, window: request_close(window),
        }
        for way, close in ways.items():
            with self.subTest(way):
                s = self.start([self.folder], env={"LD_PRELOAD": SLOW_OPEN})
                window = s.app_window()
                subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=10)
                s.wait_for(lambda d: d.execute_script(
                    "return !!document.getElementById('project-loading')"))
                time.sleep(1.5)
                # Still counting: the preload works and the count is far from done.
                self.assertTrue(s.driver.execute_script(
                    "return !!document.getElementById('project-loading')"))
                close(s, window)
                # The count alone would take another half minute.
                self.assertEqual(s.exit_status(timeout=10), 0, way)
                s.close()


class StartupFailure(unittest.TestCase):
    def test_no_display_logs_and_exits_1(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([BIN, "/tmp"], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1, done.stderr)
        lines = done.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertRegex(lines[0], r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} cannot open display")


if __name__ == "__main__":
    unittest.main()

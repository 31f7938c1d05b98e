"""End-to-end tests of tallyfer's upload: the real program sends to a HTTPS server on
loopback (the tests' own, tests/upload/server.py), driven with real pointer clicks."""

import os
import shutil
import subprocess
import tempfile
import time

from selenium.webdriver.common.keys import Keys

from harness import E2ETestCase, request_close, stop_pid
from test_wizard import LIGHT, make_project

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "upload")


class UploadServer:
    """The loopback HTTPS server, stopped by its id."""

    def __init__(self):
        self.store = tempfile.mkdtemp(prefix="tallyfer-e2e-store-")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(FIXTURES, "server.py"), self.store],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        https, _, self.cert = self.process.stdout.readline().split()
        self.origin = f"https://127.0.0.1:{https}"

    def requests(self, path):
        try:
            with open(os.path.join(self.store, "requests.log")) as log:
                return [line for line in log if f'"path": "{path}"' in line]
        except FileNotFoundError:
            return []

    def close(self):
        self.process.stdin.close()
        stop_pid(self.process.pid)
        self.process.wait(timeout=10)
        shutil.rmtree(self.store, ignore_errors=True)


def make_big_project(root):
    """A project whose archive takes a while at the slow server's pace (4 MB of
    data that does not compress)."""
    folder = make_project(root)
    with open(os.path.join(folder, "sub", "photo.jpg"), "wb") as f:
        f.write(os.urandom(4 << 20))
    return folder


class UploadCase(E2ETestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tallyfer-project-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.server = UploadServer()
        self.addCleanup(self.server.close)

    def start_at_upload_step(self, folder, path):
        s = self.start([folder], env={"TALLYFER_CA_FILE": self.server.cert})
        s.wait_for(lambda d: s.text("project-name") == "Demo.Build")
        self.type_location(s, self.server.origin + path)
        s.click_with_pointer("next")
        s.wait_for(lambda d: s.text("title") == "Upload")
        return s

    def type_location(self, s, location):
        url = s.find("upload-url")
        url.click()
        url.send_keys(Keys.CONTROL, "a")
        url.send_keys(location)
        s.wait_for(lambda d: s.find("next").is_enabled())

    def wait_until_sending(self, s):
        s.wait_for(lambda d: d.execute_script(
            "const e = document.getElementById('upload-status');"
            "return !!e && / sent$/.test(e.textContent)"), timeout=30)


class UploadSucceeds(UploadCase):
    def test_sent_archive_unpacks_to_the_project(self):
        folder = make_project(self.root)
        s = self.start_at_upload_step(folder, "/store/e2e.tar.zst")
        s.click_with_pointer("next")
        s.wait_for(lambda d: s.text("title") == "Upload Complete", timeout=30)
        self.assertEqual(s.text("complete-summary"),
                         "The support data for Demo.Build has been uploaded.")
        checked = subprocess.run(
            ["/usr/bin/python3", os.path.join(FIXTURES, "check_archive.py"),
             os.path.join(self.server.store, "e2e.tar.zst"), folder],
            capture_output=True, text=True, timeout=60)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn('"project": "Demo.Build"', checked.stdout)
        self.assertEqual(s.text("next"), "Finish")
        self.assertFalse(s.find("back").is_enabled())
        self.assertFalse(s.find("cancel").is_enabled())
        s.click_to_close("next")
        self.assertEqual(s.exit_status(), 0)


class UploadFails(UploadCase):
    def test_failure_shows_what_happened_and_retry_asks_again(self):
        folder = make_project(self.root)
        s = self.start_at_upload_step(folder, "/status/500")
        s.click_with_pointer("next")
        s.wait_for(lambda d: d.execute_script("return !!document.getElementById('upload-error-text')"),
                   timeout=30)
        expected = "The server answered 500 Internal Server Error: The support store is unavailable"
        self.assertEqual(s.text("upload-error-text"), expected)
        self.assertColour(self.style(s, "upload-error-text", "color"), LIGHT["error"])
        self.assertEqual(s.text("title"), "Upload")
        self.assertEqual(s.text("upload-retry"), "Retry")
        self.assertEqual(len(self.server.requests("/status/500")), 1)

        s.click_with_pointer("upload-retry")
        s.wait_for(lambda d: len(self.server.requests("/status/500")) == 2, timeout=30)
        s.wait_for(lambda d: d.execute_script("return !!document.getElementById('upload-error-text')"))
        self.assertEqual(s.text("upload-error-text"), expected)
        self.assertEqual(s.text("title"), "Upload")

        # Back to the location, and this time the server takes it.
        s.click_with_pointer("back")
        s.wait_for(lambda d: s.text("title") == "Project")
        self.type_location(s, self.server.origin + "/store/second")
        s.click_with_pointer("next")
        s.wait_for(lambda d: s.text("title") == "Upload")
        s.click_with_pointer("next")
        s.wait_for(lambda d: s.text("title") == "Upload Complete", timeout=30)

    def test_cancel_stops_the_transfer_and_stays(self):
        folder = make_big_project(self.root)
        s = self.start_at_upload_step(folder, "/slow")
        s.click_with_pointer("next")
        self.wait_until_sending(s)
        self.assertTrue(s.driver.execute_script(
            "return /\\/s$/.test(document.getElementById('upload-rate').textContent)"))
        s.click_with_pointer("cancel")
        s.wait_for(lambda d: d.execute_script("return !!document.getElementById('upload-cancelled')"),
                   timeout=5)
        self.assertEqual(s.text("upload-cancelled"), "The upload was cancelled.")
        self.assertEqual(s.text("title"), "Upload")
        self.assertIsNone(s.exit_status(timeout=0.5))
        self.assertTrue(s.find("next").is_enabled())
        # The server saw the connection go before the archive was through.
        s.wait_for(lambda d: '"status": "short"' in "".join(self.server.requests("/slow")))


class ClosingWhileUploading(UploadCase):
    def test_closing_the_window_ends_the_program_within_two_seconds(self):
        folder = make_big_project(self.root)
        s = self.start_at_upload_step(folder, "/slow")
        s.click_with_pointer("next")
        self.wait_until_sending(s)
        window = s.app_window()
        closed = time.monotonic()
        request_close(window)
        status = s.exit_status(timeout=10)
        self.assertEqual(status, 0)
        self.assertLess(time.monotonic() - closed, 2.0)

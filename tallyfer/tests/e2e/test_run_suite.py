"""How a suite's result becomes the exit status CTest reads."""

import io
import unittest

import run_suite


def sample_suites():
    """Suites of each kind, made here so that test discovery does not run them."""

    class Passes(unittest.TestCase):
        def test_it(self):
            pass


    class Fails(unittest.TestCase):
        def test_it(self):
            self.fail("wrong")


    class Breaks(unittest.TestCase):
        def test_it(self):
            raise RuntimeError("broken")


    class Skips(unittest.TestCase):
        def test_it(self):
            self.skipTest("no display")


    class SkipsWholeClass(unittest.TestCase):
        @classmethod
        def setUpClass(cls):
            raise unittest.SkipTest("no display")

        def test_one(self):
            pass

        def test_two(self):
            pass

    return Passes, Fails, Breaks, Skips, SkipsWholeClass


class Outcome(unittest.TestCase):
    def test_exit_status_table(self):
        Passes, Fails, Breaks, Skips, SkipsWholeClass = sample_suites()
        cases = [
            ("passed", [Passes], 0),
            ("one passed, one skipped", [Passes, Skips], 0),
            ("all skipped", [Skips], run_suite.SKIPPED),
            ("class skipped in setUpClass", [SkipsWholeClass], run_suite.SKIPPED),
            ("nothing ran", [], run_suite.SKIPPED),
            ("failed", [Passes, Fails], 1),
            ("error", [Breaks], 1),
            ("failed beside a skip", [Skips, Fails], 1),
        ]
        loader = unittest.defaultTestLoader
        for what, classes, status in cases:
            with self.subTest(what):
                suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in classes)
                result = unittest.TextTestRunner(stream=io.StringIO()).run(suite)
                self.assertEqual(run_suite.outcome(result), status)


if __name__ == "__main__":
    unittest.main()

"""Runs one end-to-end suite for CTest: exit status 0 when it passed, 77 when every
case was skipped (CTest shows the test as skipped, never as passed), 1 otherwise.

    python3 run_suite.py test_wizard.ProjectGiven
"""

import sys
import unittest

SKIPPED = 77


def outcome(result):
    if not result.wasSuccessful():
        return 1
    if result.testsRun == 0 or len(result.skipped) == result.testsRun:
        return SKIPPED
    return 0


def main(names):
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return outcome(result)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

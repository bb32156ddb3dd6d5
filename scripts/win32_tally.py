"""Adds up the Windows tests of one CTest run (its JUnit file) into the counts of
scripts/test_win32.sh: a program with the label "tally" counts the checks of its tally
line ("<name>: N passed, M failed"), any other test counts one, a fixture only when it
fails. Prints each tally, what failed with the end of its output, and the total line
"win32: N passed, M failed" (the build counted in by --build-passed / --build-failed).

  win32_tally.py JUNIT TESTS_JSON [--build-passed|--build-failed]
"""
import json
import re
import sys
import xml.etree.ElementTree as ET

TALLY = re.compile(r"^[A-Za-z0-9_]+: ([0-9]+) passed, ([0-9]+) failed$")


def main(argv):
    junit, tests_json = argv[1], argv[2]
    passed, failed = (1, 0) if "--build-passed" in argv else (0, 1) if "--build-failed" in argv else (0, 0)
    labels = {}
    with open(tests_json, encoding="utf-8") as f:
        for test in json.load(f).get("tests", []):
            for prop in test.get("properties", []):
                if prop["name"] == "LABELS":
                    labels[test["name"]] = set(prop["value"])
    for case in ET.parse(junit).getroot().iter("testcase"):
        name, ok = case.get("name"), case.get("status") == "run"
        out = (case.findtext("system-out") or "").replace("\r", "")
        lines = out.split("\n")
        kinds = labels.get(name, set())
        if "tally" in kinds:
            tallies = [m for m in (TALLY.match(line) for line in lines) if m]
            if not tallies:
                failed += 1
                print("FAILED: %s ended without its tally" % name)
                print("\n".join(lines[-20:]))
                continue
            p, f = int(tallies[-1].group(1)), int(tallies[-1].group(2))
            passed += p
            failed += f
            if not ok or f:
                print("FAILED: %s" % name)
                print("\n".join(line for line in lines if line.startswith("FAIL"))[:4000])
                if f == 0:
                    failed += 1
            print("%s: %s" % (name, tallies[-1].group(0)))
            for line in lines:
                if line.startswith("probe"):
                    print("  " + line)
        elif ok:
            if "fixture" not in kinds:
                passed += 1
        else:
            failed += 1
            print("FAILED: %s (%s)" % (name, case.get("status")))
            print("\n".join(lines[-20:]))
    print("win32: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

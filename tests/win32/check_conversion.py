"""A conversion of the example workbooks through the DLL under Wine, and its output files
against those of the Linux build (where one exists), up to the time of the run.

  check_conversion.py KIND WORK SOURCE LINUX_BUILD WINE C_HOST DLL NAME...

KIND is project or promotion; NAME the CSV files the conversion must save, in order.
LINUX_BUILD (relative to SOURCE unless absolute) gives way to QUILLET_LINUX_BUILD when set.
Ends with the tally line "conversion_KIND: N passed, M failed".
"""
import os
import re
import subprocess
import sys


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def stamped(path):
    # The upload references carry the time of the run.
    with open(path, "rb") as f:
        return re.sub(rb"[0-9]{8}_[0-9]{6}", b"STAMP", f.read())


def main(argv):
    if len(argv) < 9:
        print(__doc__)
        return 2
    kind, work, source, linux, wine, c_host, dll = argv[1:8]
    names = argv[8:]
    linux = os.path.join(source, os.environ.get("QUILLET_LINUX_BUILD", linux))
    passed = failed = 0
    ref = os.path.join(source, "examples", "reference")
    references = [("dbmapsheet", "mapping.xlsx"), ("dbcustomer", "customers.xlsx"),
                  ("dbproduct", "products.xlsx"), ("dbproject", "projects.xlsx")]

    dest = os.path.join(work, kind + "_out") + "/"
    os.makedirs(dest, exist_ok=True)
    args = [wine, c_host, winpath(dll), "job", "opt:engine=embedded", "opt:function=%s2csv" % kind,
            "opt:filedir=" + winpath(os.path.join(source, "examples", kind) + "/"),
            "opt:file2match=*.xlsx"]
    args += ["opt:%s=%s" % (option, winpath(os.path.join(ref, name))) for option, name in references]
    args += ["opt:destDir=" + winpath(dest), "exec"]
    run = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    lines = run.stdout.decode("utf-8", "replace").replace("\r", "").split("\n")
    ok = any(line.startswith("M 1 0 ") for line in lines)
    for n, name in enumerate(names):
        # The saved CSV paths come back as values: position 0 first, then 2.
        saved = os.path.join(dest, name)
        ok = ok and ("V 1 %d filepath=%s%s" % (0 if n == 0 else 2, winpath(dest), name)) in lines
        ok = ok and os.path.exists(saved) and os.path.getsize(saved) > 0
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAILED: %s2csv through the DLL" % kind)
        print("\n".join(lines[-10:]))

    host = os.path.join(linux, "quillet")
    if os.access(host, os.X_OK) and os.path.exists(os.path.join(linux, "libquillet.so")):
        linux_dest = os.path.join(work, kind + "_linux") + "/"
        os.makedirs(linux_dest, exist_ok=True)
        subprocess.run([host, "function=%s2csv" % kind, "filedir=examples/%s/" % kind,
                        "file2match=*.xlsx"] +
                       ["%s=%s" % (option, os.path.join(ref, name)) for option, name in references] +
                       ["destDir=" + linux_dest], cwd=source, stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL, check=False)
        same = True
        for name in names:
            mine, theirs = os.path.join(dest, name), os.path.join(linux_dest, name)
            if not (os.path.exists(mine) and os.path.exists(theirs) and os.path.getsize(theirs) > 0
                    and stamped(mine) == stamped(theirs)):
                same = False
                print("differs from the Linux build:", name)
        if same:
            passed += 1
        else:
            failed += 1
            print("FAILED: %s2csv: Windows and Linux outputs differ" % kind)
    else:
        print("note: no Linux build in %s, the %s output was not compared" % (linux, kind))
    print("conversion_%s: %d passed, %d failed" % (kind, passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

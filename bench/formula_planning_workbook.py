"""The planning workbook of the formula benchmark, and LibreOffice's calculation of it.

  formula_planning_workbook.py make OUT.xlsx [ROWS]
      openpyxl writes an Inputs sheet of ROWS rows (default 20,000: region, date,
      quantity, price) and a Plan sheet of five formulas a row (ROUND, IF, VLOOKUP,
      TEXT over date arithmetic, SUMIF), without stored values
  formula_planning_workbook.py libreoffice IN.xlsx
      opens the workbook in LibreOffice headless through UNO, times a full calculation
      and a recalculation after one input changes, and prints
      "libreoffice full SECONDS" and "libreoffice change SECONDS"
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

REGIONS = ["North", "South", "East", "West", "Centre", "Coast", "Hills", "Lakes"]


def make(out, rows):
    import datetime
    import openpyxl
    rng = random.Random(20261225)
    wb = openpyxl.Workbook()
    inputs = wb.active
    inputs.title = "Inputs"
    inputs.append(["Region", "Date", "Quantity", "Price"])
    start = datetime.date(2024, 1, 1)
    for r in range(rows):
        inputs.append([rng.choice(REGIONS), start + datetime.timedelta(days=rng.randint(0, 700)),
                       rng.randint(1, 400), round(rng.uniform(0.5, 20), 2)])
    regions = wb.create_sheet("Regions")
    for i, name in enumerate(REGIONS, start=1):
        regions.append([name, "Manager %d" % i])
    plan = wb.create_sheet("Plan")
    plan.append(["Amount", "Band", "Manager", "Due", "Region total"])
    last = rows + 1
    for r in range(2, last + 1):
        plan.append([
            "=ROUND(Inputs!C%d*Inputs!D%d*1.2,2)" % (r, r),
            '=IF(A%d>500,"high","low")' % r,
            "=VLOOKUP(Inputs!A%d,Regions!$A$1:$B$8,2,FALSE)" % r,
            '=TEXT(Inputs!B%d+30,"yyyy-mm-dd")' % r,
            "=SUMIF(Inputs!$A$2:$A$%d,Inputs!A%d,Inputs!$C$2:$C$%d)" % (last, r, last),
        ])
    wb.save(out)


def libreoffice(path):
    import uno
    from com.sun.star.beans import PropertyValue
    profile = tempfile.mkdtemp(prefix="quillet-bench-lo-")
    pipe = "quillet_bench_%d" % os.getpid()
    office = subprocess.Popen(["soffice", "--headless", "--norestore", "--nologo",
                               "-env:UserInstallation=file://" + profile,
                               "--accept=pipe,name=%s;urp;" % pipe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        ctx = None
        for _ in range(120):
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                time.sleep(0.5)
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        hidden = PropertyValue()
        hidden.Name, hidden.Value = "Hidden", True
        url = uno.systemPathToFileUrl(os.path.abspath(path))
        t0 = time.perf_counter()
        doc = desktop.loadComponentFromURL(url, "_blank", 0, (hidden,))
        doc.calculateAll()
        full = time.perf_counter() - t0
        plan = doc.Sheets.getByName("Plan")
        inputs = doc.Sheets.getByName("Inputs")
        check = plan.getCellRangeByName("E2").getValue()
        t0 = time.perf_counter()
        inputs.getCellRangeByName("C2").setValue(inputs.getCellRangeByName("C2").getValue() + 1)
        doc.calculate()
        after = plan.getCellRangeByName("E2").getValue()
        change = time.perf_counter() - t0
        doc.close(True)
        print("libreoffice full %.4f" % full)
        print("libreoffice change %.4f" % change)
        print("libreoffice check %.2f %.2f" % (check, after))
    finally:
        office.terminate()
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            office.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 20000)
    elif sys.argv[1] == "libreoffice":
        libreoffice(sys.argv[2])
    else:
        sys.exit("unknown command " + sys.argv[1])

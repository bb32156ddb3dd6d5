#!/usr/bin/env bash
# The Wine side of the Windows tests (fixtures of the CTest tests in this folder):
#   wine_prefix.sh setup WORK      a private Wine prefix in WORK/prefix, the en-US and zh-CN
#                                  locales compiled into WORK/locales (nothing on the machine
#                                  changes), one Wine server for the whole run, and the
#                                  workbook the jobs read (WORK/数据/book.xlsx, by openpyxl),
#                                  and a symbolic link WORK/links/link.csv -> real/book.csv
#   wine_prefix.sh cleanup WORK    stops the server and removes WORK
#   wine_prefix.sh register DLL    registers DLL as the COM server of "Excel.Application"
#   wine_prefix.sh unregister      removes that registration again
# The tests' environment names the prefix (WINEPREFIX) and the locale (LANG, LOCPATH).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
server_id='{9D3F2C61-4B7A-4E0F-8C21-5A6B7C8D9E01}'

case "${1:-}" in
  setup)
    work=$2
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
    mkdir -p "$work/locales" "$work/数据"
    for l in en_US zh_CN; do
      localedef -i "$l" -f UTF-8 "$work/locales/$l.UTF-8" >/dev/null 2>&1 ||
        echo "note: locale $l could not be compiled (Debian package locales)"
    done
    # Programs started below must not hold the test's output open: all of it to files.
    LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 wineboot --init \
      >"$work/wineboot.log" 2>&1 </dev/null || true
    wineserver -p >/dev/null 2>&1 </dev/null || true
    /usr/bin/python3 "$here/check_saved.py" make-book "$work/数据/book.xlsx" || exit 1
    # A symbolic link for the save-through-a-link test (Wine's CreateSymbolicLinkW makes
    # none): links/link.csv -> real/book.csv.
    mkdir -p "$work/links/real"
    ln -s real/book.csv "$work/links/link.csv"
    echo "Wine prefix ready in $work"
    ;;
  cleanup)
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$2"
    ;;
  register)
    dll=$(printf 'Z:%s' "$2" | tr '/' '\\')
    wine reg add 'HKCR\Excel.Application\CLSID' /ve /d "$server_id" /f >/dev/null 2>&1 &&
      wine reg add "HKCR\\CLSID\\$server_id\\InprocServer32" /ve /d "$dll" /f >/dev/null 2>&1 &&
      wine reg add "HKCR\\CLSID\\$server_id\\InprocServer32" /v ThreadingModel /d Apartment /f \
        >/dev/null 2>&1 || { echo "registering the test server failed"; exit 1; }
    ;;
  unregister)
    wine reg delete 'HKCR\Excel.Application' /f >/dev/null 2>&1 ||
      { echo "removing the test server failed"; exit 1; }
    ;;
  *)
    echo "usage: $0 setup|cleanup WORK | register DLL | unregister" >&2
    exit 2
    ;;
esac

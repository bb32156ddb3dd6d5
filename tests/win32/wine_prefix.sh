#!/usr/bin/env bash
# The Wine side of the Windows tests (fixtures of the CTest tests in this folder):
#   wine_prefix.sh setup WORK      a private Wine prefix for each locale the tests run in
#                                  (WORK/prefix/en_US, WORK/prefix/zh_CN), each made in
#                                  its own locale with one Wine server for the whole run;
#                                  the en-US and zh-CN locales compiled into WORK/locales
#                                  (nothing on the machine changes); the workbook the jobs
#                                  read (WORK/数据/book.xlsx, by openpyxl); and for each
#                                  locale a symbolic link WORK/links/<locale>/link.csv ->
#                                  real/book.csv
#   wine_prefix.sh cleanup WORK    stops the servers and removes WORK
#   wine_prefix.sh register DLL    registers DLL as the COM server of "Excel.Application"
#   wine_prefix.sh unregister      removes that registration again
# The tests' environment names the prefix (WINEPREFIX) and the locale (LANG, LOCPATH).
#
# Why a prefix per locale: Wine keeps the user's locale settings (the short date format
# and the rest) in the prefix's registry. A program started in another locale than the
# last one rewrites them, the locale's name first and each setting after it, while other
# programs starting at that moment see the new name, take the settings as current and
# read the old ones: their dates come out in the other locale's format. A prefix only
# ever used in the locale it was made in is never rewritten.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
server_id='{9D3F2C61-4B7A-4E0F-8C21-5A6B7C8D9E01}'
locales="en_US zh_CN"

# Stops the Wine server of every prefix in WORK.
stop_servers() {
  for l in $locales; do
    [ -d "$1/prefix/$l" ] && WINEPREFIX="$1/prefix/$l" wineserver -k >/dev/null 2>&1
  done
  return 0
}

case "${1:-}" in
  setup)
    work=$2
    stop_servers "$work"
    rm -rf "$work"
    mkdir -p "$work/locales" "$work/prefix" "$work/数据"
    for l in $locales; do
      localedef -i "$l" -f UTF-8 "$work/locales/$l.UTF-8" >/dev/null 2>&1 ||
        echo "note: locale $l could not be compiled (Debian package locales)"
    done
    # Programs started below must not hold the test's output open: all of it to files.
    for l in $locales; do
      (
        export WINEPREFIX="$work/prefix/$l" LANG="$l.UTF-8" LC_ALL="$l.UTF-8"
        wineboot --init >"$work/wineboot-$l.log" 2>&1 </dev/null || true
        wineserver -p >/dev/null 2>&1 </dev/null || true
      ) &
    done
    wait
    /usr/bin/python3 "$here/check_saved.py" make-book "$work/数据/book.xlsx" || exit 1
    # Symbolic links for the save-through-a-link test (Wine's CreateSymbolicLinkW makes
    # none): links/<locale>/link.csv -> real/book.csv, one for each locale, whose tests
    # run side by side.
    for l in $locales; do
      mkdir -p "$work/links/$l/real"
      ln -s real/book.csv "$work/links/$l/link.csv"
    done
    echo "Wine prefixes ready in $work/prefix"
    ;;
  cleanup)
    stop_servers "$2"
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

# The .xls read job of bench/run_benchmarks.sh (sourced by it; uses its measure, have,
# python, data, work, host, module, peers and soffice_profile): every value of a
# 65,536 x 10 Excel 97-2003 workbook (the most rows the format holds) that LibreOffice
# wrote from the read benchmark's workbook, read by us, by xlrd and by LibreOffice.
xls_rows=65535  # and the header row
xls_book="$data/read_65536x10.xls"
ensure_xls_book() {
  [ -f "$xls_book" ] && return 0
  local source="$work/read_65536x10.xlsx"
  $python bench/make_read_workload.py "$source" $xls_rows 10 &&
    soffice -env:UserInstallation="$soffice_profile" --headless --convert-to xls \
      --outdir "$work" "$source" >/dev/null 2>&1 &&
    mv "$work/read_65536x10.xls" "$xls_book" || {
    echo "(the .xls workbook could not be made: needs LibreOffice)"
    return 1
  }
}

job_xls() {
  ensure_xls_book || return 1
  echo "== read every value of 65,536 x 10 ($(du -h "$xls_book" | cut -f1) .xls written by LibreOffice) to a counting host"
  measure "Quillet (exports, counting host)" "$host" "$module" function=read \
    filename="$xls_book" sheet=Data engine=embedded
  [ "$peers" = 1 ] || return 0
  measure "xlrd" $python bench/peers/xlrd_read.py "$xls_book"
  have soffice && measure "LibreOffice headless, convert to csv" soffice \
    -env:UserInstallation="$soffice_profile" --headless --convert-to csv --outdir "$work/lo" "$xls_book"
}

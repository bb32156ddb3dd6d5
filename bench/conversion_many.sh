#!/usr/bin/env bash
# Memory of the promotion conversion against the number of workbooks: the same run over
# 20 and over 500 workbooks of 2,000 rows (the conversion benchmark's inputs, linked
# under new names), each in a fresh process, RUNS times. The peak resident memory of 500
# must stay within 20% of that of 20: each workbook is closed when the run is done with it.
#
# Called by bench/run_benchmarks.sh (job "many") with host, module, data and runs set.
set -uo pipefail
: "${host:?count_host}" "${module:?the module}" "${data:?the data folder}"
runs="${runs:-3}"
conversion="$data/conversion"
python=/usr/bin/python3
if [ ! -f "$conversion/complete" ]; then
  rm -rf "$conversion" && mkdir -p "$conversion" &&
    $python "$(dirname "$0")/bench_conversion_data.py" "$conversion" || exit 1
fi
inputs=("$conversion"/in/*.xlsx)

# folder N: N inputs, hard links to the 20 generated ones in turn.
folder() {
  local n=$1 dir="$data/many/in$1" i
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir.tmp" || exit 1
    for ((i = 0; i < n; i++)); do
      ln "${inputs[i % ${#inputs[@]}]}" "$dir.tmp/plan$(printf '%04d' $i).xlsx" || exit 1
    done
    mv "$dir.tmp" "$dir"
  fi
  echo "$dir"
}

# peak N: the median peak (MiB) of RUNS conversions of N workbooks; prints the last line.
peak() {
  local n=$1 in out peaks=() line i
  in=$(folder "$n")
  out="$data/many/out$n"
  for ((i = 0; i < runs; i++)); do
    rm -rf "$out" && mkdir -p "$out"
    line=$("$host" "$module" function=promotion2csv filedir="$in/" file2match='*.xlsx' \
      dbmapsheet="$conversion/mapping.xlsx" dbproduct="$conversion/products.xlsx" \
      dbcustomer="$conversion/customers.xlsx" dbproject="$conversion/projects.xlsx" \
      destDir="$out/" engine=embedded) || { echo "conversion of $n workbooks failed: $line" >&2; exit 1; }
    [ "$(ls "$out"/*.csv | wc -l)" -eq "$n" ] || { echo "conversion of $n workbooks saved fewer CSV files" >&2; exit 1; }
    peaks+=("${line##*peak_mib=}")
    printf '  %4d workbooks: %s\n' "$n" "$line" >&2
  done
  printf '%s\n' "${peaks[@]}" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

small=$(peak 20) || exit 1
large=$(peak 500) || exit 1
ratio=$(awk -v a="$large" -v b="$small" 'BEGIN {printf "%.2f", a / b}')
printf '%-44s %8s MiB\n' "peak, 20 workbooks (median of $runs)" "$small"
printf '%-44s %8s MiB\n' "peak, 500 workbooks (median of $runs)" "$large"
printf '%-44s %8s\n' "500 against 20" "$ratio"
awk -v r="$ratio" 'BEGIN {exit !(r <= 1.20)}' || { echo "conversion_many: memory grows with the number of workbooks" >&2; exit 1; }

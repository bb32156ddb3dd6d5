/* Writes ROWS x COLS texts (a header row first) with libxlsxwriter in constant_memory
 * mode, the same kinds of text as the benchmark host passes to the module.
 * usage: xlsxwriter_write FILE ROWS COLS */
#include <stdio.h>
#include <stdlib.h>
#include <stdint.h>

#include <xlsxwriter.h>

static uint64_t state = 20;

static void cell_text(long row, int col, char* text, size_t size) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  unsigned value = (unsigned)(state >> 33);
  switch (col % 4) {
    case 0: snprintf(text, size, "item %ld-%u", row, value % 1000); break;
    case 1: snprintf(text, size, "%u", value % 1000000); break;
    case 2: snprintf(text, size, "%.2f", (value % 10000000) / 100.0); break;
    default: snprintf(text, size, "%04u-%02u-%02u", 2000 + value % 25, 1 + value % 12, 1 + value % 28);
  }
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  long rows = atol(argv[2]);
  int cols = atoi(argv[3]);
  lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = NULL};
  lxw_workbook* workbook = workbook_new_opt(argv[1], &options);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
  char text[64];
  for (int c = 0; c < cols; ++c) {
    snprintf(text, sizeof text, "col%d", c + 1);
    worksheet_write_string(sheet, 0, (lxw_col_t)c, text, NULL);
  }
  for (long r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      cell_text(r, c, text, sizeof text);
      worksheet_write_string(sheet, (lxw_row_t)(r + 1), (lxw_col_t)c, text, NULL);
    }
  return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}

/* Dumps a Windows code page as the running kernel32 defines it, for
   gen_codepage_tables.py. Built with mingw (i686) and run under Wine.

   Usage: dump_codepage.exe CODEPAGE
   Output lines (hex):
     S bb uuuu        single byte bb decodes to U+uuuu
     L bb             bb is a lead byte
     D llTT uuuu      lead ll + trail TT decodes to one unit U+uuuu
     D llTT uuuu,vvvv lead ll + trail TT decodes to two units (trail not consumed)
     W uuuu bytes d   U+uuuu encodes to bytes (hex), d = 1 when the default char was used
*/
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  UINT cp = argc > 1 ? (UINT)atoi(argv[1]) : 936;
  CPINFO info;
  if (!GetCPInfo(cp, &info)) return 1;
  BOOL lead[256] = {0};
  for (int i = 0; info.LeadByte[i] || info.LeadByte[i + 1]; i += 2)
    for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead[b] = TRUE;

  for (int b = 0; b < 256; ++b) {
    char in = (char)b;
    WCHAR out[4];
    int n = MultiByteToWideChar(cp, 0, &in, 1, out, 4);
    printf("S %02X %04X\n", b, n == 1 ? out[0] : 0xFFFF);
    if (lead[b]) printf("L %02X\n", b);
  }
  for (int l = 0; l < 256; ++l) {
    if (!lead[l]) continue;
    for (int t = 0; t < 256; ++t) {
      char in[2] = {(char)l, (char)t};
      WCHAR out[4];
      int n = MultiByteToWideChar(cp, 0, in, 2, out, 4);
      if (n == 1) printf("D %02X%02X %04X\n", l, t, out[0]);
      else if (n == 2) printf("D %02X%02X %04X,%04X\n", l, t, out[0], out[1]);
      else printf("D %02X%02X FFFF\n", l, t);
    }
  }
  for (int u = 1; u < 0x10000; ++u) {
    WCHAR in = (WCHAR)u;
    unsigned char out[8];
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(cp, 0, &in, 1, (char*)out, 8, NULL, &usedDefault);
    printf("W %04X ", u);
    for (int i = 0; i < n; ++i) printf("%02X", out[i]);
    printf(" %d\n", usedDefault ? 1 : 0);
  }
  return 0;
}

// A host that loads the module through its exports, hands it options (and optionally a
// generated table), runs one Execute and counts what comes back, as cheaply as a host
// can: no value is copied or printed. It prints one line:
//
//   seconds=S execute=E values=N chars=C code=R peak_mib=M
//
// S runs from loading the module to deleting the component, E is Execute alone.
//
//   count_host MODULE [--table ROWSxCOLS] name=value...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module_loader.h"

namespace {

using quillet::bench::NowSeconds;

class CountingNotifier final : public HostNotifier {
  QUILLET_IMPLEMENT_DTOR(CountingNotifier)

 public:
  void OnValue(int32_t, const QuilletChar*, const QuilletChar* value, int32_t) override {
    ++values;
    if (value)
      while (value[0]) ++chars, ++value;
  }
  void OnMessage(int32_t, int32_t code, const QuilletChar*) override { lastCode = code; }

  long long values = 0;
  long long chars = 0;
  int32_t lastCode = -1;
};

std::basic_string<QuilletChar> Wide(const std::string& ascii) {
  return std::basic_string<QuilletChar>(ascii.begin(), ascii.end());
}

// Appends the decimal digits of n, at least width of them.
void AppendNumber(std::basic_string<QuilletChar>& text, unsigned long n, int width = 1) {
  QuilletChar digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<QuilletChar>('0' + n % 10);
    n /= 10;
  } while (n != 0 || count < width);
  while (count > 0) text += digits[--count];
}

// The text of generated cell (row, col): a text, an integer, a decimal or a date, by
// column, from a fixed-seed generator so that every run writes the same table. Written
// by hand: the host's own work should cost next to nothing beside the module's.
void CellText(long row, int col, unsigned long long& state, std::basic_string<QuilletChar>& text) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  const unsigned long value = static_cast<unsigned long>(state >> 33);
  text.clear();
  switch (col % 4) {
    case 0:
      text += QUILLET_T("item ");
      AppendNumber(text, static_cast<unsigned long>(row));
      text += QUILLET_T('-');
      AppendNumber(text, value % 1000);
      break;
    case 1:
      AppendNumber(text, value % 1000000);
      break;
    case 2:
      AppendNumber(text, value % 10000000 / 100);
      text += QUILLET_T('.');
      AppendNumber(text, value % 100, 2);
      break;
    default:
      AppendNumber(text, 2000 + value % 25);
      text += QUILLET_T('-');
      AppendNumber(text, 1 + value % 12, 2);
      text += QUILLET_T('-');
      AppendNumber(text, 1 + value % 28, 2);
  }
}

void PassTable(IPluginComponent* component, long rows, int cols) {
  std::vector<std::basic_string<QuilletChar>> names;
  for (int c = 0; c < cols; ++c) names.push_back(Wide("col" + std::to_string(c + 1)));
  unsigned long long state = 20;
  std::basic_string<QuilletChar> text;
  for (long r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int32_t kind = c > 0 ? QuilletSameRow : (r == 0 ? QuilletNewTable : QuilletNextRow);
      CellText(r, c, state, text);
      component->SetParameter(names[c].c_str(), text.c_str(), kind);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: count_host MODULE [--table ROWSxCOLS] name=value...\n");
    return 64;
  }
  long rows = 0;
  int cols = 0;
  std::vector<std::pair<std::string, std::string>> options;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--table") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%ldx%d", &rows, &cols) != 2) return 64;
      continue;
    }
    const char* eq = std::strchr(argv[i], '=');
    if (!eq) return 64;
    options.emplace_back(std::string(argv[i], static_cast<size_t>(eq - argv[i])), std::string(eq + 1));
  }

  const double start = NowSeconds();
  quillet::bench::ModuleExports exports;
  std::string error;
  if (!quillet::bench::LoadModule(argv[1], exports, error)) {
    std::fprintf(stderr, "count_host: %s\n", error.c_str());
    return 70;
  }
  IPluginComponent* component = exports.create(&ComponentClassId);
  if (!component) return 70;
  CountingNotifier notifier;
  component->SetHostNotifier(&notifier);
  if (rows > 0) PassTable(component, rows, cols);
  for (const auto& option : options)
    component->SetParameter(Wide(option.first).c_str(), Wide(option.second).c_str(), QuilletOption);
  const double executeStart = NowSeconds();
  component->Execute();
  const double execute = NowSeconds() - executeStart;
  exports.destroy(component);
  const double seconds = NowSeconds() - start;
  std::printf("seconds=%.3f execute=%.3f values=%lld chars=%lld code=%d peak_mib=%.1f\n", seconds,
              execute, notifier.values, notifier.chars, notifier.lastCode, quillet::bench::PeakMiB());
  return notifier.lastCode == 0 ? 0 : 1;
}

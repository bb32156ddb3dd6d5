// quillet: the command-line host. It loads the module as a real host does, creates one
// component, hands it the options and table given on the command line, runs Execute,
// prints every notification as it arrives and exits with the closing result code.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/csv_parameters.h"
#include "host/event_output.h"
#include "host/utf8.h"
#include "quillet/plugin.h"

namespace {

using quillet::host::CellParameter;

// Exit codes of the host itself, apart from the component's result codes.
constexpr int kExitUsage = 64;
constexpr int kExitBadTable = 65;
constexpr int kExitModule = 70;

const char kHelp[] =
    "usage: quillet [--module PATH] [--table FILE.csv] [--json] name=value...\n"
    "\n"
    "Loads the Quillet module (libquillet.so beside this program unless --module names\n"
    "another), passes every name=value argument as an option, passes the cells of a UTF-8\n"
    "CSV file (header row = column names) as the table, runs the job and prints each\n"
    "value and message the component sends. The exit status is the result code of the\n"
    "job's closing message (0 success); 64 bad arguments, 65 unreadable table file,\n"
    "70 the module cannot be loaded or gives no component.\n"
    "\n"
    "options of the host:\n"
    "  --module PATH    the module to load\n"
    "  --table FILE     cells for the table, from a UTF-8 CSV file\n"
    "  --json           one JSON object per event instead of readable lines\n"
    "  --help           this text\n"
    "\n"
    "examples:\n"
    "  quillet function=read filename=/data/plan.xlsx sheet=Sheet1 engine=embedded\n"
    "  quillet function=read filename=/data/plan.xlsx TL=A1 BR=C10 --json\n"
    "  quillet function=write filename=/tmp/out.xlsx autosave=1 engine=embedded \\\n"
    "          --table rows.csv\n"
    "  quillet function=GetValue filename=/data/map.xlsx mapkey=P-100 mapkeycol=A \\\n"
    "          mapvalcol=B,C engine=embedded\n";

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::u16string HostText(const QuilletChar* text) {
  if (!text) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

class ConsoleNotifier final : public HostNotifier {
  QUILLET_IMPLEMENT_DTOR(ConsoleNotifier)

 public:
  explicit ConsoleNotifier(bool json) : json_(json) {}

  void OnValue(int32_t channel, const QuilletChar* name, const QuilletChar* value,
               int32_t position) override {
    PrintLine(quillet::host::ValueLine(HostText(name), HostText(value), channel, position, json_));
  }
  void OnMessage(int32_t level, int32_t code, const QuilletChar* text) override {
    lastCode_ = code;
    PrintLine(quillet::host::MessageLine(level, code, HostText(text), json_));
  }

  int32_t lastCode() const { return lastCode_; }

 private:
  bool json_;
  int32_t lastCode_ = 0;
};

std::string DefaultModulePath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libquillet.so";
  std::string path(self, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
         "libquillet.so";
}

struct Arguments {
  std::string modulePath;
  std::string tablePath;
  bool json = false;
  bool help = false;
  std::vector<std::pair<std::string, std::string>> options;
};

bool ParseArguments(int argc, char** argv, Arguments& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg == "--json") {
      out.json = true;
    } else if (arg == "--module" || arg == "--table") {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      (arg == "--module" ? out.modulePath : out.tablePath) = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      error = "unknown option " + arg;
      return false;
    } else {
      const size_t eq = arg.find('=');
      if (eq == std::string::npos || eq == 0) {
        error = "expected name=value, got '" + arg + "'";
        return false;
      }
      out.options.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    }
  }
  return true;
}

bool ReadTable(const std::string& path, std::vector<CellParameter>& cells, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return quillet::host::TableParameters(quillet::host::ParseCsv(bytes.str()), cells, error);
}

using CreateFn = IPluginComponent* (*)(const QuilletClassId*);
using DeleteFn = void (*)(IPluginComponent*);
using CanUnloadFn = int32_t (*)();

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, args, error)) {
    std::fprintf(stderr, "quillet: %s\n%s", error.c_str(), kHelp);
    return kExitUsage;
  }
  if (args.help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  std::vector<CellParameter> cells;
  if (!args.tablePath.empty() && !ReadTable(args.tablePath, cells, error)) {
    std::fprintf(stderr, "quillet: %s\n", error.c_str());
    return kExitBadTable;
  }

  const std::string modulePath = args.modulePath.empty() ? DefaultModulePath() : args.modulePath;
  void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "quillet: cannot load %s: %s\n", modulePath.c_str(), dlerror());
    return kExitModule;
  }
  auto create = reinterpret_cast<CreateFn>(dlsym(module, "CreateClassInstance"));
  auto destroy = reinterpret_cast<DeleteFn>(dlsym(module, "DeleteClassInstance"));
  auto canUnload = reinterpret_cast<CanUnloadFn>(dlsym(module, "CanUnload"));
  if (!create || !destroy || !canUnload) {
    std::fprintf(stderr, "quillet: %s lacks the module's exports\n", modulePath.c_str());
    dlclose(module);
    return kExitModule;
  }
  IPluginComponent* component = create(&ComponentClassId);
  if (!component) {
    std::fprintf(stderr, "quillet: the module gave no component\n");
    dlclose(module);
    return kExitModule;
  }

  ConsoleNotifier notifier(args.json);
  component->SetHostNotifier(&notifier);
  for (const auto& option : args.options) {
    const std::u16string name = quillet::host::Utf8ToUtf16(option.first);
    const std::u16string value = quillet::host::Utf8ToUtf16(option.second);
    component->SetParameter(reinterpret_cast<const QuilletChar*>(name.c_str()),
                            reinterpret_cast<const QuilletChar*>(value.c_str()), QuilletOption);
  }
  for (const CellParameter& cell : cells) {
    component->SetParameter(reinterpret_cast<const QuilletChar*>(cell.name.c_str()),
                            reinterpret_cast<const QuilletChar*>(cell.value.c_str()), cell.kind);
  }
  component->Execute();
  const int code = notifier.lastCode();
  destroy(component);
  if (canUnload() == 1) dlclose(module);
  return code;
}

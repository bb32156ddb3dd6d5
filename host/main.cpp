// quillet: the command-line host. It loads the module as a real host does, creates one
// component, hands it the options and table given on the command line, runs Execute,
// prints every notification as it arrives and exits with the closing result code.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "automation/ascii_case.h"
#include "automation/utf8.h"
#include "host/console_notifier.h"
#include "host/csv_parameters.h"
#include "host/function_catalog.h"
#include "host/job_check.h"
#include "host/table_file.h"
#include "host/usage.h"
#include "quillet/plugin.h"
#include "table/text_conversion.h"

// Under LeakSanitizer the module stays mapped until the process ends. The crypto library
// it loads keeps its one-time global state reachable only from its own data; unloading
// unmaps that data, and the leak check at exit would then report the state as leaked
// from an unknown module. Keeping the mapping lets the check see the state as reachable
// (and name the module of any real leak).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLET_KEEP_MODULE_LOADED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define QUILLET_KEEP_MODULE_LOADED 1
#endif
#ifdef QUILLET_KEEP_MODULE_LOADED
constexpr int kModuleLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
#else
constexpr int kModuleLoadFlags = RTLD_NOW | RTLD_LOCAL;
#endif

namespace {

using namespace quillet::host;

struct Arguments {
  std::string modulePath;
  std::string tablePath;
  TableEncoding tableEncoding;
  bool json = false;
  bool help = false;
  bool version = false;
  bool helpFunction = false;  // `quillet help FUNCTION`
  std::string helpTopic;
  NamedValues options;
};

bool ParseArguments(int argc, char** argv, Arguments& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg == "--version") {
      out.version = true;
    } else if (arg == "--json") {
      out.json = true;
    } else if (arg == "--module" || arg == "--table" || arg == "--table-encoding") {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      const std::string value = argv[++i];
      if (arg == "--module") {
        out.modulePath = value;
      } else if (arg == "--table") {
        out.tablePath = value;
      } else if (!ParseTableEncoding(value, out.tableEncoding)) {
        error = "unknown table encoding '" + value + "' (auto, utf-8, ansi, 936, 1252)";
        return false;
      }
    } else if (arg.rfind("--", 0) == 0) {
      error = "unknown option " + arg;
      return false;
    } else if (i == 1 && arg == "help") {
      out.helpFunction = true;
      if (i + 1 < argc) out.helpTopic = argv[++i];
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

bool ReadTable(const Arguments& args, CsvRecords& records, std::string& error) {
  std::ifstream in(args.tablePath, std::ios::binary);
  if (!in) {
    error = "cannot read " + args.tablePath;
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string notice;
  const std::string text =
      DecodeTableBytes(bytes.str(), args.tableEncoding, args.tablePath, notice);
  if (!notice.empty()) std::fprintf(stderr, "quillet: note: %s\n", notice.c_str());
  records = ParseCsv(text);
  return true;
}

int ShowFunctionHelp(const std::string& topic) {
  if (topic.empty()) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  const FunctionInfo* function = FindFunction(topic);
  if (!function) {
    std::fprintf(stderr, "quillet: unknown function '%s' (functions: %s)\n", topic.c_str(),
                 FunctionNameList().c_str());
    return kExitNoFunction;
  }
  std::fputs(FunctionHelp(*function).c_str(), stdout);
  return 0;
}

std::string DefaultModulePath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libquillet.so";
  std::string path(self, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "libquillet.so";
}

// Tells what an easy mistake left undone, after the job ran.
void PrintHints(const JobCheck& job, const NamedValues& options, int closingCode) {
  if (closingCode != 0 || !quillet::automation::EqualsIgnoreAsciiCase(job.function, "write"))
    return;
  bool autosave = false;
  const std::string value = OptionValue(options, "autosave");
  quillet::table::TextToBool(value, autosave);
  if (autosave) return;
  std::string why =
      value.empty() ? "autosave is not set" : "autosave=" + value + " is not on (1 or true is)";
  std::fprintf(stderr,
               "quillet: hint: %s, so the workbook was written but not saved; add autosave=1 "
               "to save it\n",
               why.c_str());
}

void SetOption(IPluginComponent* component, const std::string& name, const std::string& value) {
  const std::u16string wideName = quillet::automation::ToUtf16(name);
  const std::u16string wideValue = quillet::automation::ToUtf16(value);
  component->SetParameter(reinterpret_cast<const QuilletChar*>(wideName.c_str()),
                          reinterpret_cast<const QuilletChar*>(wideValue.c_str()), QuilletOption);
}

std::string HostText(const QuilletChar* text) {
  return text ? quillet::automation::ToUtf8(reinterpret_cast<const char16_t*>(text))
              : std::string();
}

using CreateFn = IPluginComponent* (*)(const QuilletClassId*);
using DeleteFn = void (*)(IPluginComponent*);
using CanUnloadFn = int32_t (*)();

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, args, error)) {
    std::fprintf(stderr, "quillet: %s\n%s", error.c_str(), UsageText().c_str());
    return kExitUsage;
  }
  if (args.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (args.helpFunction) return ShowFunctionHelp(args.helpTopic);

  CsvRecords records;
  if (!args.tablePath.empty() && !ReadTable(args, records, error)) {
    std::fprintf(stderr, "quillet: %s\n", error.c_str());
    return kExitBadTable;
  }
  std::vector<CellParameter> cells;
  if (!TableParameters(records, cells, error)) {
    std::fprintf(stderr, "quillet: %s: %s\n", args.tablePath.c_str(), error.c_str());
    return kExitBadTable;
  }

  const JobCheck job = CheckJob(args.options, records);
  if (!args.version) {
    if (!job.error.empty() && args.modulePath.empty()) {
      std::fprintf(stderr, "quillet: %s\n", job.error.c_str());
      if (argc == 1) std::fputs(UsageText().c_str(), stderr);
      return kExitNoFunction;
    }
    // Another module may know other functions and options.
    if (!job.error.empty()) std::fprintf(stderr, "quillet: warning: %s\n", job.error.c_str());
    for (const std::string& warning : job.warnings) {
      std::fprintf(stderr, "quillet: warning: %s\n", warning.c_str());
    }
  }

  const std::string modulePath = args.modulePath.empty() ? DefaultModulePath() : args.modulePath;
  void* module = dlopen(modulePath.c_str(), kModuleLoadFlags);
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
  if (args.version) {
    std::printf("%s %s\n", HostText(component->GetName()).c_str(),
                HostText(component->GetVersion()).c_str());
    destroy(component);
    if (canUnload() == 1) dlclose(module);
    return 0;
  }

  ConsoleNotifier notifier(args.json, isatty(STDERR_FILENO) == 1);
  component->SetHostNotifier(&notifier);
  for (const auto& option : args.options) SetOption(component, option.first, option.second);
  // Causes and progress unless the command line says otherwise.
  for (const char* name : {"diagnostics", "progress"}) {
    if (OptionValue(args.options, name).empty()) SetOption(component, name, "1");
  }
  for (const CellParameter& cell : cells) {
    component->SetParameter(reinterpret_cast<const QuilletChar*>(cell.name.c_str()),
                            reinterpret_cast<const QuilletChar*>(cell.value.c_str()), cell.kind);
  }
  component->Execute();
  notifier.EndProgress();
  const int code = notifier.closingCode();
  PrintHints(job, args.options, code);
  destroy(component);
  if (canUnload() == 1) dlclose(module);
  return code;
}

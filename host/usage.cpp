#include "host/usage.h"

#include <algorithm>
#include <cstring>

#include "host/function_catalog.h"

namespace quillet::host {

std::string UsageText() {
  std::string text =
      "usage: quillet [--module PATH] [--table FILE.csv] [--table-encoding NAME] [--json]\n"
      "               name=value...\n"
      "       quillet help FUNCTION | --help | --version\n"
      "\n"
      "Loads the Quillet module (libquillet.so beside this program unless --module names\n"
      "another), passes every name=value argument as an option and the cells of a CSV file\n"
      "(header row = column names) as the table, runs the job named by the option\n"
      "\"function\" and prints each value and message the component sends. Progress goes\n"
      "to standard error. The host turns the options \"diagnostics\" and \"progress\" on\n"
      "unless they are given (diagnostics=0 progress=0 keeps the module quiet).\n"
      "\n"
      "functions (quillet help FUNCTION shows the options of one):\n";
  size_t width = 0;
  for (const FunctionInfo& function : Functions())
    width = std::max(width, std::strlen(function.name));
  for (const FunctionInfo& function : Functions()) {
    text += "  " + std::string(function.name) +
            std::string(width + 2 - std::strlen(function.name), ' ') + function.summary + "\n";
  }
  text +=
      "\n"
      "options of the host:\n"
      "  --module PATH          the module to load\n"
      "  --table FILE           cells for the table, from a CSV file\n"
      "  --table-encoding NAME  how the table file is read: auto (default: UTF-8 when it is\n"
      "                         valid UTF-8, else the module's ANSI code page), utf-8, ansi,\n"
      "                         936, 1252\n"
      "  --json                 one JSON object per event instead of readable lines\n"
      "  --version              the module's name and version\n"
      "  --help                 this text\n"
      "\n"
      "exit status: the result code of the job's closing message (0 success); 2 no function\n"
      "or an unknown one, 64 bad arguments, 65 unreadable table file, 70 the module cannot\n"
      "be loaded or gives no component.\n";
  return text;
}

}  // namespace quillet::host

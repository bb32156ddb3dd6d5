// A small host for end-to-end tests: loads the built module as a real host does
// (dlopen, CreateClassInstance), registers a notifier that records every call, passes
// parameters and runs Execute. Texts are UTF-8 on this side and UTF-16 at the boundary.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "quillet/plugin.h"

namespace quillet::testing {

// One call the component made on the host's notifier.
struct HostEvent {
  enum class Kind { Value, Message };
  Kind kind = Kind::Message;
  int channelOrLevel = 0;  // OnValue: channel; OnMessage: level
  int positionOrCode = 0;  // OnValue: position; OnMessage: code
  std::string name;        // OnValue only
  std::string text;        // OnValue: the value; OnMessage: the text

  bool operator==(const HostEvent& other) const;
  bool operator!=(const HostEvent& other) const { return !(*this == other); }
};
std::ostream& operator<<(std::ostream& out, const HostEvent& event);

// OnValue (1, name, value, position).
HostEvent ValueEvent(const std::string& name, const std::string& value, int position);
// OnMessage (level, code, text).
HostEvent MessageEvent(int level, int code, const std::string& text);

std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

class TestHost {
 public:
  // Loads modulePath (the built module by default) and creates one component; with
  // registerNotifier false the host registers none.
  explicit TestHost(bool registerNotifier = true, const std::string& modulePath = "");
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Empty when the module is loaded and the component exists; else why not.
  const std::string& error() const { return error_; }
  IPluginComponent* component() const { return component_; }

  // SetParameter with kind 4.
  void Option(const std::string& name, const std::string& value);
  // SetParameter with a table kind (0 new table, 1 same row, 2 next row).
  void Cell(const std::string& name, const std::string& value, int kind);
  // A whole table: the header names, then rows (kind 0, 1, ..., 2, 1, ...).
  void Table(const std::vector<std::string>& names,
             const std::vector<std::vector<std::string>>& rows);

  // Runs Execute; returns the notifications made during this call, in order.
  std::vector<HostEvent> Execute();

  // Destroys the component (Excel quits) before the host goes away; idempotent.
  void Destroy();

 private:
  class Recorder;

  void* library_ = nullptr;
  IPluginComponent* component_ = nullptr;
  Recorder* recorder_ = nullptr;
  void (*deleteInstance_)(IPluginComponent*) = nullptr;
  std::string error_;
};

}  // namespace quillet::testing

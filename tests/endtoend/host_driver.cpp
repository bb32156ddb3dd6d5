/*
 * Drives a plugin module through its exported C functions and turns each call on the notifier into
 * a value that tests can compare. The constructor loads the library, creates the component and
 * attaches the recorder; parameters are then converted and passed straight on, and Execute hands
 * back what the recorder gathered during the run. The recorder's list is the state shared between
 * the component's callbacks and Execute. Teardown goes backwards: component, recorder, library.
 */
#include "endtoend/host_driver.h"

#include <dlfcn.h>

#include "support/test_support.h"

namespace quillet::testing {

// Every field counts, even name for a message; MessageEvent leaves it empty, so equal messages
// still match.
bool HostEvent::operator==(const HostEvent& other) const {
  return kind == other.kind && channelOrLevel == other.channelOrLevel &&
         positionOrCode == other.positionOrCode && name == other.name && text == other.text;
}

std::ostream& operator<<(std::ostream& out, const HostEvent& event) {
  if (event.kind == HostEvent::Kind::Value) {
    return out << "OnValue(" << event.channelOrLevel << ", \"" << event.name << "\", \""
               << event.text << "\", " << event.positionOrCode << ")";
  }
  return out << "OnMessage(" << event.channelOrLevel << ", " << event.positionOrCode << ", \""
             << event.text << "\")";
}

HostEvent ValueEvent(const std::string& name, const std::string& value, int position) {
  HostEvent event;
  event.kind = HostEvent::Kind::Value;
  event.channelOrLevel = 1;
  event.positionOrCode = position;
  event.name = name;
  event.text = value;
  return event;
}

HostEvent MessageEvent(int level, int code, const std::string& text) {
  HostEvent event;
  event.kind = HostEvent::Kind::Message;
  event.channelOrLevel = level;
  event.positionOrCode = code;
  event.text = text;
  return event;
}

// The lead byte gives the number of continuation bytes, and each of those adds six bits: E4 B8 AD
// goes 0x4, 0x138, 0x4E2D. Expects well-formed UTF-8.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = c;
    size_t extra = 0;
    if (c >= 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    }
    ++i;
    for (size_t k = 0; k < extra && i < text.size(); ++k, ++i) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into D83D and
    // DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // Joins a pair and consumes its second unit through ++i: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600. A high surrogate at the very end has no partner and is encoded alone, in
    // three bytes.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {
// Null reads as empty text, so the recorded events do not tell the two apart.
std::u16string FromHost(const QuilletChar* text) {
  std::u16string out;
  if (text) {
    for (; *text; ++text) out.push_back(static_cast<char16_t>(*text));
  }
  return out;
}
}  // namespace

class TestHost::Recorder final : public HostNotifier {
  QUILLET_IMPLEMENT_DTOR(Recorder)
 public:
  void OnValue(int32_t channel, const QuilletChar* name, const QuilletChar* value,
               int32_t position) override {
    HostEvent event = ValueEvent(Utf16ToUtf8(FromHost(name)), Utf16ToUtf8(FromHost(value)),
                                 position);
    // ValueEvent presets channel 1 for expectations; the channel really reported must replace it,
    // or a wrong one would go unnoticed.
    event.channelOrLevel = channel;
    events.push_back(std::move(event));
  }
  void OnMessage(int32_t level, int32_t code, const QuilletChar* text) override {
    events.push_back(MessageEvent(level, code, Utf16ToUtf8(FromHost(text))));
  }
  std::vector<HostEvent> events;
};

TestHost::TestHost(bool registerNotifier, const std::string& modulePath) {
  const std::string path = modulePath.empty() ? ModulePath() : modulePath;
  // RTLD_NOW makes unresolved functions fail here, where error_ can report them, and not in the
  // middle of a test.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    const char* why = dlerror();
    error_ = "cannot load " + path + ": " + (why ? why : "unknown");
    return;
  }
  using Create = IPluginComponent* (*)(const QuilletClassId*);
  auto create = reinterpret_cast<Create>(dlsym(library_, "CreateClassInstance"));
  deleteInstance_ =
      reinterpret_cast<void (*)(IPluginComponent*)>(dlsym(library_, "DeleteClassInstance"));
  // Both exports are required before anything is created, so no component exists without a way to
  // delete it.
  if (!create || !deleteInstance_) {
    error_ = "the module lacks its exports";
    return;
  }
  component_ = create(&ComponentClassId);
  if (!component_) {
    error_ = "CreateClassInstance returned no component";
    return;
  }
  // Created even when it is not registered, because Execute uses it whenever there is a component.
  recorder_ = new Recorder;
  if (registerNotifier) component_->SetHostNotifier(recorder_);
}

// The component may still hold the recorder's pointer, and its code lives in the library, so it
// goes first and the library last.
TestHost::~TestHost() {
  Destroy();
  delete recorder_;
  if (library_) dlclose(library_);
}

void TestHost::Destroy() {
  if (component_ && deleteInstance_) deleteInstance_(component_);
  // Null makes a second Destroy harmless and turns later Cell and Execute calls into no-ops.
  component_ = nullptr;
}

namespace {
std::basic_string<QuilletChar> ToHost(const std::string& utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  return std::basic_string<QuilletChar>(wide.begin(), wide.end());
}
}  // namespace

void TestHost::Option(const std::string& name, const std::string& value) {
  Cell(name, value, QuilletOption);
}

void TestHost::Cell(const std::string& name, const std::string& value, int kind) {
  if (!component_) return;
  // The converted strings are temporaries: both pointers are valid only until this call returns.
  component_->SetParameter(ToHost(name).c_str(), ToHost(value).c_str(), kind);
}

void TestHost::Table(const std::vector<std::string>& names,
                     const std::vector<std::vector<std::string>>& rows) {
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < names.size(); ++c) {
      // Two names and two rows send the kinds 0, 1, 2, 1. Without rows nothing is sent, not even
      // the names.
      const int kind = c > 0 ? QuilletSameRow : (r == 0 ? QuilletNewTable : QuilletNextRow);
      // A short row is padded with empty texts; cells beyond the last name are dropped.
      Cell(names[c], c < rows[r].size() ? rows[r][c] : std::string(), kind);
    }
  }
}

std::vector<HostEvent> TestHost::Execute() {
  if (!component_) return {};
  // Drops whatever was recorded since the previous run, such as calls made while parameters were
  // set.
  recorder_->events.clear();
  component_->Execute();
  return recorder_->events;
}

}  // namespace quillet::testing

// The module as a host sees it: loaded with dlopen, reached through its three exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quillet/plugin.h"
#include "support/test_support.h"

namespace {

using CreateFn = IPluginComponent* (*)(const QuilletClassId*);
using DeleteFn = void (*)(IPluginComponent*);
using CanUnloadFn = int32_t (*)();

// Loads the module anew for each test and drops its handle afterwards, so a test has to destroy
// its components before it ends.
class Module : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved symbol fail here rather than at a first call, and RTLD_LOCAL
    // keeps the module's symbols out of the global scope, leaving dlsym as the way in.
    handle_ = dlopen(quillet::testing::ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    create = reinterpret_cast<CreateFn>(dlsym(handle_, "CreateClassInstance"));
    destroy = reinterpret_cast<DeleteFn>(dlsym(handle_, "DeleteClassInstance"));
    canUnload = reinterpret_cast<CanUnloadFn>(dlsym(handle_, "CanUnload"));
    ASSERT_TRUE(create && destroy && canUnload);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle may still be null.
    if (handle_) dlclose(handle_);
  }

  CreateFn create = nullptr;
  DeleteFn destroy = nullptr;
  CanUnloadFn canUnload = nullptr;

 private:
  void* handle_ = nullptr;
};

// Counts the callbacks and keeps the last message. The -1 defaults tell "no message came" apart
// from a reported 0.
class CountingNotifier final : public HostNotifier {
  QUILLET_IMPLEMENT_DTOR(CountingNotifier)

 public:
  void OnValue(int32_t, const QuilletChar*, const QuilletChar*, int32_t) override { ++values; }
  void OnMessage(int32_t level, int32_t code, const QuilletChar* text) override {
    ++messages;
    lastLevel = level;
    lastCode = code;
    // Copies the text up to its terminating zero, so the test can compare it after the callback
    // has returned.
    lastText = reinterpret_cast<const char16_t*>(text);
  }
  int values = 0, messages = 0, lastLevel = -1, lastCode = -1;
  std::u16string lastText;
};

TEST_F(Module, OnlyTheClassIdGivesAComponent) {
  EXPECT_EQ(create(nullptr), nullptr);
  // Every single-byte difference is refused.
  for (size_t byte = 0; byte < sizeof(QuilletClassId); ++byte) {
    QuilletClassId id = ComponentClassId;
    // Flips the lowest bit of one byte in a fresh copy, so each id tried differs from the accepted
    // one in that byte alone.
    reinterpret_cast<unsigned char*>(&id)[byte] ^= 0x01;
    EXPECT_EQ(create(&id), nullptr) << "byte " << byte;
  }
  // Refused requests must not leave an entry that would keep the module loaded.
  EXPECT_EQ(canUnload(), 1);
}

// Builds the id from raw bytes instead of ComponentClassId, so a change in field order or byte
// order makes create refuse it.
TEST_F(Module, ClassIdBytesAreTheGuidLayout) {
  const unsigned char expected[16] = {0xC9, 0xF5, 0xAC, 0x6B, 0x7A, 0xAF, 0x1E, 0x48,
                                      0xAE, 0x7A, 0xB8, 0x13, 0x78, 0xD0, 0x97, 0xBF};
  QuilletClassId id;
  static_assert(sizeof id == 16, "layout");
  std::memcpy(&id, expected, sizeof id);
  IPluginComponent* component = create(&id);
  ASSERT_NE(component, nullptr);
  destroy(component);
}

TEST_F(Module, RegistryFollowsTheInstances) {
  EXPECT_EQ(canUnload(), 1);
  IPluginComponent* a = create(&ComponentClassId);
  IPluginComponent* b = create(&ComponentClassId);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(canUnload(), 0);
  destroy(a);
  // b is still listed, so one deletion out of two is not enough to allow unloading.
  EXPECT_EQ(canUnload(), 0);
  destroy(a);  // no longer listed: nothing happens
  EXPECT_EQ(canUnload(), 0);
  destroy(nullptr);
  int notAComponent = 0;
  // An address that create never returned must be compared, not dereferenced: there is no vtable
  // behind this int.
  destroy(reinterpret_cast<IPluginComponent*>(&notAComponent));  // never touched
  EXPECT_EQ(canUnload(), 0);
  destroy(b);
  EXPECT_EQ(canUnload(), 1);
}

// The component goes without the DeleteClassInstance export, yet canUnload returns to 1, so both
// ways of deletion have to update the registry.
TEST_F(Module, DeletingThroughTheInterfaceLeavesTheRegistry) {
  IPluginComponent* component = create(&ComponentClassId);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(canUnload(), 0);
  QuilletDelete(component);  // slot 0 with flags 1, as a host's `delete p`
  EXPECT_EQ(canUnload(), 1);
}

TEST_F(Module, AComponentRunsThroughTheInterface) {
  IPluginComponent* component = create(&ComponentClassId);
  ASSERT_NE(component, nullptr);
  CountingNotifier notifier;
  component->SetHostNotifier(&notifier);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(component->GetName())), u"Quillet");
  EXPECT_TRUE(component->SetParameter(reinterpret_cast<const QuilletChar*>(u"function"),
                                      reinterpret_cast<const QuilletChar*>(u"list"), 4));
  component->Execute();
  component->Execute();  // the parameters persist: the same command again
  // Each Execute reports one closing message, hence two for two calls, and "list" delivers no
  // values.
  EXPECT_EQ(notifier.messages, 2);
  EXPECT_EQ(notifier.values, 0);
  EXPECT_EQ(notifier.lastLevel, 1);
  EXPECT_EQ(notifier.lastCode, 0);
  EXPECT_EQ(notifier.lastText, u"");
  // Destroyed while the notifier, a local of this test, is still alive.
  destroy(component);
}

// Compares the dynamic symbol table with the exact set of names, so an additional visible symbol
// fails the test just as a missing one does.
TEST(ModuleSymbols, OnlyTheThreeExportsAreDefined) {
  const std::string dir = quillet::testing::MakeTempDir("nm");
  const std::string listing = dir + "/symbols.txt";
  ASSERT_EQ(quillet::testing::RunCommand("nm -D --defined-only '" +
                                         quillet::testing::ModulePath() + "' > '" + listing +
                                         "'"),
            0);
  std::istringstream lines(quillet::testing::ReadFile(listing));
  std::set<std::string> names;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    // nm prints the name as the last field of a line, whether or not an address precedes it.
    if (!parts.empty()) names.insert(parts.back());
  }
  std::remove(listing.c_str());
  // remove deletes a directory only when it is empty, so the listing has to go first.
  std::remove(dir.c_str());
  EXPECT_EQ(names,
            (std::set<std::string>{"CanUnload", "CreateClassInstance", "DeleteClassInstance"}));
}

}  // namespace

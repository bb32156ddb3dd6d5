#include "automation/create_object.h"

#include "platform/platform.h"

namespace quillet::automation {

namespace {
ObjectFactory& TestFactory() {
  static ObjectFactory factory;
  return factory;
}
}  // namespace

DispatchPtr CreateObject(const std::string& progId) {
  if (TestFactory()) return TestFactory()(progId);
  return platform::CreatePlatformObject(progId);
}

DispatchPtr CreateEmbeddedApplication() { return platform::CreateEmbeddedObject(); }

void SetObjectFactoryForTesting(ObjectFactory factory) { TestFactory() = std::move(factory); }

}  // namespace quillet::automation

#include "engine/engine.h"

#include "engine/object_model/objects.h"

namespace quillet::engine {

automation::DispatchPtr CreateApplication() {
  return std::make_shared<object_model::ApplicationObject>();
}

}  // namespace quillet::engine

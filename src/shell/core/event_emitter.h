#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace shell {

// Sends a named event with a JSON payload to every listener of the document.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual bool emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace shell

#pragma once

#include <string>
#include <variant>

namespace shell {

// What an asynchronous call of the shell hands its callback.
template <class T>
using Outcome = std::variant<T, std::string>;  // the value, or an error text

}  // namespace shell

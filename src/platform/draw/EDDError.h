#pragma once
// The exception of the drawing-surface layer: its message names the step that failed.

#include <stdexcept>
#include <string>

namespace tarvex {

class EDDError : public std::runtime_error {
 public:
  explicit EDDError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tarvex

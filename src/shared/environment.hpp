#pragma once
// The application's view of environment variables. Values loaded from the ".env" file live in
// an overlay behind a lock instead of being put into the process environment with setenv, which
// is not safe while other threads (curl, GLib) read it.
#include <optional>
#include <string>
#include <string_view>

namespace veltrin_lib::shared::environment {

// The overlay's value when one was set, else the process environment's.
std::optional<std::string> get(std::string_view name);
// Sets the overlay's value.
void set(std::string_view name, std::string value);
// Removes the overlay's value (the process environment is untouched); for tests.
void unset(std::string_view name);

}  // namespace veltrin_lib::shared::environment

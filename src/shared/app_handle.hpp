#pragma once
// What command bodies and background tasks may ask of the running application. The window
// shell implements it; tests use fakes.
#include <expected>
#include <string>
#include <string_view>

#include "shared/json.hpp"

namespace veltrin_lib::shared {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a named event with a JSON payload to every window. Callable from any thread.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // Opens an address in the system's default browser.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;

  // Shows a modal OK/Cancel message dialog and waits for the answer; true for OK. Must be called
  // from a thread other than the main thread (it blocks that thread until the user answers).
  virtual bool confirm(std::string_view title, std::string_view message) = 0;

  // Ends the process and starts the (updated) executable again. Does not return on success.
  virtual std::expected<void, std::string> restart() = 0;

  // The application's version, for example "0.1.0".
  virtual std::string version() const = 0;
};

}  // namespace veltrin_lib::shared

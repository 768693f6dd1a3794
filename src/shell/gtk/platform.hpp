#pragma once
// Pieces of the GTK shell that stand on their own: running work on the main thread, the
// blocking message dialog, and the process facts needed to restart.
#include <expected>
#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace veltrin_lib::shell::gtk {

// Runs `work` on the main loop's thread: at once when called from the running loop, otherwise
// queued for the loop.
void post_to_main(std::function<void()> work);

// Shows a modal OK/Cancel message dialog and waits for the answer; true for OK. From a thread
// other than the main one it blocks that thread only; on the main thread it runs a nested loop.
// A dialog closed by any other means answers false.
// `parent` is asked on the main thread, when the dialog opens.
bool confirm_dialog(const std::function<GtkWindow*()>& parent, const std::string& title, const std::string& message);

// The running executable and its arguments, as they were at start.
struct ProcessImage {
  std::string executable;
  std::vector<std::string> arguments;  // including the program name
};
const ProcessImage& process_image();

// Replaces the process with a fresh start of the executable. Returns only on failure.
std::expected<void, std::string> exec_again(const ProcessImage& image);

}  // namespace veltrin_lib::shell::gtk

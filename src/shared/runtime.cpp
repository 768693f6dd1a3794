#include "shared/runtime.hpp"

#include <algorithm>
#include <thread>

namespace veltrin_lib::shared {
namespace {
unsigned pick(unsigned threads) {
  if (threads != 0) return threads;
  // At least four: the update dialog may hold one worker for as long as the user leaves it open.
  return std::max(4u, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(unsigned threads) : pool_(pick(threads)) {}
Runtime::~Runtime() {
  pool_.stop();
  pool_.join();
}
void Runtime::stop() { pool_.stop(); }
}  // namespace veltrin_lib::shared

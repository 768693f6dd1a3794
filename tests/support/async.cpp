#include "support/async.hpp"

#include <gtest/gtest.h>

namespace test_support {
namespace {

// A task a test left behind (a discarded server's shutdown, a retry timer) may still run when
// the test program ends; it must finish before the logger and the other statics go away.
class StopTestPool : public ::testing::Environment {
 public:
  void TearDown() override {
    test_pool().stop();
    test_pool().join();
  }
};

[[maybe_unused]] ::testing::Environment* const kStopTestPool = ::testing::AddGlobalTestEnvironment(new StopTestPool);

}  // namespace

boost::asio::thread_pool& test_pool() {
  static boost::asio::thread_pool pool(4);
  return pool;
}

}  // namespace test_support

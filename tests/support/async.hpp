#pragma once
// Runs a coroutine to completion from a plain test.
#include <future>

#include <boost/asio.hpp>

namespace test_support {

// The pool every test coroutine runs on. Its threads are stopped and joined once the tests are
// over, before the statics that tasks still running on it may use are destroyed.
boost::asio::thread_pool& test_pool();

template <typename T>
T run_async(boost::asio::awaitable<T> task) {
  auto future = boost::asio::co_spawn(test_pool(), std::move(task), boost::asio::use_future);
  return future.get();
}

inline void run_async(boost::asio::awaitable<void> task) {
  auto future = boost::asio::co_spawn(test_pool(), std::move(task), boost::asio::use_future);
  future.get();
}

}  // namespace test_support

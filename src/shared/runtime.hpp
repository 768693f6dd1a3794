#pragma once
// The multi-threaded runtime on which every command body and background task runs.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

namespace veltrin_lib::shared {

class Runtime {
 public:
  explicit Runtime(unsigned threads = 0);  // 0: one per core, at least 4
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return pool_.get_executor(); }
  void stop();

 private:
  boost::asio::thread_pool pool_;
};

}  // namespace veltrin_lib::shared

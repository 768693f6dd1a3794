#pragma once
// Work handed to an executor in bursts. The first item of a burst posts one drain; items that
// arrive before it runs join that drain, so the pushing thread wakes the executor once per burst
// instead of once per item. The drain hands the items of a burst on in the order pushed, so an item
// that blocks holds up no other; a single item it runs itself.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>

namespace veltrin_lib::shared {

class BatchInbox : public std::enable_shared_from_this<BatchInbox> {
 public:
  using Work = std::function<void()>;

  static std::shared_ptr<BatchInbox> create() { return std::shared_ptr<BatchInbox>(new BatchInbox); }

  // Every push of one inbox must name the same executor.
  void push(const boost::asio::any_io_executor& executor, Work work) {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = queue_.empty();
      queue_.push_back(std::move(work));
    }
    if (first) boost::asio::post(executor, [self = shared_from_this(), executor] { self->drain(executor); });
  }

 private:
  BatchInbox() = default;

  void drain(const boost::asio::any_io_executor& executor) {
    std::vector<Work> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(queue_);
    }
    // Alone, the item runs here: handing it on would cost a second hop and wake-up.
    if (batch.size() == 1) {
      batch.front()();
      return;
    }
    for (auto& work : batch) boost::asio::post(executor, std::move(work));
  }

  std::mutex mutex_;
  std::vector<Work> queue_;
};

}  // namespace veltrin_lib::shared

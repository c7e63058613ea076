#pragma once
// A value with its own mutex, shared by reference count: one field of the application state.
// Commands and the tasks they start copy the handle, never the value.

#include <memory>
#include <mutex>

namespace tandrel_plc_lib {

template <typename T>
class Guarded {
  public:
    template <typename... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    class Lock {
      public:
        explicit Lock(Guarded& owner) : lock_(owner.mutex_), value_(owner.value_) {}
        T& operator*() { return value_; }
        T* operator->() { return &value_; }

      private:
        std::unique_lock<std::mutex> lock_;
        T& value_;
    };

    Lock lock() { return Lock(*this); }

  private:
    std::mutex mutex_;
    T value_;
};

template <typename T>
using Shared = std::shared_ptr<Guarded<T>>;

template <typename T, typename... Args>
Shared<T> make_shared_guarded(Args&&... args) {
    return std::make_shared<Guarded<T>>(std::forward<Args>(args)...);
}

}  // namespace tandrel_plc_lib

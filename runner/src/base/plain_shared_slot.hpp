#pragma once

#include <memory>
#include <new>
#include <utility>

namespace tarnwick::runner {

// A share of an object kept in thread-local storage without a destructor of its own. The first
// use of a thread-local that has one makes the C library register it for the thread's end, which
// allocates, and a new thread per check would pay that every time. Whoever fills the slot empties
// it before the thread ends; a share still held then is never given back.
template <typename T>
class PlainSharedSlot {
  public:
    constexpr PlainSharedSlot() = default;
    PlainSharedSlot(const PlainSharedSlot&) = delete;
    PlainSharedSlot& operator=(const PlainSharedSlot&) = delete;

    T* get() const { return object_; }
    std::shared_ptr<T> share() const { return object_ != nullptr ? held() : nullptr; }

    void set(std::shared_ptr<T> value) {
        std::shared_ptr<T> previous = take();
        if (value) {
            object_ = value.get();
            new (storage_) std::shared_ptr<T>(std::move(value));
        }
    }

    std::shared_ptr<T> take() {
        if (object_ == nullptr) {
            return nullptr;
        }
        std::shared_ptr<T>& share = held();
        std::shared_ptr<T> taken = std::move(share);
        share.~shared_ptr();
        object_ = nullptr;
        return taken;
    }

  private:
    std::shared_ptr<T>& held() const {
        return *std::launder(reinterpret_cast<std::shared_ptr<T>*>(storage_));
    }

    // Holds a std::shared_ptr<T> exactly while object_ is not null.
    alignas(std::shared_ptr<T>) mutable unsigned char storage_[sizeof(std::shared_ptr<T>)] = {};
    T* object_ = nullptr;
};

}  // namespace tarnwick::runner

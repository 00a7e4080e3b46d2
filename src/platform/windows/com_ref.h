#pragma once

#include <utility>

namespace pic2bmp {

// Holds one reference to a COM object and calls Release() on destruction.
template <typename Interface>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComRef() {
    if (object_) object_->Release();
  }

  Interface* get() const { return object_; }
  Interface* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // The out-parameter a COM call writes its new reference into, which this
  // then owns; a reference held before is released first.
  Interface** out() {
    *this = ComRef();
    return &object_;
  }

 private:
  Interface* object_ = nullptr;
};

}  // namespace pic2bmp

// Large arrays of plain values, filled front to back once: the tables of a
// big report, the sorted rows of a big table.
//
// LargeArray<T> is a fixed-size array that is not cleared when it is made
// (a vector's zeroing of hundreds of megabytes costs as much as filling
// them), whose memory is asked for in large pages where the system gives
// them (AdviseLargePages).  T must be trivially copyable; every element must
// be written before it is read.  Allocation failure throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace rts {

// Asks the system to back the whole pages inside [block, block + n) with
// large pages (a big block is filled front to back: large pages save most
// of its page faults, each of which costs microseconds on a virtual
// machine).  Blocks under one large page are left alone.
inline constexpr size_t kLargePage = size_t{2} << 20;
void AdviseLargePages(void* block, size_t n);

template <typename T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  LargeArray() = default;
  explicit LargeArray(size_t n) : size_(n) {
    if (n == 0) return;
    if (n > (SIZE_MAX - kLargePage) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    // A big array starts on a large page, so that all of it can have them.
    data_ = static_cast<T*>(bytes >= kLargePage
                                ? std::aligned_alloc(kLargePage, (bytes + kLargePage - 1) / kLargePage * kLargePage)
                                : std::malloc(bytes));
    if (!data_) throw std::bad_alloc();
    AdviseLargePages(data_, bytes);
  }
  ~LargeArray() { std::free(data_); }
  LargeArray(LargeArray&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  LargeArray& operator=(LargeArray&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    return *this;
  }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;

  void swap(LargeArray& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
  }
  size_t size() const { return size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  // Invariant: data_ holds size_ elements (null when size_ is 0).
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace rts

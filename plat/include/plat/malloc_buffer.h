// The owner of a buffer that came from malloc: the design loaders, converters and compressors
// hand their results out that way, and the caller frees them with free() on every path.
#pragma once

#include <cstdlib>
#include <utility>

namespace svx {

// Frees p when it goes out of scope. p is a plain field so that a function filling a buffer
// can be given its address (`Load(path, &buf.p, &size)`); moves, never copies.
template <typename T = unsigned char>
struct MallocBuffer {
  T* p = nullptr;

  MallocBuffer() = default;
  explicit MallocBuffer(T* owned) : p(owned) {}
  ~MallocBuffer() { std::free(p); }
  MallocBuffer(MallocBuffer&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  MallocBuffer& operator=(MallocBuffer&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p, nullptr));
    return *this;
  }
  MallocBuffer(const MallocBuffer&) = delete;
  MallocBuffer& operator=(const MallocBuffer&) = delete;

  T* get() const { return p; }
  // Hands the buffer to a new owner (a caller's output pointer, a live-buffer token).
  T* release() { return std::exchange(p, nullptr); }
  void reset(T* owned = nullptr) {
    std::free(p);
    p = owned;
  }
};

}  // namespace svx

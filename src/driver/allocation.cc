// The allocation functions of the program that must not throw. The library's
// own nothrow forms call the throwing ones and catch what they throw; with
// memory short, the exception itself may find no memory, and the process then
// ends in std::terminate instead of the memory error. These take the memory
// from malloc and give null when there is none; delete gives it back to free.
// Linked into the program only; under the sanitizers their own allocator,
// which never throws from these, stays in place.

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define STRREP_OWN_ALLOCATION 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STRREP_OWN_ALLOCATION 0
#endif
#endif
#ifndef STRREP_OWN_ALLOCATION
#define STRREP_OWN_ALLOCATION 1
#endif

#if STRREP_OWN_ALLOCATION

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}

void operator delete(void* pointer) noexcept {
  std::free(pointer);
}

void operator delete[](void* pointer) noexcept {
  std::free(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept {
  std::free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept {
  std::free(pointer);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  std::free(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  std::free(pointer);
}

// The aligned forms, for the engine's buffers and tables.
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  void* pointer = nullptr;
  const std::size_t bytes = size != 0 ? size : 1;
  const std::size_t align = static_cast<std::size_t>(alignment);
  return posix_memalign(&pointer, align < sizeof(void*) ? sizeof(void*) : align,
                        bytes) == 0
             ? pointer
             : nullptr;
}

void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& tag) noexcept {
  return operator new(size, alignment, tag);
}

void operator delete(void* pointer, std::align_val_t) noexcept {
  std::free(pointer);
}

void operator delete[](void* pointer, std::align_val_t) noexcept {
  std::free(pointer);
}

void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  std::free(pointer);
}

void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  std::free(pointer);
}

#endif  // STRREP_OWN_ALLOCATION

// The replaced allocation entry points of heap_counter.h, over the C library's allocator.
#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Both are constant-initialized, so allocations made by constructors of static objects are noted
// as well.
std::atomic<std::size_t> counted{0};
std::atomic<std::size_t> largest{0};

// Must not allocate, since the allocation functions call it. Relaxed order is enough because the
// numbers guard no other data.
void note_allocation(std::size_t size) {
  counted.fetch_add(1, std::memory_order_relaxed);
  std::size_t seen = largest.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop ends as soon as another thread has stored a size
  // at least as large. With 100 stored, a size of 64 never enters it.
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

void* allocate(std::size_t size) {
  note_allocation(size);
  // malloc(0) may return null, but operator new must give a real pointer even for size 0, hence
  // the one byte.
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  note_allocation(size);
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 * 64 =
  // 128. Size 0 rounds to 0 and takes one whole alignment unit instead.
  const std::size_t rounded = (size + align - 1) / align * align;
  if (void* p = std::aligned_alloc(align, rounded != 0 ? rounded : align)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
// The nothrow forms report failure by the null that malloc returns.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  note_allocation(size);
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  note_allocation(size);
  return std::malloc(size != 0 ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
// Blocks from aligned_alloc are released with free too, so the aligned forms need nothing special.
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

#if defined(__SANITIZE_ADDRESS__)
#define EPD_SANITIZER_OWNS_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EPD_SANITIZER_OWNS_MALLOC 1
#endif
#endif

#if !defined(EPD_SANITIZER_OWNS_MALLOC) && defined(__GLIBC__)
// The C library's allocator, counted on its way in.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
// Goes on to the __libc_ name because calling malloc here would call this function again. free is
// not replaced: the blocks still come from the C library's own allocator.
extern "C" void* malloc(std::size_t size) {
  note_allocation(size);
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  note_allocation(count * size);
  return __libc_calloc(count, size);
}
// Each call counts as one allocation of the full new size, not of the growth.
extern "C" void* realloc(void* p, std::size_t size) {
  note_allocation(size);
  return __libc_realloc(p, size);
}
constexpr bool kCountingMalloc = true;
#else
constexpr bool kCountingMalloc = false;
#endif

namespace epd::testing::heap_counter {

std::size_t allocations() {
  return counted.load(std::memory_order_relaxed);
}

bool counts_malloc() {
  return kCountingMalloc;
}

std::size_t largest_allocation() {
  return largest.load(std::memory_order_relaxed);
}

// Leaves the running count alone, which is why callers take the difference of two readings for
// that one.
void forget_largest_allocation() {
  largest.store(0, std::memory_order_relaxed);
}

}  // namespace epd::testing::heap_counter

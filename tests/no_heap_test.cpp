// The system allocates nothing on the heap: every canvas, shape and text operation, and the
// driver's set-ups, frame writers, partial windows and deep sleep on the simulated panel, run
// while this program counts every operator new and (outside the sanitizer builds, whose runtime
// owns malloc) every malloc, calloc and realloc.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "2in13_epd.h"
#include "epd_gui.h"
#include "fonts.h"
#include "simulator.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void note_allocation() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
}

void* allocate(std::size_t size) {
  note_allocation();
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  note_allocation();
  const auto align = static_cast<std::size_t>(alignment);
  if (void* p = std::aligned_alloc(align, (size + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}

// The allocations `work` makes.
template <typename Work>
long allocations_during(Work work) {
  allocations = 0;
  counting = true;
  work();
  counting = false;
  return allocations;
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  note_allocation();
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  note_allocation();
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
extern "C" void* malloc(std::size_t size) {
  note_allocation();
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  note_allocation();
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
  note_allocation();
  return __libc_realloc(p, size);
}
constexpr bool COUNTS_MALLOC = true;
#else
constexpr bool COUNTS_MALLOC = false;
#endif

namespace {

TEST(NoHeap, TheCounterSeesAnAllocation) {
  // operator new counts itself and, where malloc is counted too, the malloc under it.
  EXPECT_GT(allocations_during([] {
              int* volatile p = new int(7);
              delete p;
            }),
            0);
  if (COUNTS_MALLOC) {
    EXPECT_EQ(allocations_during([] {
                void* volatile p = std::malloc(16);
                std::free(p);
              }),
              1);
  }
}

TEST(NoHeap, NoCanvasShapeOrTextOperationAllocates) {
  static uint8_t frame[4000];
  static const uint8_t bitmap[4000] = {};
  const GuiFont* const fonts[] = {&Font8, &Font12, &Font16, &Font20, &Font24};
  const GuiTime time = {{0, 0, 0, 0}, 23, 59, 59};
  const GuiTime too_large = {{0, 0, 0, 0}, 100, 200, 255};
  testing::internal::CaptureStdout();  // the circle's message, before the count starts
  const long seen = allocations_during([&] {
    Image_Init(frame, 128, 250, 90, PIXEL_WHITE);
    Gui_SelectImage(frame);
    Gui_SetRotate(270);
    Gui_SetMirror(FLIP_XY);
    Image_Init(frame, 128, 250, 90, PIXEL_WHITE);
    Gui_Clear(PIXEL_WHITE);
    Gui_DrawBitMap(bitmap);
    Gui_SetPixel(3, 1, PIXEL_BLACK);
    Gui_ClearWindows(0, 0, 65535, 65535, PIXEL_WHITE);
    Gui_Draw_Point(10, 10, PIXEL_BLACK, 4, DOT_CENTRED);
    Gui_Draw_Point(10, 10, PIXEL_BLACK, 4000000000u, DOT_CORNER);
    Gui_Draw_Line(5, 5, 30, 110, PIXEL_BLACK, 3, STROKE_DOTTED);
    Gui_Draw_Line(0, 0, 65535, 65535, PIXEL_BLACK, 1000, STROKE_SOLID);
    Gui_Draw_Rectangle(15, 5, 55, 45, PIXEL_BLACK, SHAPE_OUTLINE, 2);
    Gui_Draw_Rectangle(0, 0, 250, 128, PIXEL_BLACK, SHAPE_FILLED, 4000000000u);
    Gui_Draw_Circle(216, 25, 18, PIXEL_BLACK, SHAPE_FILLED, 1);
    Gui_Draw_Circle(125, 64, 65535, PIXEL_BLACK, SHAPE_OUTLINE, 3);
    Gui_Draw_Circle(300, 300, 5, PIXEL_BLACK, SHAPE_OUTLINE, 1);  // prints its message
    for (const GuiFont* font : fonts) {
      Gui_Draw_Char(0, 0, 'A', font, 255, PIXEL_BLACK);
      Gui_Draw_Char(0, 0, 200, font, PIXEL_WHITE, PIXEL_BLACK);
      Gui_Draw_Str(200, 10, "ABCDEFG", font, 255, PIXEL_BLACK);
      Gui_Draw_Num(0, 100, INT32_MIN, font, PIXEL_WHITE, PIXEL_BLACK);
      Gui_Draw_Num(0, 100, 2147483647, font, 255, PIXEL_BLACK);
      Gui_draw_time(10, 60, &time, font, PIXEL_WHITE, PIXEL_BLACK);
      Gui_draw_time(10, 60, &too_large, font, 255, PIXEL_BLACK);
    }
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERR:circle center point out of screen area!\r\n");
  EXPECT_EQ(seen, 0);
}

TEST(NoHeap, NoDriverOperationAllocatesOnTheSimulatedPanel) {
  // Events are not kept, so that the simulator's own record does not grow during the count.
  panel_sim::SimSettings settings;
  settings.wire.keep_events = false;
  panel_sim::reset_simulator(settings);
  testing::internal::CaptureStdout();
  EPD_GPIO_Init();
  testing::internal::GetCapturedStdout();
  static uint8_t frame[PANEL_FRAME_BYTES] = {};
  static const uint8_t tile[16 * 32] = {};
  const long seen = allocations_during([] {
    EPD_HW_Init();
    EPD_Display(frame);
    EPD_WhiteScreen_ALL(frame);
    EPD_WhiteScreen_White();
    EPD_HW_Init_Fast();
    EPD_WhiteScreen_ALL_Fast(frame);
    EPD_HW_Init_GUI();
    EPD_SetRAMValue_BaseMap(frame);
    EPD_Dis_Part(0, 100, tile, 32, 16);
    EPD_Dis_Part_myself(0, 10, tile, 0, 50, tile, 0, 90, tile, 0, 130, tile, 0, 170, tile, 32, 16);
    EPD_Update();
    EPD_Update_Fast();
    EPD_Part_Update();
    EPD_DeepSleep();
  });
  EXPECT_EQ(seen, 0);
}

}  // namespace

// _epd213, the extension under the Python package epd213: frames made by epd_panel's picture
// pipeline and text layout, the glass of a frame, and the panel driven through the driver. The
// library's state is global (the driver's pins, the canvas record), so the panel is one per
// process and every use of the canvas record is serialised. The interpreter's lock is released
// while the library reads pictures and while it sends and waits for the glass.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "2in13_epd.h"
#include "epd_gui.h"
#include "epd_region.h"
#include "frame.h"
#include "glass_picture.h"
#include "layout.h"
#include "pixel_rows.h"
#include "refresh_policy.h"
#include "text_layout.h"

namespace py = pybind11;

namespace epd::python {
namespace {

using compose::kGlassHeight;
using compose::kGlassWidth;

// Rows of a 1-bit Pillow image of the glass's size: 250 bits, padded to whole bytes.
constexpr std::size_t kGlassRowBytes = (kGlassWidth + 7) / 8;
constexpr std::size_t kGlassBitsBytes = kGlassRowBytes * kGlassHeight;

// The canvas record `Image` is the library's one canvas: whoever draws holds this.
std::mutex canvas_mutex;

// The panel: one per process. `panel_mutex` is held for the whole of every panel operation, so
// that one from another thread, and closing, wait for the one under way.
std::mutex panel_mutex;
bool panel_open = false;
// Which refresh each update takes, from the history the last program left for the panel; made
// when the panel is opened, before the GPIO set-up.
std::optional<refresh::Policy> policy;
bool touched = false;                    // something was sent since the panel was opened
uint8_t panel_frame[PANEL_FRAME_BYTES];  // what the region updates send from

PyObject* setup_error = nullptr;
PyObject* transfer_error = nullptr;
PyObject* panel_in_use_error = nullptr;

struct PythonError {
  PyObject* type;
  std::string message;
};

[[noreturn]] void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

[[noreturn]] void raise(const PythonError& error) {
  raise(error.type, error.message);
}

py::bytes frame_bytes(const uint8_t* frame) {
  return py::bytes(reinterpret_cast<const char*>(frame), PANEL_FRAME_BYTES);
}

// The 4000 bytes of a frame given from Python, or a ValueError.
std::string_view frame_of(const py::bytes& frame) {
  const std::string_view bytes = frame;
  if (bytes.size() != PANEL_FRAME_BYTES) {
    raise(PyExc_ValueError, "a frame is " + std::to_string(PANEL_FRAME_BYTES) + " bytes, not " +
                                std::to_string(bytes.size()));
  }
  return bytes;
}

compose::PictureSettings settings_of(int fit, int turn, int dither, bool invert) {
  compose::PictureSettings settings;
  settings.fit = static_cast<picture::Fit>(fit);
  settings.turn = static_cast<picture::Turn>(turn);
  settings.dither = static_cast<picture::Dither>(dither);
  settings.invert = invert;
  return settings;
}

// The frame of a glass picture, drawn through the canvas as epd_panel draws it.
py::bytes frame_of_glass(const picture::Picture& glass) {
  uint8_t frame[PANEL_FRAME_BYTES];
  {
    // A region update holds the canvas while it sends: wait for it without the interpreter.
    py::gil_scoped_release unlocked;
    const std::lock_guard lock(canvas_mutex);
    compose::draw_picture(glass, frame);
  }
  return frame_bytes(frame);
}

// The frame of the picture that `read` hands on, through epd_panel's steps from a picture to the
// glass; a ValueError naming `what` when it cannot be read.
py::bytes frame_of_picture(const std::string& what, const compose::PictureSettings& settings,
                           const compose::PictureRead& read) {
  std::string error;
  std::optional<picture::Picture> glass;
  {
    py::gil_scoped_release unlocked;
    glass = compose::glass_picture(read, settings, error);
  }
  if (!glass) raise(PyExc_ValueError, what + ": " + error);
  return frame_of_glass(*glass);
}

py::bytes frame_from_pixels(const py::bytes& data, int64_t width, int64_t height, int format,
                            int fit, int turn, int dither, bool invert) {
  const std::string_view pixels = data;
  const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(pixels.data()),
                                      pixels.size());
  return frame_of_picture(
      "image", settings_of(fit, turn, dither, invert), [&](picture::ImageSink& sink) {
        return picture::read_pixels(span, width, height, static_cast<picture::PixelFormat>(format),
                                    sink);
      });
}

// A file of a picture (its name or its bytes) through epd_panel's readers.
py::bytes frame_from_file(std::FILE* file, const std::string& what, int fit, int turn, int dither,
                          bool invert) {
  std::optional<std::string> error;
  std::optional<py::bytes> frame;
  try {
    frame =
        frame_of_picture(what, settings_of(fit, turn, dither, invert),
                         [&](picture::ImageSink& sink) { return picture::read_image(file, sink); });
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  return *frame;
}

py::bytes frame_from_path(const std::string& path, int fit, int turn, int dither, bool invert) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
  }
  return frame_from_file(file, path, fit, turn, dither, invert);
}

py::bytes frame_from_bytes(const py::bytes& data, int fit, int turn, int dither, bool invert) {
  const std::string_view bytes = data;
  // A reader only reads; the bytes object stays alive and unchanged while it does.
  if (bytes.empty()) raise(PyExc_ValueError, "picture bytes: empty file, not a picture");
  std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (file == nullptr) {
    PyErr_SetFromErrno(PyExc_OSError);
    throw py::error_already_set();
  }
  return frame_from_file(file, "picture bytes", fit, turn, dither, invert);
}

// A 1-bit picture of exactly the glass's size, as Pillow stores it (rows of 32 bytes, most
// significant bit leftmost, 1 white), drawn as it is.
py::bytes frame_from_bits(const py::bytes& data) {
  const std::string_view bits = data;
  if (bits.size() != kGlassBitsBytes) {
    raise(PyExc_ValueError, "a 1-bit picture of the glass is " + std::to_string(kGlassBitsBytes) +
                                " bytes, not " + std::to_string(bits.size()));
  }
  picture::Picture glass(kGlassWidth, kGlassHeight);
  for (int y = 0; y < kGlassHeight; y++) {
    for (int x = 0; x < kGlassWidth; x++) {
      const auto byte = static_cast<uint8_t>(
          bits[static_cast<std::size_t>(y) * kGlassRowBytes + static_cast<std::size_t>(x / 8)]);
      glass.set(x, y, (byte & (0x80 >> (x % 8))) != 0);
    }
  }
  return frame_of_glass(glass);
}

// Text as epd_panel's text lays it out and draws it: the frame, the lines that did not fit, and
// how many characters were shown as '?'.
py::tuple frame_of_text(const std::string& text, int font_height, int scale, int align,
                        int vertical, bool invert) {
  const GuiFont* font = compose::font_named(std::to_string(font_height));
  if (font == nullptr) {
    raise(PyExc_ValueError, "font " + std::to_string(font_height) +
                                ": the fonts are 8, 12, 16, 20 and 24 pixels high");
  }
  if (scale < 1 || scale > 15) {
    raise(PyExc_ValueError, "scale " + std::to_string(scale) + ": the scale is 1 to 15");
  }
  int replaced = 0;
  const std::string shown = compose::printable(text, &replaced);
  const auto layout = compose::lay_out_text(shown, *font, scale, static_cast<compose::Align>(align),
                                            static_cast<compose::VerticalAlign>(vertical),
                                            kGlassWidth, kGlassHeight);
  if (!layout) {
    raise(PyExc_ValueError, compose::name_of(*font) + " at scale " + std::to_string(scale) +
                                " has cells of " + std::to_string(font->width * scale) + " x " +
                                std::to_string(font->height * scale) +
                                " pixels, larger than the glass (250 x 122)");
  }
  uint8_t frame[PANEL_FRAME_BYTES];
  {
    py::gil_scoped_release unlocked;
    const std::lock_guard lock(canvas_mutex);
    compose::draw_text(*layout, *font, scale, invert, frame);
  }
  return py::make_tuple(frame_bytes(frame), layout->left_out, replaced);
}

// The frame `epd_panel compose --layout` makes of a layout's `text` (its relative file names
// starting in `folder`), and its warnings: one front end more for the same items.
py::tuple frame_of_layout(const std::string& text, const std::string& folder) {
  const compose::ParsedLayout parsed =
      compose::parse_layout(compose::layout_lines(text, "layout", folder));
  if (!parsed.error.empty()) raise(PyExc_ValueError, parsed.error);
  uint8_t frame[PANEL_FRAME_BYTES];
  compose::Composed composed;
  {
    py::gil_scoped_release unlocked;
    const std::lock_guard lock(canvas_mutex);
    composed = compose::compose(parsed.items, frame);
  }
  if (!composed.error.empty()) raise(PyExc_ValueError, composed.error);
  return py::make_tuple(frame_bytes(frame), composed.warnings);
}

// What the glass shows of a frame, as the bytes of a 1-bit Pillow image of 250 by 122.
py::bytes glass_bits(const py::bytes& frame) {
  const std::string_view bytes = frame_of(frame);
  const picture::Picture glass =
      compose::glass_of_frame(reinterpret_cast<const uint8_t*>(bytes.data()));
  std::string bits(kGlassBitsBytes, '\0');
  for (int y = 0; y < kGlassHeight; y++) {
    for (int x = 0; x < kGlassWidth; x++) {
      if (glass.white(x, y)) {
        bits[static_cast<std::size_t>(y) * kGlassRowBytes + static_cast<std::size_t>(x / 8)] |=
            static_cast<char>(0x80 >> (x % 8));
      }
    }
  }
  return py::bytes(bits);
}

// The panel.

// The failure the library met during the operation just ended, as the exception to raise; the
// one place where the driver's failures meet Python's exceptions.
PythonError setup_failure() {
  return PythonError{setup_error, std::string(EPD_Failure_Text(EPD_FAILURE_SETUP)) +
                                      " (the panel's pins and SPI channel are not reachable); "
                                      "nothing sent"};
}

std::optional<PythonError> failure_of_last_operation() {
  const uint32_t failure = EPD_Failure();
  const std::string text = EPD_Failure_Text(failure);
  switch (failure) {
    case EPD_FAILURE_NONE:
      return std::nullopt;
    case EPD_FAILURE_SETUP:
      return setup_failure();
    case EPD_FAILURE_BUSY_TIMEOUT:
      return PythonError{PyExc_TimeoutError, text};
    case EPD_FAILURE_TRANSFER:
      return PythonError{transfer_error, text};
    default:
      return PythonError{PyExc_OSError, text};
  }
}

// Runs `update` (refresh_policy.h's update path) on the panel with the interpreter's lock released
// and the panel held, then raises what the library met, or KeyboardInterrupt when Ctrl-C came
// meanwhile: every update leaves the controller in deep sleep, so an interrupted program leaves
// the panel resting.
void on_panel(const refresh::Update& update) {
  std::optional<PythonError> failure;
  std::string unrecorded;
  {
    py::gil_scoped_release unlocked;
    const std::lock_guard lock(panel_mutex);
    if (!panel_open) {
      failure = PythonError{PyExc_RuntimeError, "the panel is closed"};
    } else {
      refresh::Update sent = update;
      if (update.frame != nullptr) {
        std::copy(update.frame, update.frame + PANEL_FRAME_BYTES, panel_frame);
        sent.frame = panel_frame;
      }
      const refresh::Outcome outcome = policy->update(sent);
      failure = failure_of_last_operation();
      if (outcome.sent || failure) touched = true;
      unrecorded = outcome.unstored;
    }
  }
  if (failure) raise(*failure);
  if (!unrecorded.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, unrecorded.c_str(), 1) != 0) {
    throw py::error_already_set();
  }
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

void open_panel() {
  std::optional<PythonError> failure;
  {
    py::gil_scoped_release unlocked;
    const std::lock_guard lock(panel_mutex);
    std::string error;
    const std::optional<refresh::Limits> limits = refresh::limits_from_environment(error);
    if (panel_open) {
      failure = PythonError{panel_in_use_error,
                            "the panel is already open in this process (one Panel at a time: "
                            "the driver's state is the process's)"};
    } else if (!limits) {
      failure = PythonError{PyExc_ValueError, error};
    } else {
      // The history read, then the GPIO library set up once a process; what an update leaves is
      // recorded, or the history kept when the panel is closed untouched.
      policy = refresh::Policy::open(*limits);
      if (policy) {
        panel_open = true;
        touched = false;
      } else {
        // The set-up's failure as the driver noted it, or as the set-up's answer says.
        failure = failure_of_last_operation();
        if (!failure) failure = setup_failure();
      }
    }
  }
  if (failure) raise(*failure);
}

// Waits for the operation under way (which leaves the controller in deep sleep, as every one
// does), keeps the refresh history as it was when nothing was sent, and frees the panel for
// another Panel.
void close_panel() {
  std::string error;
  {
    py::gil_scoped_release unlocked;
    const std::lock_guard lock(panel_mutex);
    if (!panel_open) return;
    if (!touched && !policy->keep(error) && error.empty()) {
      error = "the refresh history could not be stored";
    }
    policy.reset();
    panel_open = false;
  }
  if (!error.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, error.c_str(), 1) != 0) {
    throw py::error_already_set();
  }
}

// The whole frame: a full refresh when `partial` is false, else the refresh policy's choice (a
// ghost-free partial refresh, or a full one when the glass is unknown or one is due).
void show(const py::bytes& frame, bool partial) {
  const std::string_view bytes = frame_of(frame);
  refresh::Update update;
  update.frame = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!partial) update.forced = refresh::Kind::full;
  on_panel(update);
}

// The ghost-free update of the columns x0 to x1 - 1 of the lines y0 to y1 - 1 of the landscape
// glass, from `frame`; the rest of the glass keeps what it shows. When the refresh policy says a
// full refresh is due (the glass unknown, or the limits reached), the whole frame with one.
void update(const py::bytes& frame, int x0, int y0, int x1, int y1) {
  const std::string_view bytes = frame_of(frame);
  if (x0 < 0 || y0 < 0 || x1 > kGlassWidth || y1 > kGlassHeight || x0 >= x1 || y0 >= y1) {
    raise(PyExc_ValueError, "box (" + std::to_string(x0) + ", " + std::to_string(y0) + ", " +
                                std::to_string(x1) + ", " + std::to_string(y1) +
                                ") is not a box of the glass: 0 <= x0 < x1 <= 250 and "
                                "0 <= y0 < y1 <= 122");
  }
  refresh::Update update;
  update.frame = reinterpret_cast<const uint8_t*>(bytes.data());
  update.box = refresh::Box{static_cast<uint16_t>(x0), static_cast<uint16_t>(y0),
                            static_cast<uint16_t>(x1), static_cast<uint16_t>(y1)};
  update.canvas = &canvas_mutex;
  on_panel(update);
}

void sleep_panel() {
  on_panel({});
}

// The driver's own steps, one call each, for the benchmark that compares the module with the
// usual Python way of sending a frame (a loop that sends one byte a call). Not part of epd213.
void open_for_bytes() {
  const std::lock_guard lock(panel_mutex);
  if (!panel_open) raise(PyExc_RuntimeError, "the panel is closed");
}

}  // namespace
}  // namespace epd::python

PYBIND11_MODULE(_epd213, m) {
  using namespace epd::python;
  m.doc() = "The library under the Python package epd213; use epd213 itself.";
  setup_error = PyErr_NewExceptionWithDoc(
      "epd213.SetupError", "The panel's GPIO lines or SPI channel could not be set up.",
      PyExc_OSError, nullptr);
  transfer_error = PyErr_NewExceptionWithDoc("epd213.TransferError",
                                             "A transfer to the panel's controller failed.",
                                             PyExc_OSError, nullptr);
  panel_in_use_error = PyErr_NewExceptionWithDoc("epd213.PanelInUseError",
                                                 "A Panel is already open in this process.",
                                                 PyExc_RuntimeError, nullptr);
  m.attr("SetupError") = py::handle(setup_error);
  m.attr("TransferError") = py::handle(transfer_error);
  m.attr("PanelInUseError") = py::handle(panel_in_use_error);
  m.attr("BACKEND") = EPD_PYTHON_BACKEND;
  m.attr("FRAME_BYTES") = PANEL_FRAME_BYTES;
  m.attr("GLASS_WIDTH") = kGlassWidth;
  m.attr("GLASS_HEIGHT") = kGlassHeight;

  m.def("frame_from_pixels", &frame_from_pixels);
  m.def("frame_from_path", &frame_from_path);
  m.def("frame_from_bytes", &frame_from_bytes);
  m.def("frame_from_bits", &frame_from_bits);
  m.def("frame_of_text", &frame_of_text);
  m.def("frame_of_layout", &frame_of_layout);
  m.def("glass_bits", &glass_bits);
  m.def("open_panel", &open_panel);
  m.def("close_panel", &close_panel);
  m.def("show", &show);
  m.def("update", &update);
  m.def("sleep", &sleep_panel);
  m.def("_step_set_up", [] {
    open_for_bytes();
    EPD_HW_Init();
  });
  m.def("_step_command", [](uint8_t command) {
    open_for_bytes();
    Epaper_Write_Command(command);
  });
  m.def("_step_data", [](uint8_t data) {
    open_for_bytes();
    Epaper_Write_Data(data);
  });
  m.def("_step_refresh_and_sleep", [] {
    open_for_bytes();
    EPD_Update();
    EPD_DeepSleep();
  });
}

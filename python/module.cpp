// _epd213, the extension under the Python package epd213: frames made by the frame-making
// library (compose/), the glass of a frame, and the panel driven through the driver. The
// library's state is global (the driver's pins, the canvas record), so the panel is one per
// process and every use of the canvas record is serialised. The interpreter's lock is released
// while the library reads pictures and while it sends and waits for the glass.
//
// Every argument from Python is checked here, strictly, before anything is copied or sent: a
// wrong type is a TypeError and a wrong value a ValueError, each one short line naming the
// argument. The names of the options and their ranges come from the library's own tables.
#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "2in13_epd.h"
#include "epd_gui.h"
#include "frame.h"
#include "glass_picture.h"
#include "layout.h"
#include "option_names.h"
#include "pixel_rows.h"
#include "refresh_policy.h"
#include "refresh_store.h"
#include "text_layout.h"

namespace py = pybind11;

namespace epd::python {
namespace {

using compose::kGlassHeight;
using compose::kGlassWidth;
using compose::kMemoryHeight;

// Rows of a 1-bit Pillow image 250 pixels wide: 250 bits, padded to whole bytes.
constexpr std::size_t kGlassRowBytes = (kGlassWidth + 7) / 8;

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
bool let_go =
    false;  // the panel let go since the GPIO library was set up: the next Panel sets it up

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

// Arguments.

// A value as a message shows it: its repr, cut short.
std::string shown(py::handle value) {
  constexpr std::size_t kLongest = 40;
  PyObject* repr = PyObject_Repr(value.ptr());
  std::string text = "?";
  if (repr != nullptr) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(repr, &size);
    if (utf8 != nullptr) text.assign(utf8, static_cast<std::size_t>(size));
    Py_DECREF(repr);
  }
  PyErr_Clear();
  if (text.size() > kLongest) text = text.substr(0, kLongest - 3) + "...";
  return text;
}

[[noreturn]] void wrong_type(const std::string& argument, const std::string& wanted,
                             py::handle value) {
  raise(PyExc_TypeError, argument + " is " + wanted + ", not " + Py_TYPE(value.ptr())->tp_name);
}

std::string listed(const std::vector<std::string>& names, const char* last_joint) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); i++) {
    if (i > 0) text += i + 1 == names.size() ? last_joint : ", ";
    text += names[i];
  }
  return text;
}

bool flag(const char* argument, py::handle value) {
  if (!PyBool_Check(value.ptr())) wrong_type(argument, "True or False", value);
  return value.ptr() == Py_True;
}

bool is_whole(py::handle value) {
  return !PyBool_Check(value.ptr()) && PyIndex_Check(value.ptr());
}

// A whole number (an int, or anything with __index__, but not a bool) from `lowest` to
// `highest`; nothing when it lies outside them, however far.
std::optional<int64_t> whole(const std::string& argument, py::handle value, int64_t lowest,
                             int64_t highest) {
  if (!is_whole(value)) wrong_type(argument, "an int", value);
  const auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || n < lowest || n > highest) return std::nullopt;
  return n;
}

// The UTF-8 of a str; a ValueError for one that UTF-8 cannot carry (a lone surrogate).
std::string utf8_of(const char* argument, py::handle value) {
  if (!PyUnicode_Check(value.ptr())) wrong_type(argument, "a str", value);
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (utf8 == nullptr) {
    PyErr_Clear();
    raise(PyExc_ValueError, std::string(argument) +
                                " holds a lone surrogate (U+D800 to U+DFFF), which UTF-8 cannot "
                                "carry");
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

// One of the names a reader of option_names.h takes; `numbers`: a whole number is given as the
// name it is written as (turn 90).
template <typename T>
T choice(const char* argument, py::handle value, bool (*named)(std::string_view, T&),
         const std::vector<std::string_view>& names, bool numbers = false) {
  std::string name;
  if (numbers && is_whole(value)) {
    const std::optional<int64_t> number = whole(argument, value, INT32_MIN, INT32_MAX);
    if (number) name = std::to_string(*number);
  } else if (PyUnicode_Check(value.ptr())) {
    name = utf8_of(argument, value);
  } else {
    wrong_type(argument, numbers ? "an int or a str" : "a str", value);
  }
  T meaning{};
  if (name.empty() || !named(name, meaning)) {
    std::vector<std::string> quoted;
    for (const std::string_view n : names) {
      const bool number = !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
      quoted.push_back(numbers && number ? std::string(n) : "'" + std::string(n) + "'");
    }
    raise(PyExc_ValueError, std::string(argument) + " " + shown(value) + ": " + argument +
                                " takes " + listed(quoted, " or "));
  }
  return meaning;
}

compose::PictureSettings settings_of(py::handle fit, py::handle turn, py::handle dither,
                                     py::handle tone, py::handle invert) {
  compose::PictureSettings settings;
  settings.fit = choice("fit", fit, &compose::fit_named, compose::fit_names());
  settings.turn = choice("turn", turn, &compose::turn_named, compose::turn_names(), true);
  settings.dither = choice("dither", dither, &compose::dither_named, compose::dither_names());
  settings.tone.mode = choice("tone", tone, &compose::tone_named, compose::tone_names());
  settings.invert = flag("invert", invert);
  return settings;
}

// The bytes of a bytes-like argument (bytes, bytearray, memoryview, array ...); an int, which
// bytes() would take for a count, is refused.
std::string bytes_of(const char* argument, py::handle value) {
  if (!PyObject_CheckBuffer(value.ptr())) {
    wrong_type(argument, "bytes-like (bytes, bytearray, memoryview)", value);
  }
  Py_buffer view;
  if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_SIMPLE) != 0) {
    PyErr_Clear();
    raise(PyExc_ValueError, std::string(argument) + ": not one contiguous run of bytes");
  }
  std::string bytes(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
  PyBuffer_Release(&view);
  return bytes;
}

// The 4000 bytes of a frame given from Python.
std::string frame_of(const char* argument, py::handle value) {
  std::string bytes = bytes_of(argument, value);
  if (bytes.size() != PANEL_FRAME_BYTES) {
    raise(PyExc_ValueError, std::string(argument) + ": a frame is " +
                                std::to_string(PANEL_FRAME_BYTES) + " bytes, not " +
                                std::to_string(bytes.size()));
  }
  return bytes;
}

// The frame of show() and update(), checked by frame_of above.
std::string_view frame_of(const py::bytes& frame) {
  return std::string_view(frame);
}

struct Box {
  int x0, y0, x1, y1;
};

// A box of the landscape glass: four whole numbers x0, y0, x1, y1 with 0 <= x0 < x1 <= 250 and
// 0 <= y0 < y1 <= 122.
Box box_of(py::handle value) {
  const std::string wanted = "four ints (x0, y0, x1, y1)";
  if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
      PyByteArray_Check(value.ptr()) || !PySequence_Check(value.ptr())) {
    wrong_type("box", wanted, value);
  }
  const auto items = py::reinterpret_borrow<py::sequence>(value);
  const std::string refused = "box " + shown(value) + " is not a box of the glass: " + wanted +
                              " with 0 <= x0 < x1 <= " + std::to_string(kGlassWidth) +
                              " and 0 <= y0 < y1 <= " + std::to_string(kGlassHeight);
  if (items.size() != 4) raise(PyExc_ValueError, refused);
  int corner[4];
  for (std::size_t i = 0; i < 4; i++) {
    const py::object item = items[i];
    if (!is_whole(item)) wrong_type("box", wanted, value);
    const std::optional<int64_t> number = whole("box", item, 0, kGlassWidth);
    if (!number) raise(PyExc_ValueError, refused);
    corner[i] = static_cast<int>(*number);
  }
  const Box box{corner[0], corner[1], corner[2], corner[3]};
  if (box.x0 >= box.x1 || box.y0 >= box.y1 || box.y1 > kGlassHeight) {
    raise(PyExc_ValueError, refused);
  }
  return box;
}

// The limits epd_panel reads pictures within, checked for a Pillow image before a byte of it is
// converted or copied.
void check_size(py::handle width, py::handle height) {
  const std::optional<int64_t> w = whole("width", width, 0, INT64_MAX);
  const std::optional<int64_t> h = whole("height", height, 0, INT64_MAX);
  const std::optional<std::string> refused =
      picture::check_size("Pillow", w.value_or(INT64_MAX), h.value_or(INT64_MAX), {});
  if (refused) raise(PyExc_ValueError, "image: " + *refused);
}

// Pictures.

py::bytes frame_bytes(const uint8_t* frame) {
  return py::bytes(reinterpret_cast<const char*>(frame), PANEL_FRAME_BYTES);
}

// The rows of a 1-bit Pillow image of `picture`: rows of 32 bytes for 250 pixels, most
// significant bit leftmost, 1 white.
py::bytes bits_of(const picture::Picture& picture) {
  const std::size_t row_bytes = (static_cast<std::size_t>(picture.width) + 7) / 8;
  std::string bits(row_bytes * static_cast<std::size_t>(picture.height), '\0');
  for (int y = 0; y < picture.height; y++) {
    for (int x = 0; x < picture.width; x++) {
      if (picture.white(x, y)) {
        bits[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 8)] |=
            static_cast<char>(0x80 >> (x % 8));
      }
    }
  }
  return py::bytes(bits);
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

// `box`: the width and height of a box of the glass to make the picture for, instead of the
// whole glass.
using BoxSize = std::optional<std::pair<int, int>>;

BoxSize box_size_of(py::handle value) {
  if (value.is_none()) return std::nullopt;
  const auto size = py::reinterpret_borrow<py::tuple>(value);
  return std::pair(size[0].cast<int>(), size[1].cast<int>());
}

// The frame of the picture that `read` hands on through epd_panel's steps from a picture to the
// glass, or with `box` the bits of a 1-bit Pillow image of the box; a ValueError naming `what`
// when it cannot be read. `interrupted` says, after the read, that a signal's handler raised.
py::bytes made_of(const std::string& what, const compose::PictureSettings& settings,
                  const BoxSize& box, const compose::PictureRead& read,
                  const bool* interrupted = nullptr) {
  std::string error;
  std::optional<picture::Picture> made;
  {
    py::gil_scoped_release unlocked;
    made = box ? compose::box_picture(read, settings, box->first, box->second, error)
               : compose::glass_picture(read, settings, error);
  }
  if (interrupted != nullptr && *interrupted) throw py::error_already_set();
  if (!made) raise(PyExc_ValueError, what + ": " + error);
  return box ? bits_of(*made) : frame_of_glass(*made);
}

// The pixel formats of the Pillow modes the reader takes as they are; the package converts the
// others to one of them first.
std::optional<picture::PixelFormat> format_of_mode(std::string_view mode) {
  if (mode == "L") return picture::PixelFormat::grey;
  if (mode == "LA") return picture::PixelFormat::grey_alpha;
  if (mode == "RGB") return picture::PixelFormat::rgb;
  if (mode == "RGBX") return picture::PixelFormat::rgbx;
  if (mode == "RGBA") return picture::PixelFormat::rgba;
  return std::nullopt;
}

// The rows of one band of a picture handed to a sink at their place in the whole picture, which
// the sink has begun.
class PlacedBand : public picture::ImageSink {
 public:
  PlacedBand(picture::ImageSink& sink, int first_row) : sink_(sink), first_row_(first_row) {}
  int reduction_for(int, int) override { return 1; }
  void begin(int, int) override {}
  void pixels(int y, int first, int step, int count, const float* grey) override {
    sink_.pixels(first_row_ + y, first, step, count, grey);
  }

 private:
  picture::ImageSink& sink_;
  int first_row_;
};

// A Pillow image of `width` by `height` through epd_panel's steps, its pixels asked of
// `bands(y, rows)` (the bytes of those rows in `mode`) a band at a time: the image is converted
// band by band, so that what it takes beside the image itself is a band's, whatever its size.
py::bytes frame_from_pixels(py::handle bands, py::handle width, py::handle height, py::handle mode,
                            py::handle fit, py::handle turn, py::handle dither, py::handle tone,
                            py::handle invert, py::handle box) {
  constexpr int64_t kBandRows = 64;
  check_size(width, height);
  const compose::PictureSettings settings = settings_of(fit, turn, dither, tone, invert);
  const std::optional<picture::PixelFormat> format = format_of_mode(utf8_of("mode", mode));
  if (!format) raise(PyExc_ValueError, "image: no reader for Pillow mode " + shown(mode));
  if (!PyCallable_Check(bands.ptr())) wrong_type("bands", "callable", bands);
  const int64_t w = width.cast<int64_t>(), h = height.cast<int64_t>();
  bool raised = false;
  const auto read = [&](picture::ImageSink& sink) -> std::optional<std::string> {
    sink.begin(static_cast<int>(w), static_cast<int>(h));
    for (int64_t y = 0; y < h; y += kBandRows) {
      const int64_t rows = std::min(kBandRows, h - y);
      py::object band;
      std::string_view pixels;
      {
        const py::gil_scoped_acquire locked;
        try {
          band = py::reinterpret_borrow<py::object>(bands)(y, rows);
          if (!PyBytes_Check(band.ptr())) wrong_type("a band of pixels", "bytes", band);
          // A bytes object, which nothing changes while it is read without the lock.
          pixels = py::reinterpret_borrow<py::bytes>(band);
        } catch (py::error_already_set& error) {
          error.restore();
          raised = true;
          return std::string("a band of pixels could not be made");
        }
      }
      PlacedBand placed(sink, static_cast<int>(y));
      const std::optional<std::string> refused = picture::read_pixels(
          std::span(reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size()), w, rows,
          *format, placed);
      const py::gil_scoped_acquire locked;
      band = py::object();
      if (refused) return refused;
    }
    return std::nullopt;
  };
  return made_of("image", settings, box_size_of(box), read, &raised);
}

// A picture file opened and read with the interpreter's lock released: the open (of a FIFO with
// no writer yet, say) and every read wait without it, and a signal that comes meanwhile ends the
// wait when its Python handler raises (Ctrl-C's KeyboardInterrupt), the exception then pending.
class UnlockedFile {
 public:
  UnlockedFile() = default;
  UnlockedFile(const UnlockedFile&) = delete;
  UnlockedFile& operator=(const UnlockedFile&) = delete;
  ~UnlockedFile() {
    if (stream_ != nullptr) {
      std::fclose(stream_);
    } else if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  // Opens `path` for reading; false with errno set when it cannot, or when interrupted.
  bool open(const std::string& path) {
    for (;;) {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ >= 0) break;
      if (errno != EINTR || raised()) return false;
    }
    const cookie_io_functions_t functions{&UnlockedFile::read, nullptr, nullptr, nullptr};
    stream_ = fopencookie(this, "rb", functions);
    return stream_ != nullptr;
  }

  std::FILE* stream() const { return stream_; }
  const bool* interrupted() const { return &interrupted_; }

 private:
  static ssize_t read(void* cookie, char* buffer, std::size_t size) {
    auto* file = static_cast<UnlockedFile*>(cookie);
    for (;;) {
      const ssize_t got = ::read(file->fd_, buffer, size);
      if (got >= 0 || errno != EINTR) return got;
      if (file->raised()) return -1;
    }
  }

  // Runs the Python handlers of the signals that came; true when one raised.
  bool raised() {
    const py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() == 0) return false;
    interrupted_ = true;
    errno = EINTR;
    return true;
  }

  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  bool interrupted_ = false;
};

// A file of a picture by its name, through epd_panel's readers.
py::bytes frame_from_path(py::handle path, py::handle fit, py::handle turn, py::handle dither,
                          py::handle tone, py::handle invert, py::handle box) {
  const compose::PictureSettings settings = settings_of(fit, turn, dither, tone, invert);
  if (!PyBytes_Check(path.ptr())) wrong_type("path", "bytes (os.fsencode)", path);
  const std::string name = py::reinterpret_borrow<py::bytes>(path);
  if (name.find('\0') != std::string::npos) {
    raise(PyExc_ValueError, "picture " + shown(path) + ": a file name holds no NUL byte");
  }
  UnlockedFile file;
  bool opened = false;
  {
    py::gil_scoped_release unlocked;
    opened = file.open(name);
  }
  if (*file.interrupted()) throw py::error_already_set();
  // The name as Python spells it (os.fsdecode), for the OSError; in a message, its UTF-8 with
  // any byte that is not UTF-8 as a backslash escape.
  const auto decoded = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
  if (!decoded) throw py::error_already_set();
  if (!opened) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, decoded.ptr());
    throw py::error_already_set();
  }
  const auto spelled = py::reinterpret_steal<py::object>(
      PyUnicode_AsEncodedString(decoded.ptr(), "utf-8", "backslashreplace"));
  if (!spelled) throw py::error_already_set();
  return made_of(
      py::reinterpret_borrow<py::bytes>(spelled).cast<std::string>(), settings, box_size_of(box),
      [&](picture::ImageSink& sink) { return picture::read_image(file.stream(), sink); },
      file.interrupted());
}

// The bytes of a picture file.
py::bytes frame_from_bytes(py::handle data, py::handle fit, py::handle turn, py::handle dither,
                           py::handle tone, py::handle invert, py::handle box) {
  const compose::PictureSettings settings = settings_of(fit, turn, dither, tone, invert);
  // A bytes object is read where it is; anything else (a bytearray another thread may change
  // while the reader runs without the interpreter's lock) from a copy.
  std::string copy;
  std::string_view bytes;
  if (PyBytes_Check(data.ptr())) {
    bytes = py::reinterpret_borrow<py::bytes>(data);
  } else {
    copy = bytes_of("picture", data);
    bytes = copy;
  }
  if (bytes.empty()) raise(PyExc_ValueError, "picture bytes: empty file, not a picture");
  // fmemopen in "rb" only reads.
  std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (file == nullptr) {
    PyErr_SetFromErrno(PyExc_OSError);
    throw py::error_already_set();
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(file, &std::fclose);
  return made_of("picture bytes", settings, box_size_of(box),
                 [&](picture::ImageSink& sink) { return picture::read_image(file, sink); });
}

// A 1-bit picture as Pillow stores it, 250 pixels wide and as high as the glass or as the
// controller's memory, its pixels as they are (inverted with `invert`): the frame holds each
// pixel in its place, lines 122 to 127 lying beyond the glass.
py::bytes frame_from_bits(py::handle data, py::handle invert) {
  const bool inverted = flag("invert", invert);
  const std::string bits = bytes_of("bits", data);
  const std::size_t glass = kGlassRowBytes * kGlassHeight, memory = kGlassRowBytes * kMemoryHeight;
  if (bits.size() != glass && bits.size() != memory) {
    raise(PyExc_ValueError, "a 1-bit picture of the glass is " + std::to_string(glass) +
                                " bytes, of the memory " + std::to_string(memory) + ", not " +
                                std::to_string(bits.size()));
  }
  const int lines = static_cast<int>(bits.size() / kGlassRowBytes);
  uint8_t frame[PANEL_FRAME_BYTES];
  std::fill(frame, frame + PANEL_FRAME_BYTES, uint8_t{0xFF});
  for (int y = 0; y < lines; y++) {
    for (int x = 0; x < kGlassWidth; x++) {
      const auto byte = static_cast<uint8_t>(
          bits[static_cast<std::size_t>(y) * kGlassRowBytes + static_cast<std::size_t>(x / 8)]);
      const bool white = ((byte & (0x80 >> (x % 8))) != 0) != inverted;
      // Landscape pixel (x, y) is bit y of frame row x, most significant first.
      if (!white) {
        frame[static_cast<std::size_t>(x) * PANEL_ROW_BYTES + static_cast<std::size_t>(y / 8)] &=
            static_cast<uint8_t>(~(0x80 >> (y % 8)));
      }
    }
  }
  return frame_bytes(frame);
}

// Text as epd_panel's text lays it out and draws it: the frame, the lines that did not fit, and
// how many characters were shown as '?'.
py::tuple frame_of_text(py::handle text_value, py::handle font_value, py::handle scale_value,
                        py::handle align_value, py::handle vertical_value, py::handle invert) {
  const std::string text = utf8_of("text", text_value);
  const std::vector<int> heights = compose::font_heights();
  const std::optional<int64_t> height = whole("font", font_value, 1, INT32_MAX);
  const GuiFont* font = height ? compose::font_named(std::to_string(*height)) : nullptr;
  if (font == nullptr) {
    std::vector<std::string> names;
    for (const int h : heights)
      names.push_back(std::to_string(h));
    raise(PyExc_ValueError, "font " + shown(font_value) + ": the fonts are " +
                                listed(names, " and ") + " pixels high");
  }
  const std::optional<int64_t> scale =
      whole("scale", scale_value, compose::kMinScale, compose::kMaxScale);
  if (!scale) {
    raise(PyExc_ValueError, "scale " + shown(scale_value) + ": the scale is " +
                                std::to_string(compose::kMinScale) + " to " +
                                std::to_string(compose::kMaxScale));
  }
  const compose::Align align =
      choice("align", align_value, &compose::align_named, compose::align_names());
  const compose::VerticalAlign vertical =
      choice("valign", vertical_value, &compose::vertical_named, compose::vertical_names());
  const bool inverted = flag("invert", invert);
  const int times = static_cast<int>(*scale);
  int replaced = 0;
  const std::string printable = compose::printable(text, &replaced);
  const auto layout =
      compose::lay_out_text(printable, *font, times, align, vertical, kGlassWidth, kGlassHeight);
  if (!layout) {
    raise(PyExc_ValueError, compose::name_of(*font) + " at scale " + std::to_string(times) +
                                " has cells of " + std::to_string(font->width * times) + " x " +
                                std::to_string(font->height * times) +
                                " pixels, larger than the glass (" + std::to_string(kGlassWidth) +
                                " x " + std::to_string(kGlassHeight) + ")");
  }
  uint8_t frame[PANEL_FRAME_BYTES];
  {
    py::gil_scoped_release unlocked;
    const std::lock_guard lock(canvas_mutex);
    compose::draw_text(*layout, *font, times, inverted, frame);
  }
  return py::make_tuple(frame_bytes(frame), layout->left_out, replaced);
}

// The frame `epd_panel compose --layout` makes of a layout's `text` (its relative file names
// starting in `folder`, bytes as os.fsencode gives them), and its warnings: one front end more
// for the same items.
py::tuple frame_of_layout(py::handle text_value, py::handle folder_value) {
  const std::string text = utf8_of("layout", text_value);
  if (!PyBytes_Check(folder_value.ptr())) wrong_type("folder", "bytes (os.fsencode)", folder_value);
  const std::string folder = py::reinterpret_borrow<py::bytes>(folder_value);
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

// What the glass shows of a frame, as the bytes of a 1-bit Pillow image of the glass.
py::bytes glass_bits(py::handle frame) {
  const std::string bytes = frame_of("frame", frame);
  return bits_of(compose::glass_of_frame(reinterpret_cast<const uint8_t*>(bytes.data())));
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
      std::string held;
      policy = refresh::Policy::open(
          *limits, let_go ? refresh::SetUp::again : refresh::SetUp::unless_done, &held);
      if (policy) {
        let_go = false;
        panel_open = true;
        touched = false;
      } else {
        // The service that holds the panel, or the set-up's failure as the driver noted it, or
        // as the set-up's answer says.
        if (!held.empty()) {
          failure = PythonError{setup_error, held + "; nothing sent"};
        } else {
          failure = failure_of_last_operation();
          if (!failure) failure = setup_failure();
        }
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
// glass (a box as box_of checks it), from `frame`; the rest of the glass keeps what it shows. When
// the refresh policy says a full refresh is due (the glass unknown, or the limits reached), the
// whole frame with one.
void update(const py::bytes& frame, int x0, int y0, int x1, int y1) {
  const std::string_view bytes = frame_of(frame);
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

// The driver and the simulator print on C's standard output, which has a buffer apart from
// Python's sys.stdout: around each call that can print, Python's lines so far go out first and
// the library's right after, so that both come in order whatever standard output is (a terminal,
// a pipe, a log).
class ConsoleInOrder {
 public:
  ConsoleInOrder() {
    PyObject* out = PySys_GetObject("stdout");  // borrowed
    if (out == nullptr || out == Py_None) return;
    PyObject* flushed = PyObject_CallMethod(out, "flush", nullptr);
    if (flushed == nullptr) {
      PyErr_Clear();
    } else {
      Py_DECREF(flushed);
    }
  }
  ~ConsoleInOrder() { std::fflush(stdout); }
  ConsoleInOrder(const ConsoleInOrder&) = delete;
  ConsoleInOrder& operator=(const ConsoleInOrder&) = delete;
};

// The panel's operations as the package calls them: the arguments checked, then the operation,
// the console kept in order.
void show_checked(py::handle frame, py::handle partial) {
  const bool partial_refresh = flag("partial", partial);
  const py::bytes bytes(frame_of("frame", frame));
  const ConsoleInOrder order;
  show(bytes, partial_refresh);
}

void update_checked(py::handle frame, py::handle box_value) {
  const Box box = box_of(box_value);
  const py::bytes bytes(frame_of("frame", frame));
  const ConsoleInOrder order;
  update(bytes, box.x0, box.y0, box.x1, box.y1);
}

// Closing, then letting go of the panel for the next program: the simulated panel ends its run
// (the next Panel of this process sets the GPIO library up again and goes on with the film
// strip).
void close_and_let_go() {
  const ConsoleInOrder order;
  close_panel();
  const py::gil_scoped_release unlocked;
  const std::lock_guard lock(panel_mutex);
  if (!panel_open && !let_go && EPD_GPIO_Init_Succeeded() && refresh::store::let_go()) {
    let_go = true;
  }
}

template <void (*operation)()>
void in_order() {
  const ConsoleInOrder order;
  operation();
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

  m.attr("MEMORY_HEIGHT") = kMemoryHeight;
  m.attr("FONT_HEIGHTS") = py::tuple(py::cast(epd::compose::font_heights()));

  m.def("check_size", &check_size);
  m.def("check_settings", [](py::handle fit, py::handle turn, py::handle dither, py::handle tone,
                             py::handle invert) { settings_of(fit, turn, dither, tone, invert); });
  m.def("check_box", [](py::handle box) {
    const Box checked = box_of(box);
    return py::make_tuple(checked.x0, checked.y0, checked.x1, checked.y1);
  });
  m.def("frame_from_pixels", &frame_from_pixels);
  m.def("frame_from_path", &frame_from_path);
  m.def("frame_from_bytes", &frame_from_bytes);
  m.def("frame_from_bits", &frame_from_bits);
  m.def("frame_of_text", &frame_of_text);
  m.def("frame_of_layout", &frame_of_layout);
  m.def("glass_bits", &glass_bits);
  m.def("open_panel", &in_order<&open_panel>);
  m.def("close_panel", &close_and_let_go);
  m.def("show", &show_checked);
  m.def("update", &update_checked);
  m.def("sleep", &in_order<&sleep_panel>);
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

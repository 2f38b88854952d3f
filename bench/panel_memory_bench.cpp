// Benchmark of epd_panel's memory: the peak resident memory of whole runs of `epd_panel show` on
// the worst pictures it may be handed, each run a process of its own on the simulated panel in fast
// virtual time (its peak read from wait4). The pictures, made here: PNG files of 41 bytes whose
// ancillary chunk (tEXt, zTXt, iTXt, sPLT, pCAL, sCAL) declares 2 GB; a PNG whose zTXt chunk
// inflates to 16 MB; a 4000 x 3000 photograph as a PNG and as a progressive JPEG (libjpeg keeps its
// coefficients); a 20,000 x 20,000 1-bit PNG, the largest the limits let through; and a picture of
// the glass's own size, the floor. Counters: peak_rss_MB, the largest of the runs; exit_status,
// the program's (0 shown, 2 refused).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "panel_picture_files.h"

using namespace epd::testing;

extern char** environ;

namespace {

namespace fs = std::filesystem;
using picture_files::Bytes;

fs::path folder() {
  static const fs::path path = [] {
    fs::path made = fs::temp_directory_path() / ("epd_panel_memory_" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  return path;
}

void put_uint32(Bytes& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void put_chunk(Bytes& png, const char* type, const Bytes& data) {
  put_uint32(png, static_cast<uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const uLong crc = crc32(0, png.data() + start, static_cast<uInt>(png.size() - start));
  put_uint32(png, static_cast<uint32_t>(crc));
}

Bytes png_start() {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_uint32(header, 16);
  put_uint32(header, 16);
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, not interlaced
  put_chunk(png, "IHDR", header);
  return png;
}

// The signature, the header and a chunk of `type` that declares 2^31 - 1 bytes and ends there.
Bytes declared_chunk_png(const char* type) {
  Bytes png = png_start();
  put_uint32(png, 0x7FFFFFFF);
  png.insert(png.end(), type, type + 4);
  return png;
}

// A whole 16 x 16 picture with a zTXt chunk of 16 MB of zeros, deflated.
Bytes inflating_text_png() {
  Bytes png = png_start();
  const std::vector<uint8_t> zeros(16u << 20, 0);
  uLongf packed_size = compressBound(zeros.size());
  Bytes packed(packed_size);
  compress2(packed.data(), &packed_size, zeros.data(), zeros.size(), 9);
  packed.resize(packed_size);
  Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  text.insert(text.end(), packed.begin(), packed.end());
  put_chunk(png, "zTXt", text);
  Bytes rows;
  for (int y = 0; y < 16; y++) {
    rows.push_back(0);
    for (int x = 0; x < 16; x++)
      rows.push_back(static_cast<uint8_t>(x * 16));
  }
  uLongf image_size = compressBound(rows.size());
  Bytes image(image_size);
  compress2(image.data(), &image_size, rows.data(), rows.size(), 9);
  image.resize(image_size);
  put_chunk(png, "IDAT", image);
  put_chunk(png, "IEND", {});
  return png;
}

picture_files::Raster photograph() {
  picture_files::Raster raster(4000, 3000, 3);
  uint32_t noise = 12345;
  for (int y = 0; y < raster.height; y++) {
    for (int x = 0; x < raster.width; x++) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>(noise >> 27) - 16;
      for (int c = 0; c < 3; c++) {
        raster.at(x, y, c) = static_cast<uint8_t>(std::clamp((x + y * c) % 256 + grain, 0, 255));
      }
    }
  }
  return raster;
}

struct Input {
  const char* name;
  const char* file;
  void (*write)(const std::string& path);
};

const Input kInputs[] = {
    {"tEXt of 2 GB", "text.png",
     [](const std::string& p) { picture_files::save(p, declared_chunk_png("tEXt")); }},
    {"zTXt of 2 GB", "ztxt.png",
     [](const std::string& p) { picture_files::save(p, declared_chunk_png("zTXt")); }},
    {"iTXt of 2 GB", "itxt.png",
     [](const std::string& p) { picture_files::save(p, declared_chunk_png("iTXt")); }},
    {"sPLT of 2 GB", "splt.png",
     [](const std::string& p) { picture_files::save(p, declared_chunk_png("sPLT")); }},
    {"pCAL of 2 GB", "pcal.png",
     [](const std::string& p) { picture_files::save(p, declared_chunk_png("pCAL")); }},
    {"sCAL of 2 GB", "scal.png",
     [](const std::string& p) { picture_files::save(p, declared_chunk_png("sCAL")); }},
    {"zTXt inflating to 16 MB", "inflating.png",
     [](const std::string& p) { picture_files::save(p, inflating_text_png()); }},
    {"4000 x 3000 PNG", "photo.png",
     [](const std::string& p) { picture_files::save(p, picture_files::png_of(photograph())); }},
    {"4000 x 3000 progressive JPEG", "photo.jpg",
     [](const std::string& p) {
       picture_files::save(p, picture_files::jpeg_of(photograph(), 90, true));
     }},
    {"20000 x 20000 1-bit PNG", "large.png",
     [](const std::string& p) { picture_files::save_large_bitmap_png(p, 20000, 20000); }},
    {"250 x 122 PNG", "glass.png",
     [](const std::string& p) {
       picture_files::save(p, picture_files::png_of(picture_files::grey_raster(
                                  250, 122, [](int x, int y) { return (x ^ y) & 0x80; })));
     }},
};

// The file of `input`, made in a child process of its own: the kernel counts the peak of the
// process a program is started from into the started program's peak (its memory until exec), so
// this process must never hold a picture itself.
fs::path made(const Input& input) {
  const fs::path path = folder() / input.file;
  if (fs::exists(path)) return path;
  const pid_t maker = ::fork();
  if (maker == 0) {
    input.write(path.string());
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(maker, &status, 0);
  return path;
}

// Runs `epd_panel show FILE` and returns its peak resident memory in kilobytes; sets `status`.
long run_once(const fs::path& file, int& status) {
  const std::string program = EPD_PANEL_PROGRAM;
  const std::string out = (folder() / "sim").string();
  std::vector<std::string> environment = {"EPD_SIM_SPEED=fast", "EPD_SIM_OUT=" + out};
  for (char** variable = environ; *variable != nullptr; variable++) {
    const std::string entry = *variable;
    if (entry.rfind("EPD_", 0) != 0) environment.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string show = "show", path = file.string();
  char* argv[] = {const_cast<char*>(program.c_str()), show.data(), path.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    status = -1;
    return 0;
  }
  int wait_status = 0;
  rusage usage{};
  ::wait4(child, &wait_status, 0, &usage);
  status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return usage.ru_maxrss;
}

void BM_PanelShowPeakMemory(benchmark::State& state) {
  const Input& input = kInputs[state.range(0)];
  const fs::path file = made(input);
  long peak_kb = 0;
  int status = 0;
  for (auto _ : state)
    peak_kb = std::max(peak_kb, run_once(file, status));
  state.SetLabel(input.name);
  state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024.0;
  state.counters["exit_status"] = status;
}
BENCHMARK(BM_PanelShowPeakMemory)
    ->DenseRange(0, static_cast<int>(std::size(kInputs)) - 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

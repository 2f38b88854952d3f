// Runs the canvas fuzz target's checks over random inputs without libFuzzer, so that the lockstep
// comparison with the earlier canvas, the model and the properties can run for millions of calls
// at full speed: `canvas_random_inputs [INPUTS [SEED]]` (default 10000 inputs, seed 1). Each
// input is up to 16 KiB of random bytes; a failing check aborts with the call that failed, as in
// the fuzz target. Prints how many inputs ran and how many calls were compared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size);

int main(int argc, char** argv) {
  const unsigned long inputs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
  LLVMFuzzerInitialize(&argc, &argv);
  std::mt19937_64 random(seed);
  std::vector<uint8_t> bytes(16384);
  for (unsigned long i = 0; i < inputs; ++i) {
    // Mostly short inputs, some long ones: many calls each over few geometries, or the reverse.
    const std::size_t size = random() % 4 == 0 ? random() % bytes.size() : random() % 256;
    for (std::size_t k = 0; k < size; ++k)
      bytes[k] = static_cast<uint8_t>(random());
    LLVMFuzzerTestOneInput(bytes.data(), size);
  }
  std::fprintf(stderr, "canvas_random_inputs: %lu inputs from seed %lu\n", inputs, seed);
  return 0;
}

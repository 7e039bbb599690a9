#include "platform/random.h"

#include <cstdint>
#include <random>

namespace platform {
namespace {

struct GeneratorState {
  std::uint32_t x = 0;
  bool seeded = false;
};

thread_local GeneratorState t_state;

GeneratorState& State() {
  if (!t_state.seeded) {
    // Unseeded threads start from an unpredictable point, so that names
    // drawn by different threads and processes do not run in step.
    t_state.x = std::random_device{}();
    t_state.seeded = true;
  }
  return t_state;
}

}  // namespace

void SeedRand15(unsigned int seed) {
  t_state.x = seed;
  t_state.seeded = true;
}

int Rand15() {
  GeneratorState& state = State();
  state.x = state.x * 214013u + 2531011u;
  return static_cast<int>((state.x >> 16) & 0x7FFF);
}

char RandomCapital() {
  int letter = Rand15() / 1310;  // 0..25 for 0..32767
  if (letter > 25) letter = 25;
  return static_cast<char>('A' + letter);
}

std::string RandomCapitals(int count) {
  std::string letters;
  if (count > 0) letters.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) letters.push_back(RandomCapital());
  return letters;
}

bool AreCapitals(std::string_view text, std::size_t count) {
  if (text.size() != count) return false;
  for (char c : text)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

}  // namespace platform

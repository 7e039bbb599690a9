// random: the 15-bit pseudo-random generator that the system's name
// builders draw their letters from.
//
//   x = x * 214013 + 2531011;  value = (x >> 16) & 0x7FFF
//
// Values run from 0 to 32767.  SeedRand15(1) followed by Rand15() gives
// 41, 18467, 6334, 26500, 19169, ...
//
// Thread safety: the generator state is per thread (thread_local).  A seed
// affects only the calling thread.  A thread that never called SeedRand15
// starts from an unpredictable seed, so that two threads or two processes
// started in the same second do not draw the same names.
//
// RandomCapital() maps one value to a letter as the name builders do:
// 'A' + value / 1310, which for 0..32767 always lands in 'A'..'Z' ("Z" only
// for the top 18 values, as in the original mapping).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Seeds the calling thread's generator.
void SeedRand15(unsigned int seed);

// Next value, 0..32767.
int Rand15();

// One capital letter 'A'..'Z' from the next value.
char RandomCapital();

// `count` capital letters drawn one after the other.
std::string RandomCapitals(int count);
// Whether `text` is `count` capital letters, as RandomCapitals draws them.
bool AreCapitals(std::string_view text, std::size_t count);

}  // namespace platform

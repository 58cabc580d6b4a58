#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Plintor/Types.h"

namespace Kavro::Fuzz {

using Rng = std::mt19937_64;

// Runs `body` `default_count` times with a generator seeded from the test's name (and
// $KAVRO_FUZZ_SEED). With $KAVRO_FUZZ_SECONDS set, runs for that many seconds instead.
// Stops at the first failure. Returns the number of runs.
u64 Repeat(const char* name, u64 default_count, const std::function<void(Rng&, u64 run)>& body);

u64 Below(Rng& rng, u64 bound);
bool Chance(Rng& rng, u32 percent);
std::string RandomBytes(Rng& rng, u32 max_size);
// Printable text with some blanks, line ends and the given separators mixed in.
std::string RandomText(Rng& rng, u32 max_size, const std::string& extra_chars = {});
// Number-like text: digits, signs, exponents, huge and tiny magnitudes, nan/inf spellings.
std::string RandomNumberText(Rng& rng);

// One to a few mutations of `input`: byte flips, insertions and deletions, repeated chunks,
// truncation, embedded NUL, tokens from `tokens`, number texts and splices from `corpus`.
std::string Mutate(Rng& rng, const std::string& input, const std::vector<std::string>& tokens,
                   const std::vector<std::string>& corpus = {});

// Printable form of an input for failure messages (escaped, shortened).
std::string Show(const std::string& input);

}  // namespace Kavro::Fuzz

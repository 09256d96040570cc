// ideal_receiver.h - The audio benchmark's ideal receiver: each frame character's likelihoods, given the tone, its phase and level, and the keying.
//
// It knows the tone, its phase and level (the synthesiser's own reference),
// and where each character starts and the next begins, and scores each
// hexadecimal digit over its whole element pattern: a non-coherent matched
// filter per element. Its log-likelihoods add across stations whose carriers'
// phases are unrelated, which makes it the ideal combiner too.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "audio/synth.h"

namespace tirvo::audio {

// Per hexadecimal digit (in kHexDigits' order) its log-likelihood; a digit
// that would run into the next character is no choice (-1e300).
using DigitScores = std::array<double, 16>;
using FrameScores = std::array<DigitScores, 15>;

// Each sent beacon's frame characters scored in `x`, a pass made with `o`
// whose noise has the standard deviation `sigma`.
std::vector<FrameScores> IdealScores(const std::vector<float>& x, const SynthOptions& o, const std::vector<SynthBeacon>& truth,
                                     double sigma);

// The frame the scores choose.
std::string IdealFrame(const FrameScores& scores);

}  // namespace tirvo::audio

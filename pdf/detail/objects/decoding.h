#pragma once

#include "pdf/detail/engine_only.h"

#include <cstdint>

namespace pdf {

// What decoding one stream may take. A stream's filters can expand a few bytes into more than
// any computer holds: run-length and LZW data a hundredfold and a thousandfold, a chain of them
// (a hostile file's cross-reference stream decoded through eight filters) without end. qpdf
// bounds Flate's output only when asked, and its run-length decoder keeps all it decodes in
// memory. So every stream qpdf decodes for the engine is bounded:
// - Flate by qpdf's own limit (Pl_Flate::memory_limit), DCT likewise, at maxDecodedBytes();
// - run-length and LZW by decoders of the engine's own (registered with qpdf in place of its
//   own, decoding as they do), which hand on what they decode as they go and share one
//   allowance along a chain of them: at most maxDecodedBytes() in all, and no more than
//   kDecodedPerEncoded bytes for each byte that enters the chain beyond kDecodedAlways (more
//   than either filter can make of a byte alone: run-length 128, LZW about 2,600), so that a
//   few bytes that decode without end through a chain are given up within a fraction of a
//   second.
// Past its allowance a decoder fails as broken data fails: the stream is no decodable data.
constexpr std::uint64_t kDecodedAlways = 64ull << 20;
constexpr std::uint64_t kDecodedPerEncoded = 4096;

// What one stream may decode to: a share of the computer's memory (an eighth), at least
// 256 MB and at most 2 GB.
std::uint64_t maxDecodedBytes();

// Sets the limits, once for the process; every document the engine makes calls it.
void limitDecoding();

}  // namespace pdf

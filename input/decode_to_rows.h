// decode_to_rows.h - A whole log or capture decoded to the command line's CSV or JSON Lines, without files.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "decoder/frame_rows.h"

namespace tirvo {

// The input is cut into pieces of this size, as the command line reads a file.
inline constexpr std::size_t kDecodeReadPiece = 1 << 16;
// Rows are handed on in pieces of about this size unless following.
inline constexpr std::size_t kRowWritePiece = 1 << 20;

// Decodes a whole log or capture held in memory, header first: what the
// command line writes for the same bytes, handed to `write` in pieces of
// about a megabyte as the command line writes them.
void DecodeInMemory(std::string_view input, bool capture, RowFormat format,
                    const std::function<void(std::string_view)>& write);

}  // namespace tirvo

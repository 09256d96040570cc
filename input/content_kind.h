// content_kind.h - Whether a file given as a log holds text at all, told from its first bytes.
//
// Raw audio samples, an image or a program opened by mistake would otherwise
// be read as lines, and the odd line of bytes that cleans to fifteen
// characters would pass for a frame.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tirvo {

// How much of a file's start is looked at.
inline constexpr std::size_t kContentSniffBytes = 64 * 1024;

enum class ContentKind { kText, kUtf16Text, kBinary };

// What `head`, the first bytes of a file, says the file holds. `wholeFile`:
// `head` is all of it. Text is told by its control characters (every byte
// below a blank but tab, line breaks, form feed and escape, and DEL): at most
// one byte in ten, or too few to tell (a handful of stray bytes around a line
// of a log, a serial line's noise). NULs that end a file are the padding a
// crash leaves and are not counted.
ContentKind KindOfContent(std::string_view head, bool wholeFile);

// Why a file of this kind is not read as a log, in plain words ending with a
// period; empty for text.
std::string NotTextReason(ContentKind kind);

}  // namespace tirvo

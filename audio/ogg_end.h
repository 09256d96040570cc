// ogg_end.h - Whether the bytes of an Ogg stream end as a finished stream does: on a whole page that closes it.
//
// An Ogg file has no length in its header: libsndfile reads a file cut short
// (a download that stopped, a disk that filled) to where it breaks off and
// reports nothing wrong. Its last page tells: a finished stream ends on a
// complete page with the end-of-stream flag.
#pragma once

#include <string_view>

namespace tirvo::audio {

// The most bytes of a file's end that OggEndsCleanly needs: one page at most.
inline constexpr std::size_t kOggLastPageBytes = 27 + 255 + 255 * 255;

// `tail` is the end of the file (the whole file when shorter than
// kOggLastPageBytes). True when its last page is complete, ends exactly where
// the bytes end and closes the stream.
bool OggEndsCleanly(std::string_view tail);

}  // namespace tirvo::audio

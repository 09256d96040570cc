// text_decode.h - A station's log or a CW decoder's capture read, or followed as it grows, into a decode's sink.
#pragma once

#include <QString>
#include <cstdio>

#include "decode_command.h"
#include "platform/file_access.h"

namespace tirvo {

class DecodeSink;

// Reads the text open on `fd` (`in` says what it is) to its end, or follows
// it until interrupted, cutting it into beacons as a log's lines or a
// capture's; each frame goes to `sink`. Returns the exit status, the sink closed.
int DecodeTextInto(DecodeSink& sink, const DecodeOptions& options, int fd, const platform::FileFacts& in,
                   const QString& inputName, std::FILE* errors);

}  // namespace tirvo

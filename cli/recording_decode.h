// recording_decode.h - One recording, or raw samples, heard by the beacon decoder into a decode's sink.
#pragma once

#include <QString>
#include <cstdio>

#include "decode_command.h"

namespace tirvo {

class DecodeSink;

// Hears the recording open on `fd` (raw samples at --audio-rate, or a
// recording read from its path); each beacon that is a frame goes to `sink`
// with its measures and, when the recording's start is known, its time.
// Returns the exit status, the sink closed.
int DecodeRecordingInto(DecodeSink& sink, const DecodeOptions& options, int fd, const QString& inputName, std::FILE* errors);

}  // namespace tirvo

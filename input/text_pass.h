// text_pass.h - Decodes a whole text, as the text area holds it, into the frame store.
#pragma once

#include <string_view>

#include "decoder/telemetry.h"

namespace tirvo {

// Starts a pass and decodes every line of `text` (8-bit, one byte a
// character) in order. The caller refreshes the window afterwards.
void DecodeText(TelemetryStore& store, std::string_view text);

}  // namespace tirvo

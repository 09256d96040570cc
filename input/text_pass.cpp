// text_pass.cpp - The text-area decode pass over the core.
#include "text_pass.h"

#include "line_splitter.h"

namespace tirvo {

void DecodeText(TelemetryStore& store, std::string_view text) {
  BeginPass(store);
  LineSplitter splitter;
  auto decode = [&store](std::string_view line) { DecodeBeaconLine(store, line); };
  splitter.Feed(text, decode);
  splitter.Finish(decode);
}

}  // namespace tirvo

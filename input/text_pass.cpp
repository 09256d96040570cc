// text_pass.cpp - The text-area decode pass over the core.
#include "text_pass.h"

#include "beacon_sink.h"
#include "line_splitter.h"

namespace tirvo {

void DecodeText(TelemetryStore& store, std::string_view text) {
  BeginPass(store);
  LineSplitter splitter;
  BeaconSink sink(store);
  splitter.Feed(text, sink);
  splitter.Finish(sink);
}

}  // namespace tirvo

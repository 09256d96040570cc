// import_check.h - Telling a file given to --import that is no file of frames, before anything is stored.
#pragma once

#include <QString>
#include <string_view>

namespace tirvo {

// What the file `name` (given as `argument`: "-" for standard input), starting with `head`, is when it is no file of frames
// (a recording, not text, a log of beacons, a decoder's capture), with what
// to do with it instead, in one line; empty when it may be a file of frames.
// `wholeFile`: `head` is all of it.
QString NotAFrameFile(const QString& name, const QString& argument, std::string_view head, bool wholeFile);

}  // namespace tirvo

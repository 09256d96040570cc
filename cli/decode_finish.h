// decode_finish.h - What every decode on the command line does around its frames: the sharer set up, and at the end the frames stored and shared, said.
#pragma once

#include <QString>
#include <cstdio>
#include <memory>

#include "decode_command.h"
#include "output_target.h"

namespace tirvo {

class DecodeArchive;
class FrameSharer;

// One line on `errors`, after the program's name.
void Say(std::FILE* errors, const QString& text);

struct FrameSource;

// The station database for --archive, opened before anything is written so
// that a fault changes nothing; null (said on `errors`) when it cannot be used.
std::unique_ptr<DecodeArchive> OpenDecodeArchive(const DecodeOptions& options, FrameSource source, std::FILE* errors);

// The sharer for --submit (null without it), on the same queue in the
// station database as the window's: what cannot be sent now waits for the
// next run, of either. `failed` (said on `errors`) when its database cannot
// be used.
std::unique_ptr<FrameSharer> StartSharing(const DecodeOptions& options, std::FILE* errors, bool& failed);

// Sends what is due, each frame tried once more at most, then says what
// became of this run's frames and of the queue; 3 when the server refused
// some, else 0.
int FinishSharing(FrameSharer& sharer, bool dryRun, std::FILE* errors);

// Puts the rows written in their place; false, said and with the output
// discarded, when they could not all be written.
bool CommitOutput(Output& output, const DecodeOptions& options, bool writeFailed, std::FILE* errors);

// Stores what waits and says how many frames were new; false on a fault.
bool FinishArchive(DecodeArchive& archive, std::FILE* errors);

}  // namespace tirvo

// sound_reader.h - Reading audio for the decoder: recordings through libsndfile, raw 16-bit samples, and telling a recording by its first bytes.
//
// Every reader hands out mono float samples block by block, so memory stays
// bounded whatever the length. Errors are values: a reader that stops early
// says why and where, and what it read before stays good.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tirvo::audio {

enum class SoundFormat { kNone, kWav, kFlac, kOgg, kMp3 };

// What the first bytes of a file say it is (16 bytes are enough): RIFF/WAVE
// (or RF64/WAVE), "fLaC", "OggS", an ID3 tag or an MPEG audio frame header.
SoundFormat SniffSoundFormat(std::string_view head);
const char* SoundFormatName(SoundFormat format);

// Where reading ended.
struct ReadEnd {
  bool complete = true;       // the whole stream was read
  std::string error;          // why not, in plain words; empty when complete
  double stoppedAtSeconds = 0;  // how much audio was read before it stopped
};

class SoundReader {
 public:
  virtual ~SoundReader() = default;
  // Reads up to n mono samples; 0 at the end or after a failure (see End()).
  virtual std::size_t Read(float* out, std::size_t n) = 0;
  virtual double SampleRate() const = 0;
  // The stream's length in seconds, when known.
  virtual double Seconds() const { return 0; }
  const ReadEnd& End() const { return end_; }
  double SecondsRead() const { return static_cast<double>(read_) / SampleRate(); }

 protected:
  ReadEnd end_;
  std::int64_t read_ = 0;
};

// Opens a recording (WAV, FLAC, Ogg Vorbis or Opus, MP3) for reading, mixing
// its channels to one. Only a regular file is opened, without waiting on a
// named pipe; the file must be a recording by its content, whatever its name,
// at 8 to 192 kHz. Returns null with `error` set otherwise.
std::unique_ptr<SoundReader> OpenRecording(const std::string& path, std::string& error);

// Raw signed 16-bit little-endian mono samples at `sampleRate` from a file
// descriptor the reader then owns (standard input, or a file).
std::unique_ptr<SoundReader> OpenRawFd(int fd, double sampleRate);
// The same from a regular file (a named pipe or a device is refused at once;
// a stream comes in through OpenRawFd).
std::unique_ptr<SoundReader> OpenRaw(const std::string& path, double sampleRate, std::string& error);

// The sample rates the readers and the decoder take.
inline constexpr double kMinSampleRate = 8000, kMaxSampleRate = 192000;

// Opens a recording held in memory (for the fuzz target and tests).
std::unique_ptr<SoundReader> OpenRecordingBytes(std::string bytes, std::string& error);

}  // namespace tirvo::audio

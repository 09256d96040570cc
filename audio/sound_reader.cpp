// sound_reader.cpp - Recordings through libsndfile, raw samples from a descriptor, and the content sniffer.
#include "sound_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ogg_end.h"
#include "platform/file_access.h"
#include "platform/wait_input.h"

namespace tirvo::audio {
namespace {

constexpr std::size_t kBlockFrames = 4096;
constexpr float kMaxLevel = 16.f;  // times full scale
// The chunk size a WAV writer that cannot seek back leaves for "unknown".
constexpr long long kUnknownChunkSize = 0xFFFFFFFFLL;

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

bool Mp3FrameHeader(const unsigned char* b) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  const int version = (b[1] >> 3) & 3, layer = (b[1] >> 1) & 3, bitrate = b[2] >> 4, rate = (b[2] >> 2) & 3;
  return version != 1 && layer != 0 && bitrate != 15 && bitrate != 0 && rate != 3;
}

std::string Seconds(double s) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

// A WAV file's data chunk may claim more than the file holds; libsndfile then
// reads what is there without a word, so the claim is checked here.
// Returns the bytes missing, or 0. A size of 0xFFFFFFFF is no claim: a
// program writing to a stream (a pipe, a live encoder) cannot know the
// length and puts it there; such a file is read to its end.
long long WavShortfall(int fd, long long fileSize) {
  unsigned char head[12];
  if (platform::ReadAt(fd, reinterpret_cast<char*>(head), 12, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0) return 0;
  long long at = 12;
  for (int chunks = 0; chunks < 64 && at + 8 <= fileSize; ++chunks) {
    unsigned char c[8];
    if (platform::ReadAt(fd, reinterpret_cast<char*>(c), 8, at) != 8) return 0;
    const long long size = Le32(c + 4);
    if (std::memcmp(c, "data", 4) == 0) return size == kUnknownChunkSize ? 0 : std::max(0LL, at + 8 + size - fileSize);
    if (size == kUnknownChunkSize) return 0;
    at += 8 + size + (size & 1);
  }
  return 0;
}

// What to say at a recording's end when its container shows it cut short:
// a WAV header promising `missingBytes` more than the file holds, or the end
// of an Ogg stream (`oggTail`, when the recording is Ogg) that does not close it.
std::string CutShort(long long missingBytes, std::string_view oggTail) {
  if (missingBytes > 0) return "The recording is cut short: its header promises more sound than the file holds.";
  if (oggTail.data() && !OggEndsCleanly(oggTail)) return "The recording is cut short or damaged: its Ogg stream does not end as a finished one does.";
  return {};
}

// libsndfile reading from memory.
struct Memory {
  std::string bytes;
  sf_count_t pos = 0;
};
class RecordingReader : public SoundReader {
 public:
  // `cutShort` is what to say when the file ends, if its container already
  // tells that it was cut short (libsndfile reads such files to where they
  // break off without a word). `exactLength`: whether the length libsndfile
  // gives is the stream's own (an MP3's without a frame count is guessed
  // from its size and bit rate, a little more than its frames hold).
  RecordingReader(SNDFILE* f, const SF_INFO& info, std::string cutShort, bool exactLength,
                  std::unique_ptr<Memory> memory = nullptr)
      : memory_(std::move(memory)), f_(f), info_(info), cutShort_(std::move(cutShort)), exactLength_(exactLength) {
    buffer_.resize(kBlockFrames * static_cast<std::size_t>(info.channels));
  }
  ~RecordingReader() override { sf_close(f_); }
  double SampleRate() const override { return info_.samplerate; }
  double Seconds() const override { return static_cast<double>(info_.frames) / info_.samplerate; }

  std::size_t Read(float* out, std::size_t n) override {
    if (done_) return 0;
    const std::size_t ch = static_cast<std::size_t>(info_.channels);
    const sf_count_t want = static_cast<sf_count_t>(std::min(n, kBlockFrames));
    const sf_count_t got = sf_readf_float(f_, buffer_.data(), want);
    if (got > 0) {
      for (sf_count_t i = 0; i < got; ++i) {
        float s = 0;
        for (std::size_t c = 0; c < ch; ++c) s += buffer_[static_cast<std::size_t>(i) * ch + c];
        // A float recording may hold any number at all; what is not a number,
        // or far beyond full scale, is damage, not sound.
        s /= static_cast<float>(ch);
        out[i] = std::isfinite(s) ? std::clamp(s, -kMaxLevel, kMaxLevel) : 0.f;
      }
      read_ += got;
      return static_cast<std::size_t>(got);
    }
    done_ = true;
    const int err = sf_error(f_);
    if (err != SF_ERR_NO_ERROR) {
      end_ = {false, sf_error_number(err), SecondsRead()};
    } else if (info_.frames > 0 && info_.frames != SF_COUNT_MAX && read_ < ShortestEnd()) {
      end_ = {false, "The recording ends early: it is damaged or cut short.", SecondsRead()};
    } else if (!cutShort_.empty()) {
      end_ = {false, cutShort_, SecondsRead()};
    } else {
      end_ = {true, {}, SecondsRead()};
    }
    if (!end_.complete) end_.error += " Reading stopped after " + audio::Seconds(end_.stoppedAtSeconds) + ".";
    return 0;
  }

 private:
  // Where the stream may end and still be whole: at its length when that is
  // exact; an MP3's guessed length may be a little long (a few hundredths of
  // its frames, plus a second), but one cut in half still says so.
  sf_count_t ShortestEnd() const {
    if (exactLength_) return info_.frames;
    return info_.frames - info_.frames / 50 - info_.samplerate;
  }

  std::unique_ptr<Memory> memory_;  // for a recording in memory: outlives the SNDFILE reading it
  SNDFILE* f_;
  SF_INFO info_;
  std::string cutShort_;
  bool exactLength_;
  std::vector<float> buffer_;
  bool done_ = false;
};

class RawReader : public SoundReader {
 public:
  RawReader(int fd, double rate) : fd_(fd), rate_(rate), bytes_(2 * kBlockFrames) {}
  ~RawReader() override { platform::Close(fd_); }
  double SampleRate() const override { return rate_; }

  std::size_t Read(float* out, std::size_t n) override {
    if (done_) return 0;
    const std::size_t want = std::min(n, kBlockFrames) * 2;
    for (;;) {
      const long long got = platform::ReadSome(fd_, reinterpret_cast<char*>(bytes_.data()) + held_, want - held_);
      if (got == platform::kReadInterrupted) continue;
      if (got == platform::kReadWouldBlock) {
        // A descriptor left non-blocking by whoever gave it: wait for data.
        platform::WaitForInput(fd_, -1);
        continue;
      }
      if (got < 0) {
        done_ = true;
        end_ = {false, platform::LastError(), SecondsRead()};
        return 0;
      }
      if (got == 0) {
        done_ = true;
        end_ = {true, {}, SecondsRead()};
        if (held_) end_ = {false, "The raw samples end in half a sample.", SecondsRead()};
        return 0;
      }
      held_ += static_cast<std::size_t>(got);
      if (held_ >= 2) break;
    }
    const std::size_t samples = held_ / 2;
    for (std::size_t i = 0; i < samples; ++i) {
      const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes_[2 * i]) |
                                               static_cast<std::uint16_t>(bytes_[2 * i + 1]) << 8);
      out[i] = static_cast<float>(v) / 32768.f;
    }
    if (held_ & 1) bytes_[0] = bytes_[held_ - 1];
    held_ &= 1;
    read_ += static_cast<std::int64_t>(samples);
    return samples;
  }

 private:
  int fd_;
  double rate_;
  std::vector<unsigned char> bytes_;
  std::size_t held_ = 0;
  bool done_ = false;
};

sf_count_t MemLength(void* u) { return static_cast<sf_count_t>(static_cast<Memory*>(u)->bytes.size()); }
sf_count_t MemSeek(sf_count_t offset, int whence, void* u) {
  auto* m = static_cast<Memory*>(u);
  const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
  sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->pos + offset : size + offset;
  m->pos = std::clamp<sf_count_t>(to, 0, size);
  return m->pos;
}
sf_count_t MemRead(void* ptr, sf_count_t count, void* u) {
  auto* m = static_cast<Memory*>(u);
  const sf_count_t n = std::clamp<sf_count_t>(static_cast<sf_count_t>(m->bytes.size()) - m->pos, 0, std::max<sf_count_t>(count, 0));
  std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<std::size_t>(n));
  m->pos += n;
  return n;
}
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* u) { return static_cast<Memory*>(u)->pos; }

std::string CheckInfo(const SF_INFO& info) {
  if (info.channels < 1) return "The recording has no channel.";
  if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate)
    return "Its sample rate, " + std::to_string(info.samplerate) + " Hz, is outside 8 to 192 kHz.";
  return {};
}

}  // namespace

SoundFormat SniffSoundFormat(std::string_view head) {
  const auto* b = reinterpret_cast<const unsigned char*>(head.data());
  const std::size_t n = head.size();
  if (n >= 12 && (head.substr(0, 4) == "RIFF" || head.substr(0, 4) == "RF64") && head.substr(8, 4) == "WAVE") return SoundFormat::kWav;
  if (n >= 4 && head.substr(0, 4) == "fLaC") return SoundFormat::kFlac;
  if (n >= 4 && head.substr(0, 4) == "OggS") return SoundFormat::kOgg;
  if (n >= 10 && head.substr(0, 3) == "ID3" && b[3] < 0xFF && b[4] < 0xFF && (b[6] | b[7] | b[8] | b[9]) < 0x80) return SoundFormat::kMp3;
  if (n >= 4 && Mp3FrameHeader(b)) return SoundFormat::kMp3;
  return SoundFormat::kNone;
}

const char* SoundFormatName(SoundFormat format) {
  switch (format) {
    case SoundFormat::kWav: return "WAV";
    case SoundFormat::kFlac: return "FLAC";
    case SoundFormat::kOgg: return "Ogg";
    case SoundFormat::kMp3: return "MP3";
    case SoundFormat::kNone: break;
  }
  return "not a recording";
}

// Whether libsndfile opened the recording and it is one the decoder takes;
// otherwise `error` says why and the file is closed.
static bool Accepted(SNDFILE* f, const SF_INFO& info, std::string& error) {
  if (!f) {
    error = std::string("It cannot be read as a recording: ") + sf_strerror(nullptr);
    return false;
  }
  error = CheckInfo(info);
  if (error.empty()) return true;
  sf_close(f);
  return false;
}

std::unique_ptr<SoundReader> OpenRecording(const std::string& path, std::string& error) {
  // Only a regular file, refused at once otherwise (a named pipe would wait
  // for a writer), its type told from the open descriptor.
  platform::FileFacts facts;
  const int fd = platform::OpenRegularFile(path, facts, error);
  if (fd < 0) return nullptr;
  char head[16] = {};
  const long long got = platform::ReadAt(fd, head, sizeof head, 0);
  if (got == 0) {
    error = "The file is empty.";
    platform::Close(fd);
    return nullptr;
  }
  if (SniffSoundFormat(std::string_view(head, got > 0 ? static_cast<std::size_t>(got) : 0)) == SoundFormat::kNone) {
    error = "It is not a recording (WAV, FLAC, Ogg or MP3).";
    platform::Close(fd);
    return nullptr;
  }
  const SoundFormat format = SniffSoundFormat(std::string_view(head, static_cast<std::size_t>(got)));
  std::string cutShort = CutShort(WavShortfall(fd, facts.size), {});
  if (format == SoundFormat::kOgg) {
    std::string tail(static_cast<std::size_t>(std::min<long long>(facts.size, kOggLastPageBytes)), '\0');
    const long long n = platform::ReadAt(fd, tail.data(), tail.size(), facts.size - static_cast<long long>(tail.size()));
    tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    cutShort = CutShort(0, tail);
  }
  SF_INFO info{};
  SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // closes fd, also when it fails
  if (!Accepted(f, info, error)) return nullptr;
  return std::make_unique<RecordingReader>(f, info, std::move(cutShort), format != SoundFormat::kMp3);
}

std::unique_ptr<SoundReader> OpenRecordingBytes(std::string bytes, std::string& error) {
  if (SniffSoundFormat(std::string_view(bytes).substr(0, 16)) == SoundFormat::kNone) {
    error = "It is not a recording (WAV, FLAC, Ogg or MP3).";
    return nullptr;
  }
  const SoundFormat format = SniffSoundFormat(std::string_view(bytes).substr(0, 16));
  std::string cutShort;
  if (format == SoundFormat::kOgg)
    cutShort = CutShort(0, std::string_view(bytes).substr(bytes.size() - std::min(bytes.size(), kOggLastPageBytes)));
  auto memory = std::make_unique<Memory>();
  memory->bytes = std::move(bytes);
  static SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  SF_INFO info{};
  SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, memory.get());
  if (!Accepted(f, info, error)) return nullptr;
  return std::make_unique<RecordingReader>(f, info, std::move(cutShort), format != SoundFormat::kMp3, std::move(memory));
}

std::unique_ptr<SoundReader> OpenRawFd(int fd, double sampleRate) { return std::make_unique<RawReader>(fd, sampleRate); }

std::unique_ptr<SoundReader> OpenRaw(const std::string& path, double sampleRate, std::string& error) {
  if (!(sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate)) {
    error = "The sample rate must be 8000 to 192000 Hz.";
    return nullptr;
  }
  platform::FileFacts facts;
  const int fd = platform::OpenRegularFile(path, facts, error);
  if (fd < 0) return nullptr;
  return OpenRawFd(fd, sampleRate);
}

}  // namespace tirvo::audio

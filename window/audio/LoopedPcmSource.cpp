// Repeating a sample's loop while it is read.
#include "window/audio/LoopedPcmSource.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// Serves a sample's frames with the loop repeated, copying from the kept part of the loop where it
// can and reading the inner source otherwise. Position is the frame due next and InnerPosition
// where the inner source stands; they part at a wrap or while kept frames are served, and
// ReadInner seeks only when they differ. Starting, seeking and switching looping each record a
// stretch, from which FrameAt turns a count of read frames back into a sample frame. KeepHead has
// to come before the first read.
TLoopedPcmSource::TLoopedPcmSource(std::unique_ptr<IPcmSource> inner, TPcmLoop loop,
                                   uint64_t startFrame, uint64_t maxKeptBytes)
    : Inner(std::move(inner)),
      LoopFrames(loop),
      StartFrame(startFrame),
      Position(startFrame),
      InnerPosition(startFrame) {
  const uint64_t loopFrames = LoopFrames.End - LoopFrames.Start + 1;
  const uint64_t frameBytes = uint64_t{Inner->Channels()} * sizeof(int16_t);
  // Dividing the limit instead of multiplying the length avoids overflow on a huge loop. For
  // stereo a frame takes 4 bytes, so the default 64 MiB admits 16777216 frames.
  KeepLoop = frameBytes != 0 && loopFrames <= maxKeptBytes / frameBytes;
  StartStretch();
}

std::optional<uint64_t> TLoopedPcmSource::HeadStart(const IPcmSource& source, uint64_t startFrame,
                                                    uint64_t maxKeptBytes) {
  const std::optional<TPcmLoop> loop = LoopWithin(source.Loop(), source.Frames());
  // A start on the loop's first frame collects the whole loop by itself, and reading on from past
  // its end does not enter it, so neither needs a head.
  if (!loop || startFrame <= loop->Start || startFrame > loop->End) return std::nullopt;
  const uint64_t frameBytes = uint64_t{source.Channels()} * sizeof(int16_t);
  if (frameBytes == 0 || loop->End - loop->Start + 1 > maxKeptBytes / frameBytes)
    return std::nullopt;
  return loop->Start;
}

bool TLoopedPcmSource::KeepHead(std::vector<int16_t> pcm) {
  // Seek sets FramesRead back to 0, so the test of Position is what refuses a head after a seek to
  // another frame.
  if (!KeepLoop || FramesRead != 0 || Position != StartFrame || KeptFrames != 0 ||
      StartFrame <= LoopFrames.Start || StartFrame > LoopFrames.End)
    return false;
  const uint64_t frames = StartFrame - LoopFrames.Start;
  if (pcm.size() != frames * Inner->Channels()) return false;
  Kept = std::move(pcm);
  KeptFrames = frames;
  return true;
}

void TLoopedPcmSource::StartStretch() {
  // End + 1 still wraps because Read jumps back from exactly there. Further on, the sample plays
  // to its end even with looping on.
  TStretch stretch{FramesRead, Position, LoopingOn && Position <= LoopFrames.End + 1};
  // Changes with no frame read between them leave only the last one standing.
  if (!Stretches.empty() && Stretches.back().Read == FramesRead)
    Stretches.back() = stretch;
  else
    Stretches.push_back(stretch);
}

void TLoopedPcmSource::SetLooping(bool on) {
  if (on == LoopingOn) return;
  LoopingOn = on;
  StartStretch();
}

uint64_t TLoopedPcmSource::FrameAt(uint64_t read) const {
  auto after = std::upper_bound(Stretches.begin(), Stretches.end(), read,
                                [](uint64_t value, const TStretch& s) { return value < s.Read; });
  if (after == Stretches.begin()) return Stretches.empty() ? read : Stretches.front().SampleFrame;
  const TStretch& stretch = *(after - 1);
  // With the loop 100 to 199 and a looping start at 150, read 175 gives 325 here, which is past
  // the end and becomes 100 + (325 - 199 - 1) % 100 = 125.
  const uint64_t frame = stretch.SampleFrame + (read - stretch.Read);
  if (!stretch.Wraps || frame <= LoopFrames.End) return frame;
  const uint64_t length = LoopFrames.End - LoopFrames.Start + 1;
  return LoopFrames.Start + (frame - LoopFrames.End - 1) % length;
}

bool TLoopedPcmSource::Seek(uint64_t frame) {
  if (!Inner->Seek(frame)) return false;
  // Kept frames survive a seek, as they depend on the loop and not on the position. Clearing
  // SeekError lets reading resume after a failed wrap.
  Position = InnerPosition = frame;
  FramesRead = 0;
  SeekError.clear();
  Stretches.clear();
  StartStretch();
  return true;
}

std::string TLoopedPcmSource::Error() const {
  return SeekError.empty() ? Inner->Error() : SeekError;
}

size_t TLoopedPcmSource::ReadInner(int16_t* out, size_t frames) {
  if (!SeekError.empty()) return 0;
  if (InnerPosition != Position) {
    if (!Inner->Seek(Position)) {
      SeekError = Inner->Error().empty()
                      ? "cannot go back to frame " + std::to_string(Position) + " of the loop"
                      : Inner->Error();
      return 0;
    }
    InnerPosition = Position;
  }
  const size_t got = std::min(Inner->Read(out, frames), frames);
  // The loop is kept as it goes by in one piece with what is kept already.
  const uint64_t from = std::max(Position, LoopFrames.Start);
  const uint64_t to = std::min(Position + got, LoopFrames.End + 1);
  // Only a piece that joins the kept frames without a gap is added. With the loop at 100 to 199
  // and nothing kept, a read of 80 to 119 keeps 20 frames, while one starting at 150 keeps none
  // until a wrap leads back to 100.
  if (KeepLoop && from < to && from == LoopFrames.Start + KeptFrames) {
    const uint32_t channels = Inner->Channels();
    Kept.insert(Kept.end(), out + (from - Position) * channels, out + (to - Position) * channels);
    KeptFrames += to - from;
  }
  InnerPosition += got;
  return got;
}

size_t TLoopedPcmSource::Read(int16_t* out, size_t frames) {
  if (out == nullptr) return 0;
  const uint32_t channels = Inner->Channels();
  const TPcmLoop loop = LoopFrames;
  size_t done = 0;
  while (done < frames) {
    if (LoopingOn && Position == loop.End + 1) Position = loop.Start;
    size_t want = frames - done;
    // Stopping at the loop's end makes Position land exactly on End + 1, which the wrap test
    // needs. At 190 in a loop of 100 to 199, a request for 50 frames gives 10, then 40 from frame
    // 100.
    if (LoopingOn && Position <= loop.End)
      want = static_cast<size_t>(std::min<uint64_t>(want, loop.End + 1 - Position));
    int16_t* to = out + done * channels;
    size_t got = 0;
    // Serving kept frames leaves InnerPosition alone. After a full first pass the inner source
    // stands just behind the loop, so turning looping off later lets it read on there without a
    // seek.
    if (Position >= loop.Start && Position < loop.Start + KeptFrames) {
      got = static_cast<size_t>(std::min<uint64_t>(want, loop.Start + KeptFrames - Position));
      std::memcpy(to, Kept.data() + (Position - loop.Start) * channels,
                  got * channels * sizeof(int16_t));
    } else {
      got = ReadInner(to, want);
      if (got == 0) break;  // the sample's end, or an error (Error() says which)
    }
    Position += got;
    FramesRead += got;
    done += got;
  }
  return done;
}

bool SkipToStart(IPcmSource& source, uint64_t startFrame, bool keepLoopHead,
                 const std::atomic<bool>& cancel, std::vector<int16_t>& head, std::string& error) {
  head.clear();
  const std::string endsBefore = "the sample ends before frame " + std::to_string(startFrame);
  if (startFrame >= source.Frames() && startFrame > 0) {
    error = endsBefore;
    return false;
  }
  const uint32_t channels = source.Channels();
  const std::optional<uint64_t> headStart =
      keepLoopHead ? TLoopedPcmSource::HeadStart(source, startFrame) : std::nullopt;
  // Where the frames read start to be kept: nowhere before startFrame without a head.
  const uint64_t keepFrom = headStart.value_or(startFrame);
  if (headStart) {
    // Room for the whole loop (at most the kept limit), so that completing it while it plays
    // never moves what is kept: that copy would run on the thread the output reads on. Pages
    // that no frame reaches are never touched.
    const std::optional<TPcmLoop> loop = LoopWithin(source.Loop(), source.Frames());
    head.reserve(static_cast<size_t>((loop->End - loop->Start + 1) * channels));
  }
  constexpr uint64_t kPieceFrames = 8192;
  std::vector<int16_t> piece(static_cast<size_t>(kPieceFrames) * channels);
  uint64_t at = 0;
  while (at < startFrame) {
    if (cancel.load()) {
      head.clear();
      return false;
    }
    // A piece ends where the head begins. The head grows with what was read (HeadStart bounds
    // it by the kept loop's size), not with what the bank claims.
    const uint64_t until = at < keepFrom ? keepFrom : startFrame;
    const size_t want = static_cast<size_t>(std::min(until - at, kPieceFrames));
    const size_t read = std::min(source.Read(piece.data(), want), want);
    if (read == 0) {
      error = source.Error().empty() ? endsBefore : source.Error();
      head.clear();
      return false;
    }
    if (at >= keepFrom)
      head.insert(head.end(), piece.begin(),
                  piece.begin() + static_cast<ptrdiff_t>(read * channels));
    at += read;
  }
  return true;
}

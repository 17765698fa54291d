// Replacing samples of a bank: a replacement audio file is encoded in the replaced sample's codec
// (the bank's codec in FSB5), at its channels and rate, and the model's fields for that sample are
// set to describe the new stored bytes. WriteBank / WriteStudioBank then write the new bank,
// copying every sample that was not replaced from the source as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "format/BankModel.h"
#include "format/ByteSource.h"

struct TSampleReplaceResult {
  bool Ok = false;
  std::string Reason;              // why not, when not Ok
  std::string Before;              // the sample's codec parameters and length before
  std::string After;               // and after
  std::vector<std::string> Notes;  // what the user should know (a loop dropped, another sample's Vorbis setup)
  // Not Ok because the new audio is larger than a replacement may be without Force: its size
  // as 16-bit samples at the sample's channels and rate (at least that much when the file did
  // not state its length).
  bool TooLarge = false;
  uint64_t NewBytes = 0;
  // Not Ok because Stop was set.
  bool Stopped = false;
  // When Ok: what the replaced sample's NewData points at, to be kept with the sample (see
  // TBankModel::SetNewData).
  std::shared_ptr<const std::vector<uint8_t>> NewData;
};

// A new sample may be at most this many times the one it replaces, and at most kMaxUnforcedBytes,
// unless forced; both as 16-bit samples at the sample's channels and rate.
inline constexpr uint64_t kMaxUnforcedGrowth = 16;
inline constexpr uint64_t kMaxUnforcedBytes = uint64_t{256} << 20;

struct TReplaceOptions {
  bool Force = false;                     // take a new sample of up to kMaxPcmSamples samples
  const std::atomic<bool>* Stop = nullptr;  // set from elsewhere to give up
};

// What ReplaceSample does without changing model: sample gets the replaced sample as it will be
// written (its views may point into model's storage, so it lives no longer than model), and the
// result the new data it points at, which the caller keeps for it. It only
// reads model, so it may run on a worker thread while other threads read model too.
TSampleReplaceResult EncodeReplacement(const TBankModel& model, IByteSource& source, size_t index,
                                       const std::string& path, TBankSample& sample,
                                       const TReplaceOptions& options = {});

// What replacing sample index with the audio file at path will do, found without encoding and
// by the same rules (size, loop, channels and rate): the file's format as its header says it,
// the sample it becomes, and every change made to fit, in words. The audio is not decoded.
struct TReplacementPlan {
  bool Ok = false;
  std::string Reason;  // why the replacement cannot be made, when not Ok
  // The audio file.
  std::string SourceFormat;  // its container, e.g. "WAV (Microsoft)"
  uint32_t SourceChannels = 0;
  uint32_t SourceRate = 0;
  uint64_t SourceFrames = 0;
  // The sample as it is, and as it will be.
  uint32_t Codec = 0;
  std::string CodecName;  // as the logs name it
  uint32_t StoredChannels = 0;
  uint32_t StoredRate = 0;
  uint64_t StoredFrames = 0;
  uint32_t Channels = 0;
  uint32_t Rate = 0;
  uint64_t Frames = 0;  // at the new rate
  // What the codec puts in front (MPEG's lead): the new sample's length is LeadingFrames + Frames.
  uint64_t LeadingFrames = 0;
  bool HasLoop = false;
  uint64_t LoopStart = 0;  // in the new sample's frames, lead included
  uint64_t LoopEnd = 0;
  // Larger than a replacement may be unasked (see kMaxUnforcedGrowth): encoding it needs Force.
  bool TooLarge = false;
  // "Resampled from 22050 Hz to 48000 Hz", "Mixed from 2 channels to 1", "Length changed ...",
  // "Loop kept ...", "Loop dropped ...", "Vorbis setup: ...".
  std::vector<std::string> Changes;
};
TReplacementPlan PlanReplacement(const TBankModel& model, IByteSource& source, size_t index,
                                 const std::string& path);

// Encodes the audio file at path for sample index of model and sets the sample's new data,
// length, loop and codec chunks in model. source is the bank's source (MPEG settings are read
// from the sample's first frame). The model is unchanged when it fails.
TSampleReplaceResult ReplaceSample(TBankModel& model, IByteSource& source, size_t index,
                                   const std::string& path, const TReplaceOptions& options = {});

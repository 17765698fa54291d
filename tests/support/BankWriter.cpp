// Test bank builder: lays out FSB3/FSB4/FSB5 headers, sample tables, name tables and data.
#include "tests/support/BankWriter.h"

#include "format/FsbLayout.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Builds sound bank images in memory for tests and moves them to and from disk. ByteWriter appends
// numbers low byte first and returns itself, so a header reads as one chain of fields. The bank
// builders fill separate writers for sample headers, names and data, and join them last, because
// the bank header in front states their sizes. Optional values in a spec replace the measured
// counts and sizes without changing the bytes that follow, which lets a test make a header that
// disagrees with its content.
ByteWriter& ByteWriter::U8(uint32_t v) {
  Data.push_back(static_cast<uint8_t>(v));
  return *this;
}
// U8 keeps only the low eight bits, so no masking is needed: 0x1234 is written as 34 12. U32 and
// U64 build on this and get the same order.
ByteWriter& ByteWriter::U16(uint32_t v) { return U8(v).U8(v >> 8); }
ByteWriter& ByteWriter::U32(uint32_t v) { return U16(v).U16(v >> 16); }
ByteWriter& ByteWriter::U64(uint64_t v) {
  return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32));
}
ByteWriter& ByteWriter::F32(float v) {
  uint32_t bits;
  // Copies the bit pattern, as a pointer cast would break the aliasing rules; 1.0f goes out as 00
  // 00 80 3F.
  std::memcpy(&bits, &v, 4);
  return U32(bits);
}
ByteWriter& ByteWriter::Text(const std::string& s) {
  Data.insert(Data.end(), s.begin(), s.end());
  return *this;
}
// Pads a short text with zeros and cuts a long one, so exactly width bytes are added. A text that
// fills the width has no terminating zero.
ByteWriter& ByteWriter::Fixed(const std::string& s, size_t width) {
  for (size_t i = 0; i < width; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  return *this;
}
ByteWriter& ByteWriter::Append(const Bytes& b) {
  Data.insert(Data.end(), b.begin(), b.end());
  return *this;
}
ByteWriter& ByteWriter::Zeros(size_t count) {
  Data.insert(Data.end(), count, 0);
  return *this;
}
// Counts from the start of this writer, not of the finished bank. A multiple of 0 or 1 adds
// nothing, and testing it first also avoids a division by zero; 5 bytes aligned to 4 become 8.
ByteWriter& ByteWriter::AlignTo(size_t multiple) {
  while (multiple > 1 && Data.size() % multiple != 0) Data.push_back(0);
  return *this;
}
void ByteWriter::PatchU32(size_t at, uint32_t v) {
  // The four bytes must have been written before, since at() throws past the end instead of
  // growing the data.
  for (int i = 0; i < 4; ++i) Data.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Sample headers are laid out before the data because the padding between samples depends on where
// the data section starts in the file.
Bytes BuildFsb4(const Fsb4BankSpec& spec) {
  const bool basic = (spec.GlobalFlags & fsb4::kGlobalBasicHeaders) != 0;
  const bool align = (spec.GlobalFlags & fsb4::kGlobalMpegPadded4) != 0;
  const size_t bankHeaderSize = spec.Version == 3 ? fsb4::kFsb3HeaderSize : fsb4::kFsb4HeaderSize;

  ByteWriter headers;
  for (size_t i = 0; i < spec.Samples.size(); ++i) {
    const Fsb4SampleSpec& s = spec.Samples[i];
    // An explicit DataSize changes only the number in the header; the sample's real bytes are
    // still appended in full below.
    const uint32_t dataSize = s.DataSize.value_or(static_cast<uint32_t>(s.Data.size()));
    // With basic headers only the first sample has a full header; each later one takes 8 bytes,
    // its sample count and data size, and its other spec fields go unused.
    if (basic && i > 0) {
      headers.U32(s.SampleCount).U32(dataSize);
      continue;
    }
    const size_t start = headers.Size();
    // Fields in the order of the full sample header (fsb4::kSampleHeaderBytes ...).
    headers.U16(s.HeaderSize).Fixed(s.Name, fsb4::kSampleNameLength).U32(s.SampleCount);
    headers.U32(dataSize);
    headers.U32(static_cast<uint32_t>(s.LoopStart)).U32(static_cast<uint32_t>(s.LoopEnd));
    headers.U32(s.Mode).U32(s.Frequency).U16(s.Volume).U16(static_cast<uint16_t>(s.Pan));
    headers.U16(s.DefaultPriority).U16(s.Channels).F32(s.MinDistance).F32(s.MaxDistance);
    headers.U32(static_cast<uint32_t>(s.VariationFrequency)).U16(s.VariationVolume);
    headers.U16(static_cast<uint16_t>(s.VariationPan));
    // Extra bytes follow the 80 fixed ones, then zeros fill up to HeaderSize: 10 extra bytes with
    // a HeaderSize of 96 get 6 zeros. A header already longer is not cut.
    headers.Append(s.Extra);
    static_assert(fsb4::kFullSampleHeaderSize == 80);
    while (headers.Size() - start < s.HeaderSize) headers.U8(0);
  }

  // Data: with 0x40 every later sample starts on a 32-byte file position.
  const size_t dataStart = bankHeaderSize + headers.Size();
  ByteWriter data;
  for (size_t i = 0; i < spec.Samples.size(); ++i) {
    // The position is measured in the whole file: with data starting at 100 and 10 bytes written,
    // 18 zeros bring the next sample to 128. These zeros count towards the data section size.
    if (align && i > 0) {
      while ((dataStart + data.Size()) % fsb4::kDataAlignment != 0) data.U8(0);
    }
    data.Append(spec.Samples[i].Data);
  }

  ByteWriter bank;
  bank.Text(spec.Version == 3 ? "FSB3" : "FSB4");
  bank.U32(static_cast<uint32_t>(
      spec.SampleCount.value_or(static_cast<int32_t>(spec.Samples.size()))));
  bank.U32(static_cast<uint32_t>(
      spec.SampleHeaderSize.value_or(static_cast<int32_t>(headers.Size()))));
  bank.U32(static_cast<uint32_t>(
      spec.DataSectionSize.value_or(static_cast<int32_t>(data.Size()))));
  bank.U32(spec.FormatVersion).U32(spec.GlobalFlags);
  // Fills the rest of the version's bank header. That size must not be below the common part, or
  // the unsigned subtraction would wrap.
  bank.Zeros(bankHeaderSize - fsb4::kCommonHeaderSize);
  bank.Append(headers.Data).Append(data.Data);
  return bank.Data;
}

Fsb4SampleSpec Fsb4Sample(const std::string& name, uint32_t sampleCount, Bytes data) {
  Fsb4SampleSpec sample;
  sample.Name = name;
  sample.SampleCount = sampleCount;
  sample.Data = std::move(data);
  return sample;
}

Fsb5SampleSpec Fsb5Sample(const std::string& name, uint32_t sampleCount, Bytes data) {
  Fsb5SampleSpec sample;
  sample.Name = name;
  sample.SampleCount = sampleCount;
  sample.Data = std::move(data);
  return sample;
}

// Writes each value low byte first whatever the host's byte order; -2 becomes FE FF.
Bytes Pcm16Bytes(const std::vector<int16_t>& pcm) {
  Bytes bytes;
  for (const int16_t v : pcm) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return bytes;
}

// Gives bytes that differ from their neighbours, so a shifted or misplaced read shows up. Seed 1
// gives 1, 8, 15; values wrap at 256 and the pattern repeats every 256 bytes.
Bytes PatternBytes(size_t size, uint8_t seed) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
  return data;
}

Bytes BuildFsb5(const Fsb5BankSpec& spec) {
  const size_t bankHeaderSize = fsb5::HeaderSize(spec.FormatVersion);

  // Data first, to know every sample's offset.
  ByteWriter data;
  std::vector<uint64_t> offsets;
  for (const Fsb5SampleSpec& s : spec.Samples) {
    data.AlignTo(spec.DataAlign);
    // Taken after the padding and relative to the data section: with DataAlign 32, a first sample
    // of 20 bytes puts the second at 32. Nothing is padded after the last sample.
    offsets.push_back(data.Size());
    data.Append(s.Data);
  }

  ByteWriter headers;
  for (size_t i = 0; i < spec.Samples.size(); ++i) {
    const Fsb5SampleSpec& s = spec.Samples[i];
    uint64_t word;
    // A raw word is written as given, so the spec's rate, channels, offset and count are ignored,
    // and the caller must make its chunk flag agree with the chunks, which still follow.
    if (s.RawWord) {
      word = *s.RawWord;
    } else {
      word = fsb5::EncodeSampleWord(
          {!s.Chunks.empty(), s.RateIndex, s.ChannelCode, offsets[i], s.SampleCount});
    }
    headers.U64(word);
    for (size_t c = 0; c < s.Chunks.size(); ++c) {
      const Fsb5Chunk& chunk = s.Chunks[c];
      const uint32_t size = chunk.Size.value_or(static_cast<uint32_t>(chunk.Body.size()));
      // Set on every chunk but the last, which is how a reader knows where the chunk list ends.
      const uint32_t more = c + 1 < s.Chunks.size() ? 1u : 0u;
      headers.U32(fsb5::EncodeChunkWord({more != 0, size, chunk.Type}));
      headers.Append(chunk.Body);
    }
  }

  ByteWriter names;
  if (spec.WriteNames && !spec.Samples.empty()) {
    // Room for one offset per sample comes first, and each is patched once its name's position is
    // known. Offsets count from the start of the table: names "a" and "bc" get 8 and 10, and the
    // table grows from 13 to 16 bytes.
    names.Zeros(4 * spec.Samples.size());
    for (size_t i = 0; i < spec.Samples.size(); ++i) {
      names.PatchU32(4 * i, static_cast<uint32_t>(names.Size()));
      names.Text(spec.Samples[i].Name).U8(0);
    }
    names.AlignTo(16);
  }

  ByteWriter bank;
  bank.Text("FSB5").U32(spec.FormatVersion);
  bank.U32(spec.SampleCount.value_or(static_cast<uint32_t>(spec.Samples.size())));
  bank.U32(spec.SampleHeaderSize.value_or(static_cast<uint32_t>(headers.Size())));
  bank.U32(spec.NameTableSize.value_or(static_cast<uint32_t>(names.Size())));
  bank.U32(spec.DataSectionSize.value_or(static_cast<uint32_t>(data.Size())));
  bank.U32(spec.Codec).U32(0).U32(spec.HeaderFlags);
  bank.U32(0x11111111).U32(0x22222222).U32(0x33333333).U32(0x44444444);  // hash
  bank.U32(0).U32(0);                                                      // dummy
  bank.Zeros(bankHeaderSize - fsb5::kHeaderReadSize);
  bank.Append(headers.Data).Append(names.Data).Append(data.Data);
  return bank.Data;
}

Fsb5Chunk ChannelsChunk(uint8_t channels) {
  // No explicit size, so BuildFsb5 takes it from the body, here one byte.
  return {fsb5::kChunkChannels, {channels}, std::nullopt};
}
Fsb5Chunk FrequencyChunk(uint32_t hz) {
  ByteWriter w;
  w.U32(hz);
  return {fsb5::kChunkFrequency, w.Data, std::nullopt};
}
Fsb5Chunk LoopChunk(uint32_t start, uint32_t end) {
  ByteWriter w;
  w.U32(start).U32(end);
  return {fsb5::kChunkLoop, w.Data, std::nullopt};
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One check is enough for a failed open too, because writing to such a stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream buffer iterators take raw bytes, whereas formatted reading would skip whitespace.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes a small bank whose names add up to far more than its size: the offsets point into the
// first seven bytes of one shared run without a terminator, so the names overlap. With a count of
// 1000 and a run of 10000, about 22 KB describe nearly 10 MB of names.
Bytes Fsb5NameBomb(uint32_t count, uint32_t runBytes) {
  ByteWriter w;
  const uint32_t nameSection = 4 * count + runBytes;
  w.Text("FSB5").U32(1).U32(count).U32(8 * count).U32(nameSection).U32(0).U32(fsbcodec::Pcm16);
  w.Zeros(32);
  w.Zeros(size_t{8} * count);  // sample words: 44100 Hz mono, no frames, data at 0
  for (uint32_t i = 0; i < count; ++i) w.U32(4 * count + i % 7);
  w.Append(Bytes(runBytes, 'n'));
  return w.Data;
}

Bytes Fsb5LengthBomb() {
  // 0xFFFB90C0: MPEG-1 Layer III, 128 kbit/s, 44100 Hz, no padding, mono: 417 bytes. Zero side
  // information decodes to silence.
  Bytes frames;
  for (int i = 0; i < 3; ++i) {
    Bytes frame(417, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    frame[3] = 0xC0;
    frame.resize(420, 0);  // padded to the bank's 4-byte alignment
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  Fsb5BankSpec spec;
  spec.Codec = fsbcodec::Mpeg;
  // Claims 1073741823 samples, while three frames of 1152 decode to only 3456.
  spec.Samples = {Fsb5Sample("bomb", (1u << 30) - 1, frames)};
  return BuildFsb5(spec);
}

Bytes TinySamplesFsb4(int count) {
  Fsb4BankSpec spec;
  for (int i = 0; i < count; ++i) {
    spec.Samples.push_back(Fsb4Sample("sample_" + std::to_string(i), 8, Bytes(16, 1)));
  }
  return BuildFsb4(spec);
}

Bytes TinySamplesFsb5(int count) {
  Fsb5BankSpec spec;
  for (int i = 0; i < count; ++i) {
    Fsb5SampleSpec s = Fsb5Sample("sample_" + std::to_string(i), 8, Bytes(16, 1));
    // Three chunks make each sample header 52 bytes: 8 for the word, then 8, 12 and 24 for the
    // chunks with their own 4-byte words.
    s.Chunks = {FrequencyChunk(32000), LoopChunk(0, 7), {11, Bytes(20, 0), std::nullopt}};
    spec.Samples.push_back(std::move(s));
  }
  return BuildFsb5(spec);
}

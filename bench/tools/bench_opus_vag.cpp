// Decoding Opus and VAG banks with the console tool, side by side with libopus's own command-line
// decoder: one minute of stereo 48 kHz audio, the same Opus packets in a bank (for "skaldrip x")
// and in an Ogg Opus file (for "opusdec", same pre-skip and length), whole-process wall time,
// best of the repetitions. VAG has no outside decoder to compare with: its figure is skaldrip's
// throughput alone, and the decoding library's in-process throughput beside it.
#include "bench/tools/BenchMusic.h"
#include "bench/tools/PeakMemory.h"
#include "decode/Decode.h"
#include "tests/support/BankWriter.h"
#include "tests/support/CodecReferences.h"
#include "tests/support/ScratchDir.h"

#include <benchmark/benchmark.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = kRate * 60;
constexpr uint32_t kPreSkip = 312;

// The bank's size-prefixed packets as separate packets.
std::vector<Bytes> Packets(const Bytes& packed) {
  std::vector<Bytes> out;
  for (size_t at = 0; at + 2 <= packed.size();) {
    const size_t n = packed[at] | (size_t{packed[at + 1]} << 8);
    out.emplace_back(packed.begin() + static_cast<ptrdiff_t>(at + 2),
                     packed.begin() + static_cast<ptrdiff_t>(at + 2 + n));
    at += 2 + n;
  }
  return out;
}

void PutPage(ogg_stream_state& stream, Bytes& out, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  }
}

// An Ogg Opus file of the packets (20 ms each) with the bank's pre-skip, ending after kFrames.
Bytes OggOpus(const std::vector<Bytes>& packets) {
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  Bytes out;
  ByteWriter head;
  head.Text("OpusHead").U8(1).U8(2).U16(kPreSkip).U32(kRate).U16(0).U8(0);
  ByteWriter tags;
  tags.Text("OpusTags").U32(5).Text("bench").U32(0);
  int64_t number = 0;
  for (ByteWriter* header : {&head, &tags}) {
    ogg_packet p{};
    p.packet = header->Data.data();
    p.bytes = static_cast<long>(header->Data.size());
    p.b_o_s = number == 0;
    p.packetno = number++;
    ogg_stream_packetin(&stream, &p);
    PutPage(stream, out, true);
  }
  for (size_t i = 0; i < packets.size(); ++i) {
    ogg_packet p{};
    p.packet = const_cast<uint8_t*>(packets[i].data());
    p.bytes = static_cast<long>(packets[i].size());
    p.packetno = number++;
    const bool last = i + 1 == packets.size();
    p.e_o_s = last;
    p.granulepos = last ? int64_t{kPreSkip} + kFrames : static_cast<int64_t>(960 * (i + 1));
    ogg_stream_packetin(&stream, &p);
    PutPage(stream, out, last);
  }
  ogg_stream_clear(&stream);
  return out;
}

struct TFiles {
  ScratchDir Dir;
  std::string OpusBank, OggFile, VagBank;
  Bytes VagBytes;
};

TFiles& Files() {
  static TFiles* files = [] {
    auto* f = new TFiles;
    uint64_t packetBytes = 0;
    const Bytes packed = codecref::EncodeOpus(StereoMusic(kRate, kFrames), 2, kRate, 128000, &packetBytes);
    Fsb5BankSpec opus;
    opus.Codec = 17;
    Fsb5SampleSpec s = Fsb5Sample("music", kFrames, packed);
    s.RateIndex = 9;
    s.ChannelCode = 1;
    ByteWriter size;
    size.U32(static_cast<uint32_t>(packetBytes));
    s.Chunks = {{15, size.Data, std::nullopt}};
    opus.Samples = {s};
    f->OpusBank = f->Dir.File("opus.fsb");
    WriteBytes(f->OpusBank, BuildFsb5(opus));
    f->OggFile = f->Dir.File("opus.opus");
    WriteBytes(f->OggFile, OggOpus(Packets(packed)));

    Fsb5BankSpec vag;
    vag.Codec = 8;
    Fsb5SampleSpec v = Fsb5Sample("music", kFrames, {});
    v.RateIndex = 9;
    v.ChannelCode = 1;
    std::mt19937 random(8);
    v.Data.resize((kFrames + 27) / 28 * 16 * 2);
    for (size_t i = 0; i < v.Data.size(); ++i)
      v.Data[i] = static_cast<uint8_t>(i % 16 == 1 ? 0 : random());
    vag.Samples = {v};
    f->VagBytes = BuildFsb5(vag);
    f->VagBank = f->Dir.File("vag.fsb");
    WriteBytes(f->VagBank, f->VagBytes);
    return f;
  }();
  return *files;
}

// Runs the program once per iteration (through /usr/bin/time, as every tool here, so that the
// comparison is even).
void Tool(benchmark::State& state, const std::string& program,
          const std::vector<std::string>& arguments) {
  const std::string report = Files().Dir.File("time.txt");
  for (auto _ : state) {
    if (!PeakResidentKiB(program, arguments, report)) {
      state.SkipWithError("the program failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrames * 4);
}

void OpusSkaldrip(benchmark::State& state) { Tool(state, SKALDRIP_BINARY, {"x", Files().OpusBank}); }
void OpusOpusdec(benchmark::State& state) {
  Tool(state, "/usr/bin/opusdec",
       {"--quiet", "--no-dither", "--rate", "48000", Files().OggFile,
        Files().Dir.File("opusdec.wav")});
}
void VagSkaldrip(benchmark::State& state) { Tool(state, SKALDRIP_BINARY, {"x", Files().VagBank}); }

// The decoding library in process: the VAG bank from memory to 16-bit PCM.
void VagLibrary(benchmark::State& state) {
  TDecodeError error = TDecodeError::None;
  auto bank = TSoundBank::Open(std::make_shared<TMemoryByteSource>(Files().VagBytes),
                               Files().VagBytes.size(), 0, error);
  std::vector<uint8_t> piece(65536);
  for (auto _ : state) {
    auto stream = bank ? bank->OpenStream(0, error) : nullptr;
    if (!stream) {
      state.SkipWithError("the bank did not decode");
      return;
    }
    size_t got = 0;
    while (stream->Read(piece.data(), piece.size(), got) == TDecodeError::None && got > 0) {
      benchmark::DoNotOptimize(piece.data());
      if (got < piece.size()) break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrames * 4);
}

double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(OpusSkaldrip)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ComputeStatistics("best", Best)->ReportAggregatesOnly(true);
BENCHMARK(OpusOpusdec)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ComputeStatistics("best", Best)->ReportAggregatesOnly(true);
BENCHMARK(VagSkaldrip)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ComputeStatistics("best", Best)->ReportAggregatesOnly(true);
BENCHMARK(VagLibrary)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ComputeStatistics("best", Best)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();

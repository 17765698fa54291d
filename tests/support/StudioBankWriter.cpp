/*
 * Wraps an FSB5 bank in RIFF chunks and records in "SNDH" where the sound data starts. Both public
 * functions run the same Layout, one keeping the bytes and the other the offset, so they agree for
 * equal specs. The offset field has a fixed width, so filling it in moves nothing.
 */
#include "tests/support/StudioBankWriter.h"

namespace {

// The size field leaves out the pad byte: a 45-byte body states 45 but takes 54 bytes with its
// header.
void Chunk(ByteWriter& w, const char* id, const Bytes& body) {
  w.Text(id).U32(static_cast<uint32_t>(body.size())).Append(body);
  if (body.size() % 2 != 0) w.U8(0);
}

Bytes Layout(const StudioBankSpec& spec, size_t& soundOffset) {
  ByteWriter project;
  project.Text("PROJ");
  Chunk(project, "BNKI", Bytes(32, 7));
  if (spec.OddChunk) Chunk(project, "STBL", Bytes(45, 3));

  // Sizes first with a placeholder SNDH, then the real offset once the layout is known.
  const auto build = [&](uint32_t offset) {
    ByteWriter header;
    if (!spec.Fsb5.empty()) {
      header.U32(0x00080003).U32(offset).U32(static_cast<uint32_t>(spec.Fsb5.size()));
    }
    ByteWriter out;
    out.Text("RIFF").U32(0).Text("FEV ");
    Chunk(out, "FMT ", Bytes{0x86, 0, 0, 0, 0x2C, 0, 0, 0});
    if (spec.NestSndhInList) {
      // A copy, because build runs twice and must not add "SNDH" to the shared project list each
      // time.
      ByteWriter list = project;
      Chunk(list, "SNDH", header.Data);
      Chunk(out, "LIST", list.Data);
    } else {
      Chunk(out, "LIST", project.Data);
      Chunk(out, "SNDH", header.Data);
    }
    if (!spec.Fsb5.empty()) {
      const size_t bodyStart = out.Size() + 8;
      // The outer modulo turns 32 into 0 when already aligned. A body at 100 gets 28 bytes,
      // putting the FSB5 at 128.
      const size_t padding = (32 - bodyStart % 32) % 32;
      ByteWriter sound;
      sound.Zeros(padding).Append(spec.Fsb5);
      soundOffset = bodyStart + padding;
      Chunk(out, "SND ", sound.Data);
    }
    out.PatchU32(4, static_cast<uint32_t>(out.Size() - 8));
    return out.Data;
  };
  build(0);
  return build(static_cast<uint32_t>(soundOffset));
}

}  // namespace

Bytes BuildStudioBank(const StudioBankSpec& spec) {
  size_t offset = 0;
  return Layout(spec, offset);
}

size_t StudioBankSoundOffset(const StudioBankSpec& spec) {
  size_t offset = 0;
  Layout(spec, offset);
  return offset;
}

/*
 * Lists the samples of every bank found in the given files, as tab-separated rows or as one JSON
 * object per line. ListBanks reads the options and hands each remaining argument to ListFile,
 * which walks the file from header to header and has Row append one line per sample to a text held
 * in memory. That text goes to out once the file is done, while complaints go straight to err, so
 * the rows stay parseable. The session's one reader and its Studio names are reused from file to
 * file.
 */
#include "shell/BankListing.h"

#include "reader/TextFormat.h"
#include "shell/CommandLine.h"
#include "shell/Support.h"

namespace {

// A cell of a tab-separated row: tabs, line breaks and backslashes written as escapes.
std::string Cell(const std::string& text) {
  // Escaping the backslash too keeps the cell reversible: a real tab becomes \t, while a backslash
  // followed by the letter t becomes \\t.
  std::string cell;
  for (const char c : text) {
    switch (c) {
      case '\t': cell += "\\t"; break;
      case '\n': cell += "\\n"; break;
      case '\r': cell += "\\r"; break;
      case '\\': cell += "\\\\"; break;
      default: cell += c;
    }
  }
  return cell;
}

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  // Leads 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  // This check must come before the reads of later bytes: a three-byte lead with one byte left in
  // the text gives 0 here.
  if (length == 0 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  if (lead == 0xE0 && byte(i + 1) < 0xA0) return 0;  // overlong
  if (lead == 0xED && byte(i + 1) >= 0xA0) return 0;  // surrogates
  // The same overlong rule for four bytes; the next check refuses values above U+10FFFF.
  if (lead == 0xF0 && byte(i + 1) < 0x90) return 0;
  if (lead == 0xF4 && byte(i + 1) >= 0x90) return 0;
  return length;
}

// What one file yielded: its finished rows, and a status that stays at success unless ListFile
// meets a failure.
struct TListedFile {
  std::string Text;
  int Status = exitAllWritten;
};

void Row(const TBankReader& reader, TStudioNameCache& names, const std::string& file, bool first,
         bool json, std::string& out) {
  const TSampleRows& samples = reader.Samples();
  // Only the bank at the reader's starting position goes by the bare file name; one at offset 4096
  // is shown as file@0x00001000. JSON rows carry the offset as a field instead.
  const std::string bank = first ? file : file + "@" + Format("0x%.8llX",
                                                    static_cast<unsigned long long>(reader.Offset()));
  for (uint32_t i = 0; i < samples.size(); ++i) {
    const TSampleRow s = samples[i];
    std::vector<std::string> events;
    bool audioTable = false;
    TStudioSoundKey key;
    // SampleOf fills key for the SoundUse lookup. Without a project or a use, the sample is still
    // listed, with no events.
    if (const TStudioProject* project = names.SampleOf(reader, i, key)) {
      if (const TStudioSoundUse* use = project->SoundUse(key)) {
        for (size_t e = 0; e < use->Events.size(); ++e)
          events.push_back(project->Events[use->Events[e]].Path);
        audioTable = use->AudioTable;
      }
    }
    // Both ends must make sense: start 0 with end 0 counts as no loop and gives null in JSON or
    // "-" in the row.
    const bool looped = s.LoopStart() >= 0 && s.LoopEnd() > s.LoopStart();
    const std::string codec = TBankReader::FormatName(s.Format());
    if (json) {
      out += "{\"bank\":" + JsonString(file) +
             Format(",\"offset\":%lld,\"index\":%u,\"name\":", static_cast<long long>(reader.Offset()), i) +
             JsonString(s.NameText()) + ",\"codec\":" + JsonString(codec) +
             Format(",\"rate\":%u,\"channels\":%u,\"frames\":%u,\"loop\":", s.Frequency(),
                    unsigned{s.Channels()}, s.SampleCount());
      out += looped ? Format("{\"start\":%d,\"end\":%d}", s.LoopStart(), s.LoopEnd()) : "null";
      out += ",\"events\":[";
      for (size_t e = 0; e < events.size(); ++e) {
        if (e > 0) out += ',';
        out += JsonString(events[e]);
      }
      out += std::string("],\"audio_table\":") + (audioTable ? "true" : "false") + "}\n";
    } else {
      std::string joined;
      for (const std::string& e : events) {
        if (!joined.empty()) joined += " | ";
        joined += e;
      }
      out += Cell(bank) + Format("\t%u\t", i) + Cell(s.NameText()) + "\t" + Cell(codec) +
             Format("\t%u\t%u\t%u\t", s.Frequency(), unsigned{s.Channels()}, s.SampleCount()) +
             (looped ? Format("%d-%d", s.LoopStart(), s.LoopEnd()) : std::string("-")) + "\t" +
             Cell(joined) + "\n";
    }
  }
}

// Every bank of one file, as a console run with /S finds them.
TListedFile ListFile(TBankSession& bank, const std::string& file, bool json, std::FILE* err) {
  TListedFile listed;
  if (!IsFile(file)) {
    std::fprintf(err, "Harvane: file could not be found: %s\n", file.c_str());
    listed.Status = exitFileNotFound;
    return listed;
  }
  TBankReader& reader = bank.Reader;
  if (!reader.OpenFile(file)) {
    std::fprintf(err, "Harvane: file could not be opened: %s\n", file.c_str());
    listed.Status = exitFileNotReadable;
    return listed;
  }
  reader.OnScanProgress = nullptr;
  int64_t position = reader.Offset();
  bool anyBank = false;
  for (bool first = true;; first = false) {
    reader.SetOffset(position);
    if (reader.Load()) {
      anyBank = true;
      Row(reader, bank.StudioNames, file, first, json, listed.Text);
      for (const std::string& problem : bank.StudioNames.TakeProblems())
        std::fprintf(err, "Harvane: damaged Studio project data: %s\n", problem.c_str());
    }
    // Searching from one byte further on keeps the header just handled from being found again, and
    // also moves past a position where Load failed.
    position = reader.FindHeader(position + 1, -1);
    if (position < 0) break;
  }
  // A Studio file that reports no sound data of its own gives no rows, yet is not treated as a
  // failure.
  const bool soundElsewhere = reader.StudioSound().Status == TStudioBankStatus::NoSoundData;
  reader.CloseFile();
  if (!anyBank && !soundElsewhere) {
    std::fprintf(err, "Harvane: no bank could be read in %s\n", file.c_str());
    listed.Status = exitNoBank;
  }
  return listed;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      json += Format("\\u%04x", c);
    } else if (c >= 0x80) {
      const size_t length = Utf8Length(text, i);
      if (length == 0) {
        json += Format("\\u%04x", c);
      } else {
        json.append(text, i, length);
        i += length;
        // The whole sequence has been consumed, so the single-byte step at the loop's end must be
        // skipped.
        continue;
      }
    } else {
      json += static_cast<char>(c);
    }
    ++i;
  }
  return json + "\"";
}

bool HasListOption(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (argument == "--list") return true;
  return false;
}

int ListBanks(TBankSession& bank, TSettings& settings, THarvaneLogs& logs,
              const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
  bool json = false;
  // A pass of its own lets --json stand after the file names and still apply to all of them.
  for (const std::string& argument : arguments)
    if (argument == "--json") json = true;
  settings.VerboseMode = false;
  logs.ConsoleMode = true;
  logs.KeepNoLines = true;
  int status = exitAllWritten;
  for (const std::string& argument : arguments) {
    if (argument == "--list" || argument == "--json") continue;
    const TListedFile listed = ListFile(bank, argument, json, err);
    std::fwrite(listed.Text.data(), 1, listed.Text.size(), out);
    status = listed.Status;
  }
  std::fflush(out);
  return status;
}

// Real banks written by FMOD's own tools, run through the three programs as a user runs them:
// brimwave and skaldrip must decode every sub-sound to what an independent reference decoder
// reports (corpus/expected.json), and Harvane /C must extract every sub-sound.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <fcntl.h>
#include <spawn.h>
#include <vorbis/vorbisfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/CorpusExpectations.h"
#include "tests/support/ScratchDir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

bool CorpusPresent() { return fs::exists(std::string(HARVANE_CORPUS) + "/expected.json"); }

// Runs program with arguments in folder; returns the exit code (-1 when it did not run or end).
int RunProgram(const std::string& folder, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct TWave {
  bool Valid = false;
  uint32_t Rate = 0;
  uint32_t Channels = 0;
  uint32_t Bits = 0;
  std::vector<int16_t> Pcm;  // as 16-bit: 8-bit samples times 256
};

uint32_t U32(const std::string& b, size_t p) {
  return static_cast<uint8_t>(b[p]) | static_cast<uint8_t>(b[p + 1]) << 8 |
         static_cast<uint8_t>(b[p + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[p + 3])) << 24;
}
uint16_t U16(const std::string& b, size_t p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[p]) | static_cast<uint8_t>(b[p + 1]) << 8);
}

// Reads a PCM WAV file: the "fmt " chunk and the "data" chunk, walking the chunk list.
TWave ReadWave(const std::string& path) {
  TWave w;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return w;
  bool haveFormat = false;
  for (size_t p = 12; p + 8 <= bytes.size();) {
    const std::string id = bytes.substr(p, 4);
    const uint64_t size = U32(bytes, p + 4);
    const size_t body = p + 8;
    const size_t available = static_cast<size_t>(std::min<uint64_t>(size, bytes.size() - body));
    if (id == "fmt " && available >= 16) {
      w.Channels = U16(bytes, body + 2);
      w.Rate = U32(bytes, body + 4);
      w.Bits = U16(bytes, body + 14);
      haveFormat = true;
    } else if (id == "data" && haveFormat) {
      if (w.Bits == 16) {
        for (size_t i = 0; i + 1 < available; i += 2)
          w.Pcm.push_back(static_cast<int16_t>(U16(bytes, body + i)));
      } else if (w.Bits == 8) {
        for (size_t i = 0; i < available; ++i)
          w.Pcm.push_back(static_cast<int16_t>((static_cast<uint8_t>(bytes[body + i]) - 128) * 256));
      } else {
        return w;
      }
      w.Valid = w.Channels > 0;
      return w;
    }
    p = body + size + (size & 1);
  }
  return w;
}

std::string Md5(const std::vector<int16_t>& pcm) {
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(pcm.size() * 2));
  for (const int16_t s : pcm) {
    bytes.append(static_cast<char>(s & 0xFF));
    bytes.append(static_cast<char>((static_cast<uint16_t>(s) >> 8) & 0xFF));
  }
  return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

// Compares a decoded WAV file with what the reference decoder reported for the sub-sound.
void ExpectMatches(const TWave& wave, const TExpectedSubSound& expected, const std::string& what) {
  ASSERT_TRUE(wave.Valid) << what << ": not a PCM WAV file";
  EXPECT_EQ(wave.Rate, expected.Rate) << what;
  EXPECT_EQ(wave.Channels, expected.Channels) << what;
  ASSERT_GT(wave.Channels, 0u);
  const uint64_t frames = wave.Pcm.size() / wave.Channels;
  EXPECT_EQ(frames, expected.Frames) << what;
  if (!expected.Pcm16Md5.empty()) {
    EXPECT_EQ(Md5(wave.Pcm), expected.Pcm16Md5) << what;
    return;
  }
  SCOPED_TRACE(what);
  ExpectEnvelope(RmsPer4096Frames(wave.Pcm, wave.Channels), expected.RmsPer4096);
}

class CorpusTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!CorpusPresent()) GTEST_SKIP() << "no corpus beside the project";
    // A Studio project's metadata banks (Master.bank, Master.strings.bank) hold no sound: the
    // runs over sound banks leave them out.
    for (TExpectedBank& bank : LoadCorpusExpectations(HARVANE_CORPUS))
      if (!bank.SubSounds.empty()) banks_.push_back(std::move(bank));
    ASSERT_FALSE(banks_.empty());
  }

  // A private copy of the bank, since unnamed sub-sounds are written beside it.
  std::string CopyBank(const TExpectedBank& bank, const std::string& folder) const {
    const fs::path source = fs::path(HARVANE_CORPUS) / bank.RelativePath;
    const fs::path target = fs::path(folder) / source.filename();
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return target.string();
  }

  std::vector<TExpectedBank> banks_;
};

TEST_F(CorpusTest, BrimwaveDecodesEverySubSoundLikeTheReference) {
  for (const TExpectedBank& bank : banks_) {
    ScratchDir scratch;
    const std::string copy = CopyBank(bank, scratch.Path());
    const fs::path work = fs::path(scratch.Path()) / "work";
    fs::create_directory(work);
    EXPECT_EQ(RunProgram(work.string(), {BRIMWAVE_BINARY, copy}), 0) << bank.RelativePath;
    for (const TExpectedSubSound& s : bank.SubSounds) {
      // Every file lands in the current folder; unnamed sub-sounds are named after the bank.
      const std::string name =
          s.Name.empty() ? fs::path(copy).stem().string() + "_" + std::to_string(s.Index)
                         : s.Name;
      const std::string file = (work / (name + ".wav")).string();
      ExpectMatches(ReadWave(file), s, "brimwave " + bank.RelativePath + " #" +
                                           std::to_string(s.Index));
    }
  }
}

TEST_F(CorpusTest, SkaldripExtractsEveryNamedSubSoundLikeTheReference) {
  for (const TExpectedBank& bank : banks_) {
    ScratchDir scratch;
    const std::string copy = CopyBank(bank, scratch.Path());
    const std::string bankName = fs::path(copy).filename().string();
    EXPECT_EQ(RunProgram(scratch.Path(), {SKALDRIP_BINARY, "x", bankName}), 0) << bank.RelativePath;
    const size_t width = std::to_string(bank.SubSounds.size()).size();
    for (const TExpectedSubSound& s : bank.SubSounds) {
      if (s.Name.empty()) continue;  // skaldrip skips sub-sounds without a name
      std::string index = std::to_string(s.Index);
      index.insert(0, width - std::min(width, index.size()), '0');
      ExpectMatches(ReadWave(scratch.File(bankName + "." + index + "." + s.Name + ".wav")), s,
                    "skaldrip " + bank.RelativePath + " #" + std::to_string(s.Index));
    }
  }
}

// The name Harvane gives a sub-sound's file: its own name, or the bank file's name and index.
std::string HarvaneName(const TExpectedBank& bank, const TExpectedSubSound& s, const char* ext) {
  if (!s.Name.empty()) return s.Name + ext;
  return fs::path(bank.RelativePath).stem().string() + "_" + std::to_string(s.Index) + ext;
}

// A private copy of the program, so that no settings file of the build folder is read.
std::string PrivateHarvane(const ScratchDir& scratch) {
  const std::string program = scratch.File("Harvane");
  fs::copy_file(HARVANE_BINARY, program);
  return program;
}

TEST_F(CorpusTest, HarvaneDecodesEverySubSoundLikeTheReference) {
  for (const TExpectedBank& bank : banks_) {
    ScratchDir scratch;
    const std::string out = scratch.File("out");
    EXPECT_EQ(RunProgram(scratch.Path(),
                         {PrivateHarvane(scratch), "/C", "/S", "/D", "/O:" + out,
                          (fs::path(HARVANE_CORPUS) / bank.RelativePath).string()}),
              0)
        << bank.RelativePath;
    for (const TExpectedSubSound& s : bank.SubSounds)
      ExpectMatches(ReadWave(out + "/" + HarvaneName(bank, s, ".wav")), s,
                    "Harvane /D " + bank.RelativePath + " #" + std::to_string(s.Index));
  }
}

// Every Vorbis sub-sound comes out as an Ogg Vorbis file that plays exactly its length.
TEST_F(CorpusTest, HarvaneRebuildsPlayableOggVorbis) {
  int checked = 0;
  for (const TExpectedBank& bank : banks_) {
    if (bank.SubSounds.empty() || bank.SubSounds.front().Codec != "Vorbis") continue;
    ScratchDir scratch;
    const std::string out = scratch.File("out");
    EXPECT_EQ(RunProgram(scratch.Path(),
                         {PrivateHarvane(scratch), "/C", "/S", "/O:" + out,
                          (fs::path(HARVANE_CORPUS) / bank.RelativePath).string()}),
              0)
        << bank.RelativePath;
    for (const TExpectedSubSound& s : bank.SubSounds) {
      const std::string file = out + "/" + HarvaneName(bank, s, ".ogg");
      OggVorbis_File vf;
      ASSERT_EQ(ov_fopen(file.c_str(), &vf), 0) << file;
      const vorbis_info* info = ov_info(&vf, -1);
      EXPECT_EQ(static_cast<uint32_t>(info->rate), s.Rate) << file;
      EXPECT_EQ(static_cast<uint32_t>(info->channels), s.Channels) << file;
      EXPECT_EQ(static_cast<uint64_t>(ov_pcm_total(&vf, -1)), s.Frames) << file;
      // Decoding it gives the same length and the reference's loudness envelope.
      TWave wave;
      wave.Valid = true;
      wave.Rate = static_cast<uint32_t>(info->rate);
      wave.Channels = static_cast<uint32_t>(info->channels);
      std::vector<char> buffer(65536);
      for (;;) {
        int section = 0;
        const long got = ov_read(&vf, buffer.data(), static_cast<int>(buffer.size()), 0, 2, 1,
                                 &section);
        if (got <= 0) {
          EXPECT_EQ(got, 0) << file;
          break;
        }
        for (long i = 0; i + 1 < got; i += 2)
          wave.Pcm.push_back(static_cast<int16_t>(static_cast<uint8_t>(buffer[i]) |
                                                  static_cast<uint8_t>(buffer[i + 1]) << 8));
      }
      ov_clear(&vf);
      ExpectMatches(wave, s, "Ogg " + file);
      ++checked;
    }
  }
  EXPECT_GE(checked, 7);
}

TEST_F(CorpusTest, HarvaneConsoleExtractsEverySubSound) {
  size_t expectedFiles = 0;
  ScratchDir scratch;
  std::vector<std::string> arguments = {PrivateHarvane(scratch), "/C", "/S",
                                        "/O:" + scratch.File("out")};
  for (const TExpectedBank& bank : banks_) {
    arguments.push_back((fs::path(HARVANE_CORPUS) / bank.RelativePath).string());
    expectedFiles += bank.SubSounds.size();
  }
  EXPECT_EQ(RunProgram(scratch.Path(), arguments), 0);
  size_t files = 0;
  uint64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(scratch.File("out"))) {
    ++files;
    bytes += entry.file_size();
    EXPECT_NE(entry.path().filename().string().front(), '.') << "hidden file " << entry.path();
  }
  EXPECT_EQ(files, expectedFiles);
  EXPECT_GT(bytes, 0u);
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// Encrypted copies of every bank (a Studio bank's sound data on its own behind plain chunks)
// give the same files as the plain banks, byte for byte: stored copies and rebuilt Ogg files
// with the key given or recovered, decoded WAV files with the key given.
TEST_F(CorpusTest, HarvaneExtractsEncryptedCopiesLikeThePlainBanks) {
  ScratchDir scratch;
  const std::string program = PrivateHarvane(scratch);
  fs::create_directories(scratch.File("plain"));
  fs::create_directories(scratch.File("secret"));
  const std::string key = "Tarnholm2 bank key";
  std::vector<std::string> plainFiles, secretFiles;
  for (const TExpectedBank& bank : banks_) {
    const std::string name = fs::path(bank.RelativePath).filename().string();
    const std::string plain = scratch.File("plain/" + name);
    fs::copy_file(fs::path(HARVANE_CORPUS) / bank.RelativePath, plain);
    std::ifstream in(plain, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    if (bytes.rfind("RIFF", 0) == 0) start = bytes.find("FSB5");
    ASSERT_NE(start, std::string::npos);
    // The alternative variant for every other bank: cipher = mirror(plain) ^ k.
    const bool alternative = secretFiles.size() % 2 == 1;
    for (size_t i = start; i < bytes.size(); ++i) {
      const auto k = static_cast<uint8_t>(key[(i - start) % key.size()]);
      auto b = static_cast<uint8_t>(bytes[i]);
      if (!alternative) b ^= k;
      uint8_t mirrored = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (b & (1u << bit)) mirrored = static_cast<uint8_t>(mirrored | (0x80u >> bit));
      bytes[i] = static_cast<char>(alternative ? mirrored ^ k : mirrored);
    }
    const std::string secret = scratch.File("secret/" + name);
    std::ofstream(secret, std::ios::binary) << bytes;
    plainFiles.push_back(plain);
    secretFiles.push_back(secret);
  }
  struct Mode {
    const char* Name;
    std::vector<std::string> Options;
  };
  const Mode modes[] = {{"stored", {"/K:" + key}}, {"recovered", {}}, {"decoded", {"/D", "/K:" + key}}};
  for (const Mode& mode : modes) {
    const std::string plainOut = scratch.File(std::string("out-plain-") + mode.Name);
    const std::string secretOut = scratch.File(std::string("out-secret-") + mode.Name);
    std::vector<std::string> plainRun = {program, "/C", "/O:" + plainOut};
    std::vector<std::string> secretRun = {program, "/C", "/O:" + secretOut};
    for (const std::string& option : mode.Options) {
      if (option != "/K:" + key) plainRun.push_back(option);
      secretRun.push_back(option);
    }
    plainRun.insert(plainRun.end(), plainFiles.begin(), plainFiles.end());
    secretRun.insert(secretRun.end(), secretFiles.begin(), secretFiles.end());
    EXPECT_EQ(RunProgram(scratch.Path(), plainRun), 0) << mode.Name;
    EXPECT_EQ(RunProgram(scratch.Path(), secretRun), 0) << mode.Name;
    const auto expected = FolderContents(plainOut);
    EXPECT_GE(expected.size(), 12u) << mode.Name;
    EXPECT_TRUE(expected == FolderContents(secretOut)) << mode.Name;
  }
}

}  // namespace

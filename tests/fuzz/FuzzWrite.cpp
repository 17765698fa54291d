// Fuzz target of the bank writer: arbitrary bytes walked as a bank at offset 0; whatever the walk
// accepts is either written back byte for byte as it was read or refused with a reason. A bank
// whose sections add up to fewer bytes than the input is compared over its own bytes. Each sample
// of a bank that writes is also written alone (as a replaced sample is heard before saving).
// Every written bank is then put into a file below an output root whose levels the input's
// bytes make real folders, missing ones, folders others may write into, or links to a folder and
// a file outside the root: the file lands only where no link stands on the way, and nothing
// outside the root ever changes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include <filesystem>
#include <string>

#include "format/BankModel.h"
#include "reader/BinaryFile.h"
#include "reader/OutputTree.h"
#include "writer/BankWrite.h"

namespace {

class TInputSource final : public IByteSource {
 public:
  TInputSource(const uint8_t* data, size_t size) : Data_(data), Size_(size) {}
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
    if (position >= Size_) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Size_ - position));
    std::memcpy(buffer, Data_ + position, n);
    return n;
  }

 private:
  const uint8_t* Data_;
  size_t Size_;
};

// Compares what is written with the input as it goes, so memory stays that of the model.
class TCompareSink final : public IByteSink {
 public:
  TCompareSink(const uint8_t* data, size_t size) : Data_(data), Size_(size) {}
  bool Write(const uint8_t* data, size_t count) override {
    if (count > Size_ - At_ || std::memcmp(Data_ + At_, data, count) != 0) __builtin_trap();
    At_ += count;
    return true;
  }

 private:
  const uint8_t* Data_;
  size_t Size_;
  size_t At_ = 0;
};

class TCountSink final : public IByteSink {
 public:
  bool Write(const uint8_t*, size_t count) override {
    Bytes += count;
    return true;
  }
  uint64_t Bytes = 0;
};

// A scratch folder of this process with a root and an outside beside it.
const std::string& Scratch() {
  static const std::string path = [] {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/fuzz-write-XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) __builtin_trap();
    return std::string(made);
  }();
  static const bool removedAtExit = [] {
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(Scratch(), error);
    });
    return true;
  }();
  (void)removedAtExit;
  return path;
}

void WriteThroughPlantedTree(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const std::string root = Scratch() + "/root";
  const std::string outside = Scratch() + "/outside";
  fs::remove_all(root);
  fs::remove_all(outside);
  fs::create_directories(root);
  fs::create_directories(outside + "/folder");
  const std::string secret = outside + "/secret";
  {
    const int fd = ::open(secret.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, "keep", 4) != 4) __builtin_trap();
    ::close(fd);
  }
  // The last bytes pick the levels: depth 1 to 4, each level one of five kinds.
  uint32_t pick = 0;
  for (size_t i = 0; i < std::min<size_t>(size, 4); ++i) pick = pick << 8 | data[size - 1 - i];
  const int depth = 1 + static_cast<int>(pick % 4);
  pick /= 4;
  std::string path = root;
  bool linked = false;
  bool missing = false;
  for (int level = 0; level < depth; ++level, pick /= 5) {
    path += "/l" + std::to_string(level);
    if (missing) continue;  // below a missing level everything is made by the walk
    switch (pick % 5) {
      case 0:
        fs::create_directory(path);
        break;
      case 1:
        missing = true;
        break;
      case 2:
        fs::create_directory(path);
        ::chmod(path.c_str(), 0777);
        linked = true;  // refused as a link would be
        break;
      case 3:
        fs::create_directory_symlink(outside + "/folder", path);
        linked = true;
        break;
      default:
        fs::create_symlink(secret, path);
        linked = true;
        break;
    }
    if (linked) break;
  }
  const std::string file = path + (linked ? "/l9/bank.fsb" : "/bank.fsb");
  {
    TOutputScope scope;
    scope.AddRoot(root);
    const TOutputFolder folder = OpenOutputFolder(file.substr(0, file.rfind('/')), true);
    TBinaryFile out;
    if (out.CreateOutput(file, std::nullopt)) {
      if (linked) __builtin_trap();  // a file was made past a link or an open folder
      if (out.Write(data, size) != static_cast<int64_t>(size) || !out.Commit()) __builtin_trap();
    } else if (!linked) {
      __builtin_trap();
    }
    (void)folder;
  }
  // Nothing outside the root changed.
  size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(outside)) {
    (void)entry;
    ++entries;
  }
  if (entries != 2 || !fs::is_empty(outside + "/folder") || fs::file_size(secret) != 4)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInputSource source(data, size);
  TBankModel model;
  if (!WalkBank(source, size, 0, model)) return 0;
  TCompareSink sink(data, size);
  const TBankWriteResult result = WriteBank(model, source, sink);
  if (!result.Written && result.Reason.empty()) __builtin_trap();  // a refusal says why
  if (result.Written && result.Bytes != WrittenBankSize(model)) __builtin_trap();
  if (result.Written) {
    WriteThroughPlantedTree(data, size);
    for (const TBankSample& sample : model.Samples) {
      TCountSink alone;
      const TBankWriteResult one = WriteSampleAlone(model, sample, source, alone);
      if (!one.Written && one.Reason.empty()) __builtin_trap();
      if (one.Written && one.Bytes != alone.Bytes) __builtin_trap();
    }
  }
  return 0;
}

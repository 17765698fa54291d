// Opening a bank file once: the handle, its identity, its container and the walked models.
#include "reader/OpenedBank.h"

#include <algorithm>
#include <vector>

namespace {

// Reads through the opened file without touching its position or read-ahead.
class TOpenedSource final : public IByteSource {
 public:
  TOpenedSource(std::shared_ptr<const TOpenedBank> bank, bool decrypted)
      : Bank_(std::move(bank)), Decrypted_(decrypted) {}
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
    const int64_t got = Bank_->File().ReadShared(position, buffer, count, Decrypted_);
    return got > 0 ? static_cast<size_t>(got) : 0;
  }

 private:
  std::shared_ptr<const TOpenedBank> Bank_;
  bool Decrypted_;
};

std::vector<uint8_t> StoredHead(const TBinaryFile& file, uint64_t size, uint64_t count) {
  std::vector<uint8_t> head(static_cast<size_t>(std::min(count, size)));
  const int64_t got = file.ReadShared(0, head.data(), head.size(), false);
  head.resize(static_cast<size_t>(std::max<int64_t>(0, got)));
  return head;
}

}  // namespace

std::shared_ptr<TOpenedBank> TOpenedBank::Open(const std::string& path) {
  constexpr uint64_t kIdBytes = 16;  // a Studio bank's RIFF header, or a bank id
  if (path.empty()) return nullptr;
  std::shared_ptr<TOpenedBank> bank(new TOpenedBank());
  TBinaryFile& file = bank->File_;
  if (!file.OpenRead(path) || file.IoError() != 0) return nullptr;
  // One look at the open file gives its size and identity, and refuses a folder.
  const std::optional<TOpenFileFacts> facts = file.Facts();
  if (!facts || facts->Folder) return nullptr;
  file.Seek(0);
  bank->Path_ = path;
  bank->Size_ = facts->Size;
  bank->Identity_ = facts->Identity;
  // Most files hold a plain bank from their first byte: then its id is all that is read here.
  bank->Head_ = StoredHead(file, bank->Size_, kIdBytes);
  bank->StudioFile_ = IsStudioBank(bank->Head_);
  if (bank->StudioFile_) {
    TOpenedSource stored(bank, false);
    bank->Studio_ = FindStudioBankSound(stored, bank->Size_);
  }
  return bank;
}

void TOpenedBank::SetKey(TBankKey key, uint64_t start) {
  std::lock_guard lock(ModelsMutex_);
  File_.SetDecryption(std::move(key), start);
  File_.DiscardReadAhead();
  Models_.clear();
}

std::shared_ptr<IByteSource> TOpenedBank::Source() {
  return std::make_shared<TOpenedSource>(shared_from_this(), true);
}

std::shared_ptr<IByteSource> TOpenedBank::StoredSource() {
  return std::make_shared<TOpenedSource>(shared_from_this(), false);
}

TWalkedBank TOpenedBank::Walk(uint64_t offset) {
  {
    std::lock_guard lock(ModelsMutex_);
    const auto known = Models_.find(offset);
    if (known != Models_.end()) return known->second;
  }
  return WalkAnew(offset);
}

TWalkedBank TOpenedBank::WalkAnew(uint64_t offset, IByteSource* through) {
  std::lock_guard lock(ModelsMutex_);
  TOpenedSource own(shared_from_this(), true);
  auto model = std::make_shared<TBankModel>();
  TWalkedBank walked;
  walked.Found = WalkBank(through != nullptr ? *through : own, Size_, offset, *model);
  walked.Model = std::move(model);
  Models_[offset] = walked;
  return walked;
}

std::shared_ptr<const TBankModel> TOpenedBank::Model(uint64_t offset) {
  TWalkedBank walked = Walk(offset);
  return walked.Found ? std::move(walked.Model) : nullptr;
}

// The browser's rows: each fact of a sample as the listing shows it, asked of the model.
#include "format/SampleRow.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "format/Fsb5Names.h"

namespace {

// Computes the listing's values on demand from pointers into a walked bank model, so building a
// row costs nothing and the model must stay in place. ShowReplacement redirects whatever is read
// through Sound(), while name, volume, pan and distances stay with the stored sample. The static
// empty bank and sample give a default row valid targets, so the getters need no null check for
// them.
const TBankModel& EmptyBank() {
  static const TBankModel empty;
  return empty;
}

const TBankSample& EmptySample() {
  static const TBankSample empty;
  return empty;
}

// A first FSB3/FSB4 sample name read as a decimal integer, or 0 when it is not one.
int64_t NameAsInteger(std::string_view name) {
  size_t i = 0;
  bool negative = false;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
  if (i >= name.size()) return 0;
  int64_t value = 0;
  for (; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    value = value * 10 + (name[i] - '0');
    // The bound is 2^31, one above INT32_MAX, so "-2147483648" survives until its sign is applied;
    // the same digits unsigned pass here and become 0 at the final range check. Testing after each
    // digit also keeps a long name from overflowing value.
    if (value > (int64_t{1} << 31)) return 0;  // outside the 32-bit range
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return value;
}

uint32_t AtMost32Bits(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

float FloatOfBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

TSampleRow::TSampleRow() : Bank_(&EmptyBank()), Stored_(&EmptySample()) {}

// The index must be below Samples.size(); it is not checked here.
TSampleRow::TSampleRow(const TBankModel& bank, size_t index)
    : Bank_(&bank), Stored_(&bank.Samples[index]), Index_(static_cast<uint32_t>(index)) {}

void TSampleRow::ShowReplacement(const TBankSample& sound, uint64_t dataSize) {
  Replacement_ = &sound;
  ReplacementSize_ = dataSize;
}

std::string TSampleRow::NameText() const {
  std::string_view name;
  std::string number;
  if (Stored_->BasicHeader) {
    const std::string_view first =
        Bank_->Samples.empty() ? std::string_view() : Bank_->SampleName(0);
    // Basic headers count on from the first name: "12" with index 3 shows "15", and a first name
    // that is no number shows "3".
    number = std::to_string(NameAsInteger(first) + static_cast<int64_t>(Index_));
    name = number;
  } else {
    name = Bank_->NameOf(*Stored_);
  }
  // Without a zero byte find gives npos, and the minimum then leaves just the capacity as the
  // limit.
  name = name.substr(0, std::min(name.find('\0'), fsb5::kNameCapacity));
  return std::string(name);
}

bool TSampleRow::Named() const {
  if (Stored_->BasicHeader) return true;
  const std::string_view name = Bank_->NameOf(*Stored_);
  return !name.empty() && name[0] != '\0';
}

uint32_t TSampleRow::HeaderSize() const { return AtMost32Bits(Stored_->HeaderSize); }

uint32_t TSampleRow::DataSize() const {
  if (Replacement_ != nullptr) return AtMost32Bits(ReplacementSize_);
  if (Bank_->Kind == TBankKind::Fsb5) {
    // The replacement's size is settled before this test, so a replaced sample keeps its size even
    // when the next offset lies outside the file.
    const size_t next = static_cast<size_t>(Index_) + 1;
    if (next < Bank_->Samples.size() && Bank_->Samples[next].DataOffset > Bank_->FileSize) return 0;
  }
  return AtMost32Bits(Stored_->DataSize);
}

uint32_t TSampleRow::Flags() const {
  const bool fullHeader = Bank_->Kind != TBankKind::Fsb5 && !Sound().BasicHeader;
  return fullHeader ? Sound().Mode : Stored_->Mode;
}

uint16_t TSampleRow::Channels() const {
  return static_cast<uint16_t>(std::min<uint32_t>(Sound().Channels, UINT16_MAX));
}

TShownLoop TSampleRow::Loop() const {
  // A basic header's loop is the first sample's, which a replacement leaves as it was.
  const bool ownLoop = Bank_->Kind == TBankKind::Fsb5 || !Sound().BasicHeader;
  return ShownLoop(Bank_->Kind, ownLoop ? Sound() : *Stored_);
}

float TSampleRow::MinDistance() const { return FloatOfBits(Stored_->MinDistance); }

float TSampleRow::MaxDistance() const { return FloatOfBits(Stored_->MaxDistance); }

uint16_t TSampleRow::Format() const {
  if (Bank_->Kind == TBankKind::Fsb5) return static_cast<uint16_t>(Bank_->Codec);
  return static_cast<uint16_t>(Fsb4ShownCodec(Stored_->Codec));
}

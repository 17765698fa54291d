// The browser's rows of a bank: views over the samples of one walked model, each fact shown as
// the listing has always shown it (a name cut to 64 bytes, the codec number the list knows, the
// bank's 32-bit sizes, the loop points of the bank's kind, the stored bits per sample). Nothing
// is copied out of the model: a row is a place in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "format/BankModel.h"

class TSampleRow {
 public:
  // A row of no sample: every fact is zero or empty.
  TSampleRow();
  // Sample index of bank, which must outlive the row.
  TSampleRow(const TBankModel& bank, size_t index);

  // A replaced sample, as the bank will read once it is written: sound takes the place of the
  // stored sample for its length, rate, channels and loop (and the loop mode of an FSB3/FSB4
  // full header; a basic header keeps the first sample's), and its data takes dataSize bytes.
  // sound must outlive the row.
  void ShowReplacement(const TBankSample& sound, uint64_t dataSize);

  const TBankSample& Stored() const { return *Stored_; }
  uint32_t Index() const { return Index_; }

  // The stored name as bytes, at most 64 of them up to the first zero byte. FSB3/FSB4 basic
  // headers store no name: they are numbered on from the first sample's name when that reads as
  // a number, else from 0.
  std::string NameText() const;
  // False when NameText is empty.
  bool Named() const;
  uint64_t HeaderOffset() const { return Stored_->HeaderOffset; }
  uint32_t HeaderSize() const;
  uint64_t DataOffset() const { return Stored_->DataOffset; }
  // The stored size; an FSB5 sample whose next sample's data starts past the end of the file
  // has none.
  uint32_t DataSize() const;
  uint32_t SampleCount() const { return Sound().FrameCount; }
  // FSB3/FSB4 mode flags, FSB5 the low bits of the sample word.
  uint32_t Flags() const;
  uint16_t Channels() const;
  uint32_t Frequency() const { return Sound().Frequency; }
  int32_t LoopStart() const { return Loop().Start; }
  int32_t LoopEnd() const { return Loop().End; }
  uint16_t Volume() const { return Stored_->Volume; }
  int16_t Pan() const { return static_cast<int16_t>(Stored_->Pan); }
  uint16_t DefaultPriority() const { return Stored_->Priority; }
  float MinDistance() const;
  float MaxDistance() const;
  int32_t VariationFrequency() const { return static_cast<int32_t>(Stored_->VariationFrequency); }
  uint16_t VariationVolume() const { return Stored_->VariationVolume; }
  int16_t VariationPan() const { return static_cast<int16_t>(Stored_->VariationPan); }
  float BitsPerSample() const { return StoredBitsPerSample(DataSize(), Channels(), SampleCount()); }
  // The codec number the list shows (fsbcodec numbering): the bank's for FSB5, Fsb4ShownCodec
  // for FSB3/FSB4.
  uint16_t Format() const;

 private:
  const TBankSample& Sound() const { return Replacement_ != nullptr ? *Replacement_ : *Stored_; }
  TShownLoop Loop() const;

  const TBankModel* Bank_;
  const TBankSample* Stored_;
  const TBankSample* Replacement_ = nullptr;
  uint64_t ReplacementSize_ = 0;
  uint32_t Index_ = 0;
};

// Every row of one walked model, which the list holds for as long as it lives; empty without a
// model.
class TSampleRows {
 public:
  TSampleRows() = default;
  explicit TSampleRows(std::shared_ptr<const TBankModel> bank) : Bank_(std::move(bank)) {}

  size_t size() const { return Bank_ != nullptr ? Bank_->Samples.size() : 0; }
  bool empty() const { return size() == 0; }
  TSampleRow operator[](size_t index) const { return TSampleRow(*Bank_, index); }
  const std::shared_ptr<const TBankModel>& Bank() const { return Bank_; }

  class TIterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TSampleRow;
    using difference_type = std::ptrdiff_t;
    TIterator(const TSampleRows* rows, size_t index) : Rows_(rows), Index_(index) {}
    TSampleRow operator*() const { return (*Rows_)[Index_]; }
    TIterator& operator++() {
      ++Index_;
      return *this;
    }
    bool operator==(const TIterator& other) const { return Index_ == other.Index_; }

   private:
    const TSampleRows* Rows_;
    size_t Index_;
  };
  TIterator begin() const { return TIterator(this, 0); }
  TIterator end() const { return TIterator(this, size()); }

 private:
  std::shared_ptr<const TBankModel> Bank_;
};

// The bank writer: turns a bank model (format/BankModel.h) back into the bytes of an FSB3, FSB4
// or FSB5 bank, or of an FMOD Studio .bank file around its FSB5.
//
// The layout is computed anew (section sizes, sample header words, chunk words, data offsets);
// bytes the model does not interpret (names, chunk bodies, the bank header's other fields, the
// filler between samples) are kept as they are. Sample data is copied from the source in pieces,
// so memory does not grow with the bank. A bank read and written with no change comes out byte
// for byte as it was; where that cannot be promised, writing refuses and says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/BankCipher.h"
#include "format/BankModel.h"
#include "format/ByteSource.h"

// Where written bytes go.
class IByteSink {
 public:
  virtual ~IByteSink() = default;
  // Writes all count bytes; false when they could not be written.
  virtual bool Write(const uint8_t* data, size_t count) = 0;
};

// Passes what is written on encrypted, as a game's tools store an encrypted bank: the bytes at
// and after output position start are encrypted with key (standard form, format/BankCipher.h),
// the key starting over at start. Reading the bank through a decrypting source and writing it
// through this sink with the same key and start gives the encrypted file back byte for byte.
class TEncryptingByteSink final : public IByteSink {
 public:
  TEncryptingByteSink(IByteSink& inner, TBankKey key, uint64_t start)
      : Inner_(inner), Key_(std::move(key)), Start_(start) {}
  bool Write(const uint8_t* data, size_t count) override;

 private:
  IByteSink& Inner_;
  TBankKey Key_;
  uint64_t Start_;
  uint64_t Position_ = 0;
  std::vector<uint8_t> Piece_;
};

struct TBankWriteResult {
  bool Written = false;
  std::string Reason;  // why writing was refused or failed; empty when written
  uint64_t Bytes = 0;  // bytes handed to the sink
};

// Empty when model can be written back as it was read, else why not.
std::string WhyNotWritable(const TBankModel& model);

// Writes the bank of model, taking sample data and the bytes it keeps from source (the source
// the model was walked from).
TBankWriteResult WriteBank(const TBankModel& model, IByteSource& source, IByteSink& sink);

// Writes a bank of model's kind that holds sample alone (one of model's samples, or one made for
// it such as a replacement), with its header, chunks and stored bytes (its new data when it has
// some, else read from source): what the decoding library needs to decode that one sample as
// the written bank will hold it.
// Without withData, everything but the stored bytes is written (the sizes still count them), for
// a reader that takes those bytes from where they already are.
TBankWriteResult WriteSampleAlone(const TBankModel& model, const TBankSample& sample,
                                  IByteSource& source, IByteSink& sink, bool withData = true);

// The stored bytes sample index takes in the bank as WriteBank (or, with studio, WriteStudioBank)
// writes it, with the filler that the writer puts after new data.
uint64_t WrittenSampleDataSize(const TBankModel& model, size_t index, bool studio = false);

// The bytes WriteBank writes for model.
uint64_t WrittenBankSize(const TBankModel& model);

// Writes an FMOD Studio .bank file (a RIFF "FEV " file) of fileSize bytes whose sound data is
// the FSB5 of model: every byte of the file is kept but the FSB5, which is written from the
// model, and the sizes that hold it ("SNDH", the "SND " chunk, the lists around it and "RIFF").
TBankWriteResult WriteStudioBank(const TBankModel& model, IByteSource& source, uint64_t fileSize,
                                 IByteSink& sink);

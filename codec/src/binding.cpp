#include "nuv/codec/binding.h"

#include <atomic>

#include "nuv/platform/platform.h"

namespace nuv {
namespace {

// Process-wide: written by every load, read by the pipelines. Atomics keep
// concurrent conversions free of data races without a lock.
std::atomic<platform::LibraryHandle> gEncoderLibrary{nullptr};
std::atomic<platform::LibraryHandle> gDecoderLibrary{nullptr};
std::atomic<NuvAdpcmEntry> gEncodeEntry{nullptr};
std::atomic<NuvAdpcmEntry> gDecodeEntry{nullptr};

}  // namespace

bool LoadCodecLibraries(CodecEntries& entries) {
  // Only a null handle is a failure: any other value, however large, is a
  // valid module.
  platform::LibraryHandle encoder = platform::OpenLibrary(kEncoderLibraryName);
  if (!encoder) return false;
  platform::LibraryHandle decoder = platform::OpenLibrary(kDecoderLibraryName);
  if (!decoder) {
    platform::CloseLibrary(encoder);
    gEncoderLibrary.store(nullptr, std::memory_order_relaxed);
    return false;
  }

  auto encode = reinterpret_cast<NuvAdpcmEntry>(platform::FindEntry(encoder, kEncoderEntryName));
  auto decode = reinterpret_cast<NuvAdpcmEntry>(platform::FindEntry(decoder, kDecoderEntryName));
  if (!encode || !decode) {
    // Each open took its own reference, so releasing ours leaves those of
    // conversions on other threads intact; they call the entries they found.
    platform::CloseLibrary(encoder);
    platform::CloseLibrary(decoder);
    gEncoderLibrary.store(nullptr, std::memory_order_relaxed);
    gDecoderLibrary.store(nullptr, std::memory_order_relaxed);
    return false;
  }

  gEncoderLibrary.store(encoder, std::memory_order_relaxed);
  gDecoderLibrary.store(decoder, std::memory_order_relaxed);
  gEncodeEntry.store(encode, std::memory_order_release);
  gDecodeEntry.store(decode, std::memory_order_release);
  entries.encode = encode;
  entries.decode = decode;
  return true;
}

bool LoadCodecLibraries() {
  CodecEntries entries;
  return LoadCodecLibraries(entries);
}

CodecEntries CurrentCodecEntries() {
  return {gEncodeEntry.load(std::memory_order_acquire),
          gDecodeEntry.load(std::memory_order_acquire)};
}

}  // namespace nuv

// The WAV block coders take their input in pieces of any size but code
// whole blocks only; these gather the pieces, so that a coder sees the same
// blocks, and writes the same bytes, however its input was cut.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace nuv::codecs {

// Hands `block(const T* values, size_t size)` every whole block of `size`
// values that `count` more values complete: straight from `in` where a block
// lies whole in it (no copy), else once `held` has gathered it across calls.
// `block` returns false to stop: the values held are then dropped, those
// after the block are left unread, and GatherBlocks returns false.
template <typename T, typename Block>
bool GatherBlocks(std::vector<T>& held, size_t size, const T* in, size_t count, Block&& block) {
  while (count > 0) {
    if (held.empty() && count >= size) {
      if (!block(in, size)) return false;
      in += size;
      count -= size;
      continue;
    }
    const size_t n = std::min(count, size - held.size());
    held.insert(held.end(), in, in + n);
    in += n;
    count -= n;
    if (held.size() == size) {
      const bool go = block(static_cast<const T*>(held.data()), size);
      held.clear();
      if (!go) return false;
    }
  }
  return true;
}

// The short last block: hands what is held to `block` when it is at least
// `least` values (less codes nothing), and empties `held`. Returns what
// `block` returns, true when it is not called.
template <typename T, typename Block>
bool FinishBlocks(std::vector<T>& held, size_t least, Block&& block) {
  const bool go =
      held.size() >= least ? block(static_cast<const T*>(held.data()), held.size()) : true;
  held.clear();
  return go;
}

}  // namespace nuv::codecs

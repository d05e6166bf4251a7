/*
 * Supplies the two sources of offset reads that header walks use, an open file or bytes in memory.
 * Both return fewer bytes than asked for at the end of the data.
 */
#include "file_window.h"

#include "nuv/tool/file_access.h"

namespace nuv::prep {

bool WithFileReader(const std::string& path,
                    const std::function<void(const ReadAt&, std::uint64_t)>& use) {
  const tool::UniqueFd fd(tool::OpenForReading(path));
  const auto facts = fd.valid() ? tool::FactsOfFd(fd.get()) : std::nullopt;
  if (!facts || facts->kind != tool::FileKind::kRegular) return false;
  // Borrows `fd`, so the reader must not be kept after `use` returns.
  const ReadAt read = [&fd](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      const std::int64_t got = tool::ReadAt(fd.get(), out + done, n - done, offset + done);
      // End of file and a read error both stop here, and the caller sees a short count.
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  };
  use(read, facts->size);
  return true;
}

ReadAt MemoryReader(std::span<const std::uint8_t> bytes) {
  return [bytes](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    // Checked first so that the subtraction below cannot wrap; with 10 bytes, 4 asked for at
    // offset 8 give 2.
    if (offset >= bytes.size()) return std::size_t{0};
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes.size() - offset));
    std::memcpy(out, bytes.data() + offset, got);
    return got;
  };
}

}  // namespace nuv::prep

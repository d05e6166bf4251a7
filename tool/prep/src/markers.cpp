#include "nuv/prep/markers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "file_window.h"
#include "nuv/formats/byte_order.h"

namespace nuv::prep {
namespace {

constexpr std::size_t kSmplFixedBytes = 36;
constexpr std::size_t kSmplLoopBytes = 24;
constexpr std::size_t kCuePointBytes = 24;
constexpr std::uint16_t kImaAdpcmTag = 0x0011;
constexpr std::uint16_t kMsAdpcmTag = 0x0002;

bool Is(const std::uint8_t* id, const char (&name)[5]) { return std::memcmp(id, name, 4) == 0; }

// `n` bytes at `offset` into `out`, in window-sized reads.
bool GetRange(Window& w, std::uint64_t offset, std::uint64_t n, std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(n));
  for (std::uint64_t done = 0; done < n;) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(Window::kBytes, n - done));
    if (!w.Get(offset + done, out.data() + done, piece)) return false;
    done += piece;
  }
  return true;
}

void ParseSmpl(std::span<const std::uint8_t> body, MarkerRead& read) {
  const std::uint64_t size = body.size();
  if (size < kSmplFixedBytes) {
    read.faults.push_back({MarkerFault::Kind::kSmplShort, 0, size});
    return;
  }
  const std::uint32_t count = LoadLE32(body.data() + 28);
  if (count > (size - kSmplFixedBytes) / kSmplLoopBytes) {
    read.faults.push_back({MarkerFault::Kind::kSmplCount, count, size});
    return;
  }
  Markers& m = read.markers;
  m.sampler = true;
  m.unityNote = LoadLE32(body.data() + 12);
  m.pitchFraction = LoadLE32(body.data() + 16);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = body.data() + kSmplFixedBytes + kSmplLoopBytes * i;
    const Loop loop{LoadLE32(p),      LoadLE32(p + 4),  LoadLE32(p + 8),
                    LoadLE32(p + 12), LoadLE32(p + 16), LoadLE32(p + 20)};
    if (loop.end < loop.start) {
      read.faults.push_back({MarkerFault::Kind::kLoopOrder, i + 1ull, size});
      continue;
    }
    m.loops.push_back(loop);
  }
}

void ParseCue(std::span<const std::uint8_t> body, MarkerRead& read) {
  const std::uint64_t size = body.size();
  if (size < 4) {
    read.faults.push_back({MarkerFault::Kind::kCueShort, 0, size});
    return;
  }
  const std::uint32_t count = LoadLE32(body.data());
  if (count > (size - 4) / kCuePointBytes) {
    read.faults.push_back({MarkerFault::Kind::kCueCount, count, size});
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = body.data() + 4 + kCuePointBytes * i;
    // dwSampleOffset locates the point in the data chunk; dwPosition is
    // the same frame in play order, which only a playlist makes differ.
    read.markers.cues.push_back({LoadLE32(p), LoadLE32(p + 20), {}});
  }
}

// The labels of an associated data list, given to the cues they name.
// Labels are a nicety: a malformed sub-chunk ends the list quietly.
void ParseAdtl(std::span<const std::uint8_t> body, Markers& m) {
  if (body.size() < 4 || !Is(body.data(), "adtl")) return;
  for (std::size_t at = 4; at <= body.size() && body.size() - at >= 8;) {
    const std::uint8_t* head = body.data() + at;
    const std::uint32_t length = LoadLE32(head + 4);
    if (length > body.size() - at - 8) return;
    if (Is(head, "labl") && length >= 4) {
      const std::uint32_t id = LoadLE32(head + 8);
      const char* text = reinterpret_cast<const char*>(head + 12);
      const char* end = std::find(text, text + (length - 4), '\0');
      for (Cue& cue : m.cues)
        if (cue.id == id && cue.label.empty()) cue.label.assign(text, end);
    }
    at += 8 + static_cast<std::size_t>(length) + (length & 1u);
  }
}

MarkerRead Walk(const ReadAt& reader, std::uint64_t fileSize) {
  MarkerRead read;
  Window w(reader, fileSize);
  std::uint8_t head[12];
  if (!w.Get(0, head, 12) || !Is(head + 8, "WAVE") ||
      !(Is(head, "RIFF") || Is(head, "RF64") || Is(head, "BW64")))
    return read;
  std::vector<std::uint8_t> smpl, cue, list;
  bool seenSmpl = false, seenCue = false, seenList = false;
  bool haveSmpl = false, haveCue = false, haveList = false;  // read whole: parsed
  std::optional<std::uint64_t> ds64Data;
  std::uint8_t chunk[8];
  for (std::uint64_t offset = 12; w.Get(offset, chunk, 8);) {
    std::uint64_t length = LoadLE32(chunk + 4);
    const std::uint64_t body = offset + 8;
    const std::uint64_t held = std::min(length, fileSize - body);
    if (Is(chunk, "ds64") && length >= 16) {
      std::uint8_t sizes[16];
      if (w.Get(body, sizes, 16))
        ds64Data = std::uint64_t{LoadLE32(sizes + 12)} << 32 | LoadLE32(sizes + 8);
    } else if (Is(chunk, "data") && length == 0xFFFFFFFFu && ds64Data) {
      length = *ds64Data;
    } else if (Is(chunk, "fmt ") && held >= 20) {
      std::uint8_t fmt[20];
      if (w.Get(body, fmt, 20)) {
        const std::uint16_t tag = LoadLE16(fmt);
        if ((tag == kImaAdpcmTag || tag == kMsAdpcmTag) && LoadLE16(fmt + 16) >= 2)
          read.blockFrames = LoadLE16(fmt + 18);
      }
    } else {
      struct Wanted {
        const char (&id)[5];
        bool& seen;
        bool& parse;
        std::vector<std::uint8_t>& bytes;
      };
      for (Wanted want :
           {Wanted{"smpl", seenSmpl, haveSmpl, smpl}, Wanted{"cue ", seenCue, haveCue, cue},
            Wanted{"LIST", seenList, haveList, list}}) {
        if (!Is(chunk, want.id) || want.seen) continue;
        if (Is(chunk, "LIST")) {
          // Only the associated data list: an INFO list comes first in many files.
          std::uint8_t type[4];
          if (held < 4 || !w.Get(body, type, 4) || std::memcmp(type, "adtl", 4) != 0) break;
        }
        want.seen = true;
        if (length > kMaxMarkerChunkBytes)
          read.faults.push_back({MarkerFault::Kind::kChunkLarge, 0, length});
        else if (held < length)
          read.faults.push_back({MarkerFault::Kind::kChunkCut, length, held});
        else if (GetRange(w, body, held, want.bytes))
          want.parse = true;
      }
    }
    const std::uint64_t end = body + length + (length & 1u);
    if (length > fileSize || end >= fileSize) break;
    offset = end;
  }
  if (haveSmpl) ParseSmpl(smpl, read);
  if (haveCue) ParseCue(cue, read);
  if (haveList) ParseAdtl(list, read.markers);
  return read;
}

// N frames at `from` Hz counted at `to` Hz, to the nearest frame.
std::uint64_t Rescale(std::uint64_t n, std::uint32_t from, std::uint32_t to) {
  if (from == to || from == 0) return n;
  return static_cast<std::uint64_t>(
      std::floor(static_cast<double>(n) * static_cast<double>(to) / from + 0.5));
}

void Put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  std::uint8_t b[4];
  StoreLE32(b, static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu)));
  out.insert(out.end(), b, b + 4);
}

void PutId(std::vector<std::uint8_t>& out, const char (&id)[5]) {
  out.insert(out.end(), id, id + 4);
}

// A chunk's header before `body`, and the pad byte after an odd body.
void PutChunk(std::vector<std::uint8_t>& out, const char (&id)[5],
              const std::vector<std::uint8_t>& body) {
  PutId(out, id);
  Put32(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1u) out.push_back(0);
}

}  // namespace

MarkerRead ReadMarkers(const std::string& path) {
  MarkerRead read;
  WithFileReader(path,
                 [&](const ReadAt& reader, std::uint64_t size) { read = Walk(reader, size); });
  return read;
}

MarkerRead ReadMarkers(std::span<const std::uint8_t> bytes) {
  return Walk(MemoryReader(bytes), bytes.size());
}

Markers MapMarkers(const Markers& markers, std::uint32_t fromRate, std::uint32_t toRate,
                   std::uint64_t trimmed, std::uint64_t frames, std::uint64_t* moved) {
  Markers out = markers;
  out.loops.clear();
  out.cues.clear();
  std::uint64_t changed = 0;
  if (frames == 0) {
    if (moved) *moved = markers.loops.size() + markers.cues.size();
    return out;
  }
  // Where a position (at the output rate) lands in the audio kept, and
  // whether it had to be moved there: one frame past the end is the
  // rounding of a marker on the last frame, not a cut.
  const auto place = [&](std::uint64_t at, bool& cut) {
    cut = at < trimmed || at > trimmed + frames;
    return at < trimmed ? 0 : std::min(at - trimmed, frames - 1);
  };
  for (const Loop& loop : markers.loops) {
    // The end is the frame before the one after the loop, so that a loop
    // keeps its length in time.
    const std::uint64_t start = Rescale(loop.start, fromRate, toRate);
    const std::uint64_t after = Rescale(loop.end + 1, fromRate, toRate);
    const std::uint64_t end = std::max(start, after ? after - 1 : 0);
    if (end < trimmed || start >= trimmed + frames) {
      ++changed;
      continue;
    }
    bool cutStart = false, cutEnd = false;
    Loop mapped = loop;
    mapped.start = place(start, cutStart);
    mapped.end = place(end, cutEnd);
    if (cutStart || cutEnd) ++changed;
    out.loops.push_back(mapped);
  }
  for (const Cue& cue : markers.cues) {
    bool cut = false;
    Cue mapped = cue;
    mapped.position = place(Rescale(cue.position, fromRate, toRate), cut);
    if (cut) ++changed;
    out.cues.push_back(std::move(mapped));
  }
  if (moved) *moved = changed;
  return out;
}

std::vector<LoopAlignment> AlignLoopStarts(Markers& markers, std::uint32_t blockFrames) {
  std::vector<LoopAlignment> aligned;
  if (blockFrames == 0) return aligned;
  for (std::size_t i = 0; i < markers.loops.size(); ++i) {
    Loop& loop = markers.loops[i];
    const std::uint64_t to = loop.start / blockFrames * blockFrames;
    if (to == loop.start) continue;
    aligned.push_back({i, loop.start, to});
    loop.end -= loop.start - to;
    loop.start = to;
  }
  return aligned;
}

std::vector<std::uint8_t> MarkerChunks(const Markers& markers, std::uint32_t rate) {
  std::vector<std::uint8_t> out;
  if (markers.sampler || !markers.loops.empty()) {
    std::vector<std::uint8_t> smpl;
    Put32(smpl, 0);  // manufacturer
    Put32(smpl, 0);  // product
    Put32(smpl, rate ? static_cast<std::uint64_t>(std::floor(1e9 / rate + 0.5)) : 0);
    Put32(smpl, markers.unityNote);
    Put32(smpl, markers.pitchFraction);
    Put32(smpl, 0);  // SMPTE format
    Put32(smpl, 0);  // SMPTE offset
    Put32(smpl, markers.loops.size());
    Put32(smpl, 0);  // sampler data bytes
    for (const Loop& loop : markers.loops) {
      Put32(smpl, loop.cueId);
      Put32(smpl, loop.type);
      Put32(smpl, loop.start);
      Put32(smpl, loop.end);
      Put32(smpl, loop.fraction);
      Put32(smpl, loop.playCount);
    }
    PutChunk(out, "smpl", smpl);
  }
  if (!markers.cues.empty()) {
    std::vector<std::uint8_t> cue;
    Put32(cue, markers.cues.size());
    for (const Cue& c : markers.cues) {
      Put32(cue, c.id);
      Put32(cue, c.position);  // dwPosition
      PutId(cue, "data");
      Put32(cue, 0);           // chunk start
      Put32(cue, 0);           // block start
      Put32(cue, c.position);  // dwSampleOffset
    }
    PutChunk(out, "cue ", cue);
    std::vector<std::uint8_t> adtl;
    PutId(adtl, "adtl");
    for (const Cue& c : markers.cues) {
      if (c.label.empty()) continue;
      std::vector<std::uint8_t> labl;
      Put32(labl, c.id);
      labl.insert(labl.end(), c.label.begin(), c.label.end());
      labl.push_back(0);
      PutChunk(adtl, "labl", labl);
    }
    if (adtl.size() > 4) PutChunk(out, "LIST", adtl);
  }
  return out;
}

bool AppendMarkerChunks(std::vector<std::uint8_t>& wav, const Markers& markers,
                        std::uint32_t rate) {
  if (wav.size() < 12 || !Is(wav.data(), "RIFF") || !Is(wav.data() + 8, "WAVE")) return false;
  const std::vector<std::uint8_t> chunks = MarkerChunks(markers, rate);
  if (chunks.empty()) return true;
  // An odd last chunk (G.711 of an odd count) takes its pad byte first.
  const std::size_t pad = wav.size() & 1u;
  const std::uint64_t total = std::uint64_t{wav.size()} + pad + chunks.size();
  if (total - 8 > 0xFFFFFFFFu) return false;
  if (pad) wav.push_back(0);
  wav.insert(wav.end(), chunks.begin(), chunks.end());
  StoreLE32(wav.data() + 4, static_cast<std::uint32_t>(total - 8));
  return true;
}

}  // namespace nuv::prep

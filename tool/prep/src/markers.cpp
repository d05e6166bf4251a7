#include "nuv/prep/markers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "file_window.h"
#include "nuv/formats/byte_order.h"
#include "nuv/formats/wav_coded.h"

namespace nuv::prep {
namespace {

constexpr std::size_t kSmplFixedBytes = 36;
constexpr std::size_t kSmplLoopBytes = 24;
constexpr std::size_t kCuePointBytes = 24;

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
    read.faults.push_back({MarkerFault::Kind::kSmplShort, kSmplFixedBytes, size, "smpl"});
    return;
  }
  const std::uint32_t count = LoadLE32(body.data() + 28);
  if (count > (size - kSmplFixedBytes) / kSmplLoopBytes) {
    read.faults.push_back({MarkerFault::Kind::kSmplCount, count, size, "smpl"});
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
      read.faults.push_back({MarkerFault::Kind::kLoopOrder, i + 1ull, size, "smpl"});
      continue;
    }
    m.loops.push_back(loop);
  }
}

void ParseCue(std::span<const std::uint8_t> body, MarkerRead& read) {
  const std::uint64_t size = body.size();
  if (size < 4) {
    read.faults.push_back({MarkerFault::Kind::kCueShort, 0, size, "cue"});
    return;
  }
  const std::uint32_t count = LoadLE32(body.data());
  if (count > (size - 4) / kCuePointBytes) {
    read.faults.push_back({MarkerFault::Kind::kCueCount, count, size, "cue"});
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

// A marker chunk's body, read whole into `out`; false (and a fault named
// for `name`) for one too large to take or cut by the end of the file.
bool TakeChunk(Window& w, const char* name, std::uint64_t body, std::uint64_t length,
               MarkerRead& read, std::vector<std::uint8_t>& out) {
  const std::uint64_t held = body < w.size() ? std::min(length, w.size() - body) : 0;
  if (length > kMaxMarkerChunkBytes) {
    read.faults.push_back({MarkerFault::Kind::kChunkLarge, 0, length, name});
    return false;
  }
  if (held < length) {
    read.faults.push_back({MarkerFault::Kind::kChunkCut, length, held, name});
    return false;
  }
  return GetRange(w, body, length, out);
}

MarkerRead WalkRiff(Window& w) {
  MarkerRead read;
  const std::uint64_t fileSize = w.size();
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
        if ((tag == kWavTagImaAdpcm || tag == kWavTagMsAdpcm) && LoadLE16(fmt + 16) >= 2)
          read.blockFrames = LoadLE16(fmt + 18);
      }
    } else {
      struct Wanted {
        const char (&id)[5];
        const char* name;
        bool& seen;
        bool& parse;
        std::vector<std::uint8_t>& bytes;
      };
      for (Wanted want : {Wanted{"smpl", "smpl", seenSmpl, haveSmpl, smpl},
                          Wanted{"cue ", "cue", seenCue, haveCue, cue},
                          Wanted{"LIST", "LIST", seenList, haveList, list}}) {
        if (!Is(chunk, want.id) || want.seen) continue;
        if (Is(chunk, "LIST")) {
          // Only the associated data list: an INFO list comes first in many files.
          std::uint8_t type[4];
          if (held < 4 || !w.Get(body, type, 4) || std::memcmp(type, "adtl", 4) != 0) break;
        }
        want.seen = true;
        want.parse = TakeChunk(w, want.name, body, length, read, want.bytes);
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

// A marker's id names one cue in the WAV chunks written from it (a label
// goes to its id's cue): a later marker of the same id is left out.
void AddCue(Markers& m, Cue cue) {
  if (std::none_of(m.cues.begin(), m.cues.end(), [&](const Cue& c) { return c.id == cue.id; }))
    m.cues.push_back(std::move(cue));
}

// ---- AIFF and AIFC: big-endian chunks, padded to even sizes ----

constexpr std::size_t kInstBytes = 20;

// MARK: a count, then per marker an id, a frame position and a Pascal
// string (a count byte and the text, padded to an even length; libsndfile
// counts the pad in). A marker past the chunk ignores the whole chunk.
void ParseMark(std::span<const std::uint8_t> body, MarkerRead& read) {
  const std::uint64_t size = body.size();
  if (size < 2) {
    read.faults.push_back({MarkerFault::Kind::kCueShort, 0, size, "MARK"});
    return;
  }
  const std::uint16_t count = LoadBE16(body.data());
  Markers parsed;  // taken only once every marker is read
  std::size_t at = 2;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (size - at < 7) {
      read.faults.push_back({MarkerFault::Kind::kCueCount, count, size, "MARK"});
      return;
    }
    const std::uint8_t* p = body.data() + at;
    const std::size_t text = p[6];
    const std::size_t length = (1 + text + 1) / 2 * 2;  // the string with its pad
    if (size - at - 6 < length) {
      read.faults.push_back({MarkerFault::Kind::kCueCount, count, size, "MARK"});
      return;
    }
    const char* name = reinterpret_cast<const char*>(p + 7);
    AddCue(parsed,
           {LoadBE16(p), LoadBE32(p + 2), std::string(name, std::find(name, name + text, '\0'))});
    at += 6 + length;
  }
  read.markers.cues = std::move(parsed.cues);
}

// INST: the base note and detune (cents), then the sustain and the release
// loop: a play mode (0 none, 1 forward, 2 forward and backward) and the ids
// of the markers at its start and past its end.
void ParseInst(std::span<const std::uint8_t> body, MarkerRead& read) {
  const std::uint64_t size = body.size();
  if (size < kInstBytes) {
    read.faults.push_back({MarkerFault::Kind::kSmplShort, kInstBytes, size, "INST"});
    return;
  }
  Markers& m = read.markers;
  m.sampler = true;
  const int note = std::clamp<int>(static_cast<std::int8_t>(body[0]), 0, 127);
  const int cents = std::clamp<int>(static_cast<std::int8_t>(body[1]), -50, 50);
  // smpl's unity note is the note at or below the pitch, its fraction the
  // part of a semitone above it.
  m.unityNote = static_cast<std::uint32_t>(cents < 0 && note > 0 ? note - 1 : note);
  const int above = cents < 0 && note > 0 ? 100 + cents : std::max(cents, 0);
  m.pitchFraction = static_cast<std::uint32_t>((std::uint64_t{1} << 32) * above / 100);
  const auto position = [&](std::uint16_t id) -> std::optional<std::uint64_t> {
    for (const Cue& cue : m.cues)
      if (cue.id == id) return cue.position;
    return std::nullopt;
  };
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint8_t* p = body.data() + 8 + 6 * i;
    const std::uint16_t mode = LoadBE16(p);
    if (mode != 1 && mode != 2) continue;
    const std::optional<std::uint64_t> start = position(LoadBE16(p + 2));
    const std::optional<std::uint64_t> after = position(LoadBE16(p + 4));
    if (!start || !after) {
      read.faults.push_back({MarkerFault::Kind::kLoopMarker, i + 1ull, size, "INST"});
      continue;
    }
    if (*after <= *start) {
      read.faults.push_back({MarkerFault::Kind::kLoopOrder, i + 1ull, size, "INST"});
      continue;
    }
    m.loops.push_back({LoadBE16(p + 2), mode == 2 ? 1u : 0u, *start, *after - 1, 0, 0});
  }
}

MarkerRead WalkAiff(Window& w) {
  MarkerRead read;
  std::vector<std::uint8_t> mark, inst;
  bool seenMark = false, seenInst = false, haveMark = false, haveInst = false;
  std::uint8_t chunk[8];
  for (std::uint64_t offset = 12; w.Get(offset, chunk, 8);) {
    const std::uint64_t length = LoadBE32(chunk + 4);
    const std::uint64_t body = offset + 8;
    if (Is(chunk, "MARK") && !seenMark) {
      seenMark = true;
      haveMark = TakeChunk(w, "MARK", body, length, read, mark);
    } else if (Is(chunk, "INST") && !seenInst) {
      seenInst = true;
      haveInst = TakeChunk(w, "INST", body, length, read, inst);
    }
    const std::uint64_t end = body + length + (length & 1u);
    if (length > w.size() || end >= w.size()) break;
    offset = end;
  }
  // The loops name markers: the markers first.
  if (haveMark) ParseMark(mark, read);
  if (haveInst) ParseInst(inst, read);
  return read;
}

// ---- CAF: big-endian chunks with 64-bit sizes, no padding ----

constexpr std::size_t kCafMarkerBytes = 28;
constexpr std::size_t kCafInstBytes = 28;

std::uint32_t Tag(const char (&id)[5]) {
  return LoadBE32(reinterpret_cast<const std::uint8_t*>(id));
}

struct CafMarker {
  std::uint32_t type = 0;
  std::optional<std::uint64_t> frame;  // none for a position that is no frame
  std::uint32_t id = 0;
};

// One CAFMarker: its type, a Float64 frame position, its id, an SMPTE time
// and a channel.
CafMarker ReadCafMarker(const std::uint8_t* p) {
  CafMarker m;
  m.type = LoadBE32(p);
  const double frame = std::bit_cast<double>(LoadBE64(p + 4));
  // A WAV cue or loop holds 32 bits of frame, as AIFF's markers do.
  if (std::isfinite(frame) && frame >= 0 && frame < 0x1p32 - 0.5)
    m.frame = static_cast<std::uint64_t>(std::floor(frame + 0.5));
  m.id = LoadBE32(p + 12);
  return m;
}

// mark: an SMPTE time type, a count, then the markers, each a cue; a
// sustain or release loop's start and end markers ('slbg'/'slen',
// 'rlbg'/'rlen') make a forward loop too.
void ParseCafMark(std::span<const std::uint8_t> body, MarkerRead& read) {
  const std::uint64_t size = body.size();
  if (size < 8) {
    read.faults.push_back({MarkerFault::Kind::kCueShort, 0, size, "mark"});
    return;
  }
  const std::uint32_t count = LoadBE32(body.data() + 4);
  if (count > (size - 8) / kCafMarkerBytes) {
    read.faults.push_back({MarkerFault::Kind::kCueCount, count, size, "mark"});
    return;
  }
  std::map<std::uint32_t, std::uint64_t> loopEnds;  // by type
  for (std::uint32_t i = 0; i < count; ++i) {
    const CafMarker m = ReadCafMarker(body.data() + 8 + kCafMarkerBytes * i);
    if (!m.frame) {
      read.faults.push_back({MarkerFault::Kind::kPosition, i + 1ull, size, "mark"});
      continue;
    }
    AddCue(read.markers, {m.id, *m.frame, {}});
    loopEnds.emplace(m.type, *m.frame);
  }
  std::uint64_t number = 0;
  for (const auto& [begin, end] :
       {std::pair{Tag("slbg"), Tag("slen")}, std::pair{Tag("rlbg"), Tag("rlen")}}) {
    ++number;
    const auto start = loopEnds.find(begin), after = loopEnds.find(end);
    if (start == loopEnds.end() || after == loopEnds.end()) continue;
    if (after->second <= start->second) {
      read.faults.push_back({MarkerFault::Kind::kLoopOrder, number, size, "mark"});
      continue;
    }
    read.markers.sampler = true;  // written as smpl, which a loop needs
    read.markers.loops.push_back({0, 0, start->second, after->second - 1, 0, 0});
  }
}

// regn: an SMPTE time type, a count, then regions: an id, flags (1 loop,
// 2 forward, 4 backward) and their markers. A looping region is a loop from
// its first marker to the one past its end (by type 'rbeg' and 'rend' where
// it has them, else the first and the last).
void ParseCafRegions(std::span<const std::uint8_t> body, MarkerRead& read) {
  const std::uint64_t size = body.size();
  if (size < 8) {
    read.faults.push_back({MarkerFault::Kind::kSmplShort, 8, size, "regn"});
    return;
  }
  const std::uint32_t count = LoadBE32(body.data() + 4);
  std::vector<Loop> loops;
  std::size_t at = 8;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (size - at < 12) {
      read.faults.push_back({MarkerFault::Kind::kSmplCount, count, size, "regn"});
      return;
    }
    const std::uint8_t* p = body.data() + at;
    const std::uint32_t id = LoadBE32(p), flags = LoadBE32(p + 4), markers = LoadBE32(p + 8);
    if (markers > (size - at - 12) / kCafMarkerBytes) {
      read.faults.push_back({MarkerFault::Kind::kSmplCount, count, size, "regn"});
      return;
    }
    at += 12 + std::size_t{markers} * kCafMarkerBytes;
    if ((flags & 1u) == 0 || markers < 2) continue;
    std::optional<std::uint64_t> start, after;
    for (std::uint32_t k = 0; k < markers; ++k) {
      const CafMarker m = ReadCafMarker(p + 12 + kCafMarkerBytes * k);
      if (!m.frame) continue;
      if (m.type == Tag("rbeg") || (!start && k == 0)) start = m.frame;
      if (m.type == Tag("rend") || (k == markers - 1 && !after)) after = m.frame;
    }
    if (!start || !after || *after <= *start) {
      read.faults.push_back({MarkerFault::Kind::kLoopOrder, i + 1ull, size, "regn"});
      continue;
    }
    const bool forward = flags & 2u, backward = flags & 4u;
    loops.push_back({id, forward && backward ? 1u : backward ? 2u : 0u, *start, *after - 1, 0, 0});
  }
  if (!loops.empty()) read.markers.sampler = true;
  read.markers.loops.insert(read.markers.loops.end(), loops.begin(), loops.end());
}

// inst: the base note (Float32, fractional), as smpl's unity note and
// pitch fraction.
void ParseCafInst(std::span<const std::uint8_t> body, MarkerRead& read) {
  if (body.size() < kCafInstBytes) {
    read.faults.push_back({MarkerFault::Kind::kSmplShort, kCafInstBytes, body.size(), "inst"});
    return;
  }
  const float note = std::bit_cast<float>(LoadBE32(body.data()));
  Markers& m = read.markers;
  m.sampler = true;
  if (std::isfinite(note) && note >= 0 && note < 128) {
    m.unityNote = static_cast<std::uint32_t>(note);
    m.pitchFraction =
        static_cast<std::uint32_t>(std::min(0x1p32 * (note - std::floor(note)), 4294967295.0));
  }
}

// strg: a count, then (string id, byte offset) entries and the
// NUL-terminated strings they point into; a marker's name has its id.
void ParseCafStrings(std::span<const std::uint8_t> body, Markers& m) {
  if (body.size() < 4) return;
  const std::uint32_t count = LoadBE32(body.data());
  if (count > (body.size() - 4) / 12) return;
  const std::size_t strings = 4 + std::size_t{count} * 12;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = body.data() + 4 + 12 * i;
    const std::uint32_t id = LoadBE32(p);
    const std::uint64_t offset = LoadBE64(p + 4);
    if (offset >= body.size() - strings) continue;
    const char* text = reinterpret_cast<const char*>(body.data() + strings + offset);
    const char* end =
        std::find(text, reinterpret_cast<const char*>(body.data() + body.size()), '\0');
    for (Cue& cue : m.cues)
      if (cue.id == id && cue.label.empty()) cue.label.assign(text, end);
  }
}

MarkerRead WalkCaf(Window& w) {
  MarkerRead read;
  struct Wanted {
    const char (&id)[5];
    bool seen = false;
    bool have = false;
    std::vector<std::uint8_t> bytes;
  };
  Wanted mark{"mark", false, false, {}}, regn{"regn", false, false, {}},
      inst{"inst", false, false, {}}, strg{"strg", false, false, {}};
  std::uint8_t chunk[12];
  for (std::uint64_t offset = 8; w.Get(offset, chunk, 12);) {
    const std::uint64_t length = LoadBE64(chunk + 4);
    const std::uint64_t body = offset + 12;
    // Only the audio data may run to the end of the file (size -1), and
    // nothing follows it then.
    if (length > std::numeric_limits<std::uint64_t>::max() / 2) break;
    for (Wanted* want : {&mark, &regn, &inst, &strg}) {
      if (!Is(chunk, want->id) || want->seen) continue;
      want->seen = true;
      want->have = TakeChunk(w, want->id, body, length, read, want->bytes);
    }
    if (length > w.size() || body + length >= w.size()) break;
    offset = body + length;
  }
  if (mark.have) ParseCafMark(mark.bytes, read);
  if (regn.have) ParseCafRegions(regn.bytes, read);
  if (inst.have) ParseCafInst(inst.bytes, read);
  if (strg.have) ParseCafStrings(strg.bytes, read.markers);
  return read;
}

MarkerRead Walk(const ReadAt& reader, std::uint64_t fileSize) {
  Window w(reader, fileSize);
  std::uint8_t head[12];
  if (w.Get(0, head, 12) && Is(head + 8, "WAVE") &&
      (Is(head, "RIFF") || Is(head, "RF64") || Is(head, "BW64")))
    return WalkRiff(w);
  if (w.Get(0, head, 12) && Is(head, "FORM") && (Is(head + 8, "AIFF") || Is(head + 8, "AIFC")))
    return WalkAiff(w);
  if (w.Get(0, head, 8) && Is(head, "caff") && LoadBE16(head + 4) == 1) return WalkCaf(w);
  return {};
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

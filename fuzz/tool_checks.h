#pragma once
// The properties the tool's own fuzz targets hold its layers to: the
// preparation reader on any bytes libsndfile may take, and the names the
// bank and the review page make of file names. As in fuzz_checks.h, each
// check returns an empty string when every property held, otherwise what
// broke; the regression test replays kept inputs through the same checks.

#include <cstddef>
#include <cstdint>
#include <string>

namespace nuv::fuzz {

// The preparation reader on arbitrary bytes, from memory through
// libsndfile's virtual I/O: every sample it gives is a finite number no
// larger than the peak it reports, the frames it counts are the frames it
// gave, a second reading gives the same; the declared payload is never
// less than what the file holds of it, nor that more than the file; and a
// short input shaped (8000 Hz, mono, peak level) gets a finite gain within
// the bound.
std::string CheckPrepRead(const std::uint8_t* data, std::size_t size);

// Lines of arbitrary bytes as file names: each is a valid C identifier in
// the bank; a set the bank accepts writes a header and source in which no
// name is defined twice and none is the decoder's or the implementation's;
// each name as a page string and as a URL path decodes back to itself and
// carries no markup; and placeholders in a name stay as they are when the
// page's template is filled.
std::string CheckNames(const std::uint8_t* data, std::size_t size);

// The seeds of both: a small file of every format libsndfile writes, in
// `directory`/prep_read, and sets of awkward names in `directory`/names.
bool WriteToolSeedCorpus(const std::string& directory);

}  // namespace nuv::fuzz

// The search in doubles that the int32 kernel replaced, for the tests and
// the benchmark only: it gives the codes SearchCodes must give, for the same
// format, state, values and parameters, on every path.
#pragma once

#include "nuv/adpcm/core.h"

namespace nuv::adpcm::reference {

void SearchCodes(const CodeFormat& format, ChannelState& st, const int32_t* x, size_t n,
                 uint8_t* codes, const SearchParams& params = {});

}  // namespace nuv::adpcm::reference

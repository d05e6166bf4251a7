#pragma once
// The one wrapper every C entry of the library runs its body in: a result
// struct too small for its status is refused before anything is done, and
// no exception crosses into a C caller.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

#include "nuvaudio_api.h"

namespace nuv {

// The smallest result struct a caller may pass: `size` and the status.
inline constexpr std::uint32_t kMinResultSize = offsetof(nuv_result, status) + sizeof(std::int32_t);

// Runs `body` and writes what it returns through `report(value, out)`. An
// allocation that fails, or a size past what a container can hold (no
// memory holds that either), becomes `fail(true)`; any other escaping
// exception `fail(false)`.
template <class Report, class Fail, class Body>
int GuardedCall(nuv_result* out, const Report& report, const Fail& fail, Body&& body) {
  if (out && out->size < kMinResultSize) return NUV_ERROR_INVALID_ARGUMENT;
  try {
    return report(body(), out);
  } catch (const std::bad_alloc&) {
    return report(fail(true), out);
  } catch (const std::length_error&) {
    return report(fail(true), out);
  } catch (...) {
    return report(fail(false), out);
  }
}

}  // namespace nuv

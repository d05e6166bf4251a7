// Included before every source of the WebAssembly build: the C++ library of
// Debian's emscripten (3.1.6, libc++ 14) lacks a C++20 call the core uses.
// A newer library has it, and this adds nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <version>

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
template <class T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t n) {
  return unique_ptr<T>(new remove_extent_t<T>[n]);
}
}  // namespace std
#endif

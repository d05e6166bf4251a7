#pragma once
// A minimal JSON writer for --json output: objects, arrays, strings and
// numbers, written in order with commas and escapes handled.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuv::cli {

// `text` as a JSON string literal. Bytes that are not valid UTF-8 (file names
// on POSIX need not be) become U+FFFD so the document stays valid.
std::string JsonString(const std::string& text);

class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(const std::string& key);
  void String(const std::string& value);
  void Number(std::int64_t value);
  void Number(std::uint64_t value);
  void Number(int value) { Number(static_cast<std::int64_t>(value)); }
  void Number(unsigned value) { Number(static_cast<std::uint64_t>(value)); }
  // Non-finite values have no JSON form and are written as null.
  void Number(double value);
  void Bool(bool value);
  void Null();

  // Convenience: a key and its value in one call.
  template <typename T>
  void Field(const std::string& key, const T& value) {
    Key(key);
    Put(value);
  }

  const std::string& str() const { return out_; }

 private:
  void Put(const std::string& value) { String(value); }
  void Put(const char* value) { String(value); }
  void Put(bool value) { Bool(value); }
  template <typename T>
  void Put(const std::optional<T>& value) {
    if (value) Put(*value); else Null();
  }
  template <typename T>
  void Put(const T& value) { Number(value); }

  void BeforeValue();

  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool afterKey_ = false;
};

}  // namespace nuv::cli

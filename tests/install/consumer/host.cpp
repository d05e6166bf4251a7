// A C++ host of the installed library: encodes in.wav of its working folder
// and decodes the result again.
#include <nuvaudio.h>

#include <string>

int main() {
  const std::string output = "in.adp";
  NuvEncode("in.wav", output.c_str());
  Decode(output.c_str(), "back.wav");
  return 0;
}

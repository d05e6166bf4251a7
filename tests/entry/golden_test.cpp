// The converted bytes of a table of generated inputs, pinned by fingerprint
// (FNV-1a of the whole output file) and length, with the codec pair of this
// build. The figures were taken from the whole-buffer pipelines the streaming
// ones replaced; they hold for every later change that keeps the bytes.
#include <gtest/gtest.h>

#include <map>

#include "golden_cases.h"
#include "test_support.h"

namespace nuv::test {
namespace {

struct Pinned {
  const char* name;
  std::uint64_t fingerprint;
  std::size_t size;
};

// name, fingerprint of the output file, its size in bytes.
constexpr Pinned kPinned[] = {
    {"wav4-ch1-1", 0x633a167b8d5955c6ull, 17},
    {"wav4-ch1-2", 0xdbee21f120d3d6daull, 18},
    {"wav4-ch1-3", 0x7a5d51c4ff017c6eull, 19},
    {"wav4-ch1-127", 0x1fb9e1f45136344full, 143},
    {"wav4-ch1-128", 0x8675abd54d94bdbfull, 144},
    {"wav4-ch1-129", 0xee521d3685291ac2ull, 145},
    {"wav4-ch1-1000", 0xa81762e23d1b73a1ull, 1016},
    {"wav4-ch1-65535", 0x564465680714fd4eull, 65551},
    {"wav4-ch1-65536", 0x7112b739a196297bull, 65552},
    {"wav4-ch1-65537", 0x58d1d2b66341671cull, 65553},
    {"wav4-ch2-1", 0x05d04513569a4cc7ull, 17},
    {"wav4-ch2-2", 0x72305edc22fd7ecdull, 18},
    {"wav4-ch2-3", 0x98af7a073b206a70ull, 19},
    {"wav4-ch2-127", 0x91f176a500934a6full, 143},
    {"wav4-ch2-128", 0x5524277626ad8d83ull, 144},
    {"wav4-ch2-129", 0x0c42c050e9e958c1ull, 145},
    {"wav4-ch2-1000", 0x047edfe0588b6a50ull, 1016},
    {"wav4-ch2-65535", 0x2d449c78f2e4ca7eull, 65551},
    {"wav4-ch2-65536", 0xbe1e65ed30c1dd58ull, 65552},
    {"wav4-ch2-65537", 0x7fb42146c2d4eb39ull, 65553},
    {"wav8-ch1-1", 0x633a997b8d5a345full, 17},
    {"wav8-ch1-2", 0x633a967b8d5a2f46ull, 17},
    {"wav8-ch1-3", 0xdda064f122442a33ull, 18},
    {"wav8-ch1-127", 0xadf3f18be43088e4ull, 80},
    {"wav8-ch1-128", 0xc520b3785599731aull, 80},
    {"wav8-ch1-129", 0x02da70898b41e2e2ull, 81},
    {"wav8-ch1-1000", 0x9f7f42c23ca6d895ull, 516},
    {"wav8-ch1-65535", 0x17af832adb9dc46bull, 32784},
    {"wav8-ch1-65536", 0xa0a14b090b7993a5ull, 32784},
    {"wav8-ch1-65537", 0xb505e68a183c4929ull, 32785},
    {"wav8-ch1-200003", 0x7794f5dc857c4543ull, 100018},
    {"wav8-ch2-1", 0x05d08a13569ac206ull, 17},
    {"wav8-ch2-2", 0x05d08d13569ac71full, 17},
    {"wav8-ch2-3", 0x71a7efdc22892898ull, 18},
    {"wav8-ch2-127", 0x03438ed336db5573ull, 80},
    {"wav8-ch2-128", 0xc0e73f5e56b185ddull, 80},
    {"wav8-ch2-129", 0x15aac77eb99d2183ull, 81},
    {"wav8-ch2-1000", 0x89a0e302ff9e49bbull, 516},
    {"wav8-ch2-65535", 0x0738786e487aa531ull, 32784},
    {"wav8-ch2-65536", 0x876c9d2b9f46d945ull, 32784},
    {"wav8-ch2-65537", 0x62fd1579e4541361ull, 32785},
    {"wav8-ch2-200003", 0x8105608f20342234ull, 100018},
    {"wav16-ch1-1", 0x1686a166af1c7322ull, 16},
    {"wav16-ch1-2", 0x633a197b8d595adfull, 17},
    {"wav16-ch1-3", 0x633a197b8d595adfull, 17},
    {"wav16-ch1-127", 0x1b6ef2d75b70606bull, 48},
    {"wav16-ch1-128", 0x83d2f3e1ce7a4a24ull, 48},
    {"wav16-ch1-129", 0xdb0c1415fecf2895ull, 48},
    {"wav16-ch1-1000", 0xfb0d61fb590b5d3eull, 266},
    {"wav16-ch1-65535", 0x8f1338ebe9744829ull, 16400},
    {"wav16-ch1-65536", 0x34b626e2f756f861ull, 16400},
    {"wav16-ch1-65537", 0xb890775728dd4eecull, 16400},
    {"wav16-ch1-200003", 0x561295f91eece82cull, 50017},
    {"wav16-ch2-1", 0x61166d153b0cb845ull, 16},
    {"wav16-ch2-2", 0x05d00a135699e886ull, 17},
    {"wav16-ch2-3", 0x05d08a13569ac206ull, 17},
    {"wav16-ch2-127", 0xaaff4fcf9daea6b9ull, 48},
    {"wav16-ch2-128", 0x387b915996ab72f1ull, 48},
    {"wav16-ch2-129", 0xe9d57fe2179c0f8bull, 48},
    {"wav16-ch2-1000", 0xf6184c01fa50af82ull, 266},
    {"wav16-ch2-65535", 0xf0e16f3bb23bbe93ull, 16400},
    {"wav16-ch2-65536", 0xaebf67fd9fceb64bull, 16400},
    {"wav16-ch2-65537", 0xbe0ee8552a9bae5aull, 16400},
    {"wav16-ch2-200003", 0x19b53d0f02c48a42ull, 50017},
    {"wav-list-junk", 0xb3691fbd71d20dd5ull, 17516},
    {"wav-fmt18", 0xb3691fbd71d20dd5ull, 17516},
    {"wav-bare-wave", 0xb3691fbd71d20dd5ull, 17516},
    {"wav-96k", 0x7b522b86832b9bc3ull, 17516},
    {"wav-truncated", 0xb3ad230e3ea9406bull, 17516},
    {"wav-trailing", 0xcc8645a15c953339ull, 516},
    {"audi-32769-w4-ch1-1", 0xbf8723b8c444b942ull, 48},
    {"audi-32769-w4-ch1-128", 0xf7a9f8886db550a3ull, 556},
    {"audi-32769-w4-ch1-129", 0xe2204a0ae05dba1bull, 560},
    {"audi-32769-w4-ch1-1000", 0x05dab752a5ce4d5aull, 4044},
    {"audi-32769-w4-ch1-65537", 0xff7877c578b5afd5ull, 262192},
    {"audi-32769-w4-ch1-100001", 0xe1440a7ea828dda9ull, 400048},
    {"audi-32769-w4-ch2-1", 0x381e8dfd4d5eb538ull, 48},
    {"audi-32769-w4-ch2-128", 0x7fe90e1f93ff2238ull, 556},
    {"audi-32769-w4-ch2-129", 0x10f6dc9ce8aeac30ull, 560},
    {"audi-32769-w4-ch2-1000", 0xb4e122afbf720fe0ull, 4044},
    {"audi-32769-w4-ch2-65537", 0x04acf59c6b865210ull, 262192},
    {"audi-32769-w4-ch2-100001", 0x3b8d62842c89dfabull, 400048},
    {"audi-32769-w8-ch1-1", 0xbfceb6b8c481b5aeull, 48},
    {"audi-32769-w8-ch1-128", 0xc767dae7437ee989ull, 556},
    {"audi-32769-w8-ch1-129", 0x27e0edf06f6d8fffull, 560},
    {"audi-32769-w8-ch1-1000", 0x7cd30ba186d91b2dull, 4044},
    {"audi-32769-w8-ch1-65537", 0x7c39478067606e47ull, 262192},
    {"audi-32769-w8-ch1-100001", 0x7301f2769cdb2020ull, 400048},
    {"audi-32769-w8-ch2-1", 0x19265e90ed4a2351ull, 48},
    {"audi-32769-w8-ch2-128", 0x456c8a34d67b053full, 556},
    {"audi-32769-w8-ch2-129", 0xe4f9fbc830377797ull, 560},
    {"audi-32769-w8-ch2-1000", 0x900be3cd34eb44a8ull, 4044},
    {"audi-32769-w8-ch2-65537", 0xb9285b91d9af1c58ull, 262192},
    {"audi-32769-w8-ch2-100001", 0x7df9f9c1421d8db5ull, 400048},
    {"audi-32768-w2-ch1-1", 0x1621b845c55369faull, 52},
    {"audi-32768-w2-ch1-128", 0xc51fb1d08eea5ecdull, 1068},
    {"audi-32768-w2-ch1-129", 0xf8b51567d0834e26ull, 1076},
    {"audi-32768-w2-ch1-1000", 0x59f352babe2656efull, 8044},
    {"audi-32768-w2-ch1-65537", 0x79af9f2e7f5ee939ull, 524340},
    {"audi-32768-w2-ch1-100001", 0x59c3c16c4bf4e36eull, 800052},
    {"audi-32768-w2-ch2-1", 0x495e4205e7e40a6eull, 52},
    {"audi-32768-w2-ch2-128", 0xa5cb2fb142fac76aull, 1068},
    {"audi-32768-w2-ch2-129", 0x663e9356a51efafcull, 1076},
    {"audi-32768-w2-ch2-1000", 0xe26fab9a6ce7f45full, 8044},
    {"audi-32768-w2-ch2-65537", 0x42e327a8346099bbull, 524340},
    {"audi-32768-w2-ch2-100001", 0x5790a718fc4d788full, 800052},
    {"audi-32768-w4-ch1-1", 0xbfafebb8c4675f2eull, 48},
    {"audi-32768-w4-ch1-128", 0xcb63d3bc5b4a0ba4ull, 556},
    {"audi-32768-w4-ch1-129", 0x74dac7f388625637ull, 560},
    {"audi-32768-w4-ch1-1000", 0xcd62b977b672111full, 4044},
    {"audi-32768-w4-ch1-65537", 0x10c738ecfc78fcefull, 262192},
    {"audi-32768-w4-ch1-100001", 0x8a28e6bbb1f4a2a3ull, 400048},
    {"audi-32768-w4-ch2-1", 0x382c25fd4d6a41dcull, 48},
    {"audi-32768-w4-ch2-128", 0xf1564a1d3ff419cbull, 556},
    {"audi-32768-w4-ch2-129", 0x6663fe7f7f63723dull, 560},
    {"audi-32768-w4-ch2-1000", 0x534a44b0d3d064d6ull, 4044},
    {"audi-32768-w4-ch2-65537", 0xc9e42f9e3ed78a5bull, 262192},
    {"audi-32768-w4-ch2-100001", 0x34d1fb8615e59d0aull, 400048},
    {"audi-32768-w5-ch1-1", 0xcdf6361eeb3abe79ull, 46},
    {"audi-32768-w5-ch1-128", 0xdfa507d30bcca357ull, 452},
    {"audi-32768-w5-ch1-129", 0x8ceedc4bf6ff41c3ull, 456},
    {"audi-32768-w5-ch1-1000", 0xe643714d08d4842dull, 3244},
    {"audi-32768-w5-ch1-65537", 0xc8d2b4a4d43a1838ull, 209762},
    {"audi-32768-w5-ch1-100001", 0x5b5e6128458efbe7ull, 320046},
    {"audi-32768-w5-ch2-1", 0xdd80fb0487a4fde9ull, 46},
    {"audi-32768-w5-ch2-128", 0xabc5ce376bc58926ull, 452},
    {"audi-32768-w5-ch2-129", 0xfc117da405a0ae59ull, 456},
    {"audi-32768-w5-ch2-1000", 0xbdae01ed9d4ea2a6ull, 3244},
    {"audi-32768-w5-ch2-65537", 0xf4b275b0ff346ec3ull, 209762},
    {"audi-32768-w5-ch2-100001", 0xbfa30e7b9ab039d9ull, 320046},
    {"audi-32768-w6-ch1-1", 0xcbccef1ee9653defull, 46},
    {"audi-32768-w6-ch1-128", 0xda241b0768519400ull, 384},
    {"audi-32768-w6-ch1-129", 0x308ed85ef75fea29ull, 388},
    {"audi-32768-w6-ch1-1000", 0xd3063950632eacedull, 2710},
    {"audi-32768-w6-ch1-65537", 0x1a6b1c079adf6badull, 174808},
    {"audi-32768-w6-ch1-100001", 0xed734ca518f8028cull, 266712},
    {"audi-32768-w6-ch2-1", 0xdd80fb0487a4fde9ull, 46},
    {"audi-32768-w6-ch2-128", 0xad355fd92dfe0757ull, 384},
    {"audi-32768-w6-ch2-129", 0x87668960fa141cd2ull, 388},
    {"audi-32768-w6-ch2-1000", 0xa4ad12ef601ed357ull, 2710},
    {"audi-32768-w6-ch2-65537", 0xd413d864900cd1a3ull, 174808},
    {"audi-32768-w6-ch2-100001", 0x5c0a5a14218ef4aeull, 266712},
    {"audi-32768-w7-ch1-1", 0xcdf6361eeb3abe79ull, 46},
    {"audi-32768-w7-ch1-128", 0x8d2b18b8f347cfb8ull, 336},
    {"audi-32768-w7-ch1-129", 0x60deae43d1a2a89dull, 338},
    {"audi-32768-w7-ch1-1000", 0xaa162cfde352e8f4ull, 2328},
    {"audi-32768-w7-ch1-65537", 0xabf90ab78d0ea2e8ull, 149842},
    {"audi-32768-w7-ch1-100001", 0xb7cc8d7bbedfd32bull, 228616},
    {"audi-32768-w7-ch2-1", 0xdd80fb0487a4fde9ull, 46},
    {"audi-32768-w7-ch2-128", 0xa1c9d6d2e11eb5fcull, 336},
    {"audi-32768-w7-ch2-129", 0x4787faf676d5d67eull, 338},
    {"audi-32768-w7-ch2-1000", 0xf7a694f15fe94f7aull, 2328},
    {"audi-32768-w7-ch2-65537", 0xaa33e440863915a7ull, 149842},
    {"audi-32768-w7-ch2-100001", 0xfda8c0f66aeaae76ull, 228616},
    {"audi-32768-w8-ch1-1", 0xcdf6361eeb3abe79ull, 46},
    {"audi-32768-w8-ch1-128", 0x1d625494121e2129ull, 300},
    {"audi-32768-w8-ch1-129", 0x51a359f1607e5de0ull, 302},
    {"audi-32768-w8-ch1-1000", 0xc559b955e9f13659ull, 2044},
    {"audi-32768-w8-ch1-65537", 0x1ef8717841a5089eull, 131118},
    {"audi-32768-w8-ch1-100001", 0x544d0d1d9608c4e3ull, 200046},
    {"audi-32768-w8-ch2-1", 0xdbc41404862b3f5full, 46},
    {"audi-32768-w8-ch2-128", 0x189a24536e12ac48ull, 300},
    {"audi-32768-w8-ch2-129", 0xa837111a62b454aeull, 302},
    {"audi-32768-w8-ch2-1000", 0x9f2ec133aa75675dull, 2044},
    {"audi-32768-w8-ch2-65537", 0x510dc4a7dd475e90ull, 131118},
    {"audi-32768-w8-ch2-100001", 0x12739de201d5c77full, 200046},
    {"audi-truncated", 0x059ee4462bacafe6ull, 20044},
    {"audi-trailing", 0x3ca4f52d44d0036cull, 12044},
    {"audi-empty", 0x829c1dae4ebe2351ull, 44},
};

TEST(Golden, OutputsKeepTheirBytes) {
  std::map<std::string, const Pinned*> pinned;
  for (const Pinned& p : kPinned) pinned[p.name] = &p;
  TempDir dir;
  const std::vector<GoldenCase> cases = GoldenCases();
  ASSERT_EQ(cases.size(), std::size(kPinned));
  for (const GoldenCase& c : cases) {
    const auto found = pinned.find(c.name);
    ASSERT_NE(found, pinned.end()) << c.name;
    WriteFile(dir.file("in"), c.input);
    EXPECT_EQ(ConvertMessages(dir.file("in"), dir.file("out"), BuildLibDir()),
              std::vector<std::string>{})
        << c.name;
    const Bytes out = ReadFile(dir.file("out"));
    EXPECT_EQ(out.size(), found->second->size) << c.name;
    EXPECT_EQ(Fingerprint(out), found->second->fingerprint) << c.name;
  }
}

}  // namespace
}  // namespace nuv::test

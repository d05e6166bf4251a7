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

// One table row: a case name and the figures its output must match. Fingerprints can repeat, as in
// wav-list-junk, wav-fmt18 and wav-bare-wave, or in wav16-ch1-2 and wav16-ch1-3, so only the name
// can identify a row. Rows fill the fields by position, and both figures are unsigned integers, so
// on a 64-bit build a swap of the two would still compile. Change the field order and the rows
// together.
struct Pinned {
  // Has to equal the name of a generated case character for character, since the two lists are
  // joined by name alone. Pointing at a literal keeps the struct usable in a constexpr table.
  const char* name;
  // A mismatch says that some byte differs but not where, and the expected value cannot be worked
  // out by hand.
  std::uint64_t fingerprint;
  // Unlike the fingerprint, this can be checked by arithmetic. For wav16-ch1-1000, 1000 bytes are
  // 500 values, which take 250 bytes at 4 bits each; with 16 header bytes that is 266. For
  // audi-32768-w5-ch1-1000, 8000 bits / 5 are 1600 values of 2 bytes; with 44 header bytes that is
  // 3244. A leftover part of a value yields nothing: 128 bytes at 5 bits give 204 values, so 408 +
  // 44 = 452.
  std::size_t size;
};

// name, fingerprint of the output file, its size in bytes.
constexpr Pinned kPinned[] = {
    {"wav4-ch1-1", 0x633a167b8d5955c6ull, 17},
    {"wav4-ch1-2", 0xdbedf1f120d3854aull, 18},
    {"wav4-ch1-3", 0xc4c391c375f6fdbeull, 19},
    {"wav4-ch1-127", 0xb09548fe7034b16aull, 143},
    {"wav4-ch1-128", 0x2ec49d25aa8d8a5eull, 144},
    {"wav4-ch1-129", 0x4a0dc5ba3cf61585ull, 145},
    {"wav4-ch1-1000", 0x950ebfe63c12e391ull, 1016},
    {"wav4-ch1-65535", 0x1d30cc2b04825760ull, 65551},
    {"wav4-ch1-65536", 0x05f1bf0dc43c5dfbull, 65552},
    {"wav4-ch1-65537", 0x9110b7b015b56604ull, 65553},
    {"wav4-ch2-1", 0x05d04513569a4cc7ull, 17},
    {"wav4-ch2-2", 0x72305edc22fd7ecdull, 18},
    {"wav4-ch2-3", 0xc5d4ca08777c0767ull, 19},
    {"wav4-ch2-127", 0x87e583649ec2375bull, 143},
    {"wav4-ch2-128", 0xef1b15dac782e581ull, 144},
    {"wav4-ch2-129", 0xc7d703222114beafull, 145},
    {"wav4-ch2-1000", 0xec32a7c19ed673ebull, 1016},
    {"wav4-ch2-65535", 0xbb99e5fd29c92b9dull, 65551},
    {"wav4-ch2-65536", 0xd647bea9cd980c97ull, 65552},
    {"wav4-ch2-65537", 0xbbbab4515cd77d69ull, 65553},
    {"wav8-ch1-1", 0x633a997b8d5a345full, 17},
    {"wav8-ch1-2", 0x633a967b8d5a2f46ull, 17},
    {"wav8-ch1-3", 0xdda064f122442a33ull, 18},
    {"wav8-ch1-127", 0xadf3f18be43088e4ull, 80},
    {"wav8-ch1-128", 0x4844d35c6b793bffull, 80},
    {"wav8-ch1-129", 0x1eeb9b317e4bdd22ull, 81},
    {"wav8-ch1-1000", 0xe9fc29719047d0e3ull, 516},
    {"wav8-ch1-65535", 0x02532749afeeefdfull, 32784},
    {"wav8-ch1-65536", 0x6dac65ad98977f81ull, 32784},
    {"wav8-ch1-65537", 0xa2b5fe0976cf1984ull, 32785},
    {"wav8-ch1-200003", 0xf5a8d6527013758dull, 100018},
    {"wav8-ch2-1", 0x05d08a13569ac206ull, 17},
    {"wav8-ch2-2", 0x05d08d13569ac71full, 17},
    {"wav8-ch2-3", 0x71a7efdc22892898ull, 18},
    {"wav8-ch2-127", 0x747a8a3be47163d3ull, 80},
    {"wav8-ch2-128", 0xc0e73f5e56b185ddull, 80},
    {"wav8-ch2-129", 0x15aac77eb99d2183ull, 81},
    {"wav8-ch2-1000", 0x722be1af5048d981ull, 516},
    {"wav8-ch2-65535", 0xcf08b5bbaf59983full, 32784},
    {"wav8-ch2-65536", 0x79fd774b23d0fbe2ull, 32784},
    {"wav8-ch2-65537", 0xbc3d1b140e5acaccull, 32785},
    {"wav8-ch2-200003", 0xe3541caffbb8f950ull, 100018},
    {"wav16-ch1-1", 0x1686a166af1c7322ull, 16},
    {"wav16-ch1-2", 0x633a197b8d595adfull, 17},
    {"wav16-ch1-3", 0x633a197b8d595adfull, 17},
    {"wav16-ch1-127", 0x573a312686a71716ull, 48},
    {"wav16-ch1-128", 0xfb1e8b1ca6b8b048ull, 48},
    {"wav16-ch1-129", 0x1cf9e712a1eb1b23ull, 48},
    {"wav16-ch1-1000", 0x3ef670d623349396ull, 266},
    {"wav16-ch1-65535", 0x89f2dc753b98be95ull, 16400},
    {"wav16-ch1-65536", 0xe0da3cab64c22958ull, 16400},
    {"wav16-ch1-65537", 0xc22a00fddbfd1941ull, 16400},
    {"wav16-ch1-200003", 0xe1d79d0740bf19e1ull, 50017},
    {"wav16-ch2-1", 0x61166d153b0cb845ull, 16},
    {"wav16-ch2-2", 0x05d00a135699e886ull, 17},
    {"wav16-ch2-3", 0x05d08a13569ac206ull, 17},
    {"wav16-ch2-127", 0xc6caa7e6b79dcb26ull, 48},
    {"wav16-ch2-128", 0x00d18db9015920d4ull, 48},
    {"wav16-ch2-129", 0xfbcca27d26cc8660ull, 48},
    {"wav16-ch2-1000", 0xc27a510a7a64ec5aull, 266},
    {"wav16-ch2-65535", 0xf307b8435f102508ull, 16400},
    {"wav16-ch2-65536", 0x527d68be73e2025cull, 16400},
    {"wav16-ch2-65537", 0x571d123c86703246ull, 16400},
    {"wav16-ch2-200003", 0x252af2e67499e1b2ull, 50017},
    {"wav-list-junk", 0x7b8ded5b1f71ed17ull, 17516},
    {"wav-fmt18", 0x7b8ded5b1f71ed17ull, 17516},
    {"wav-bare-wave", 0x7b8ded5b1f71ed17ull, 17516},
    {"wav-96k", 0xfe252066bfc8b340ull, 17516},
    {"wav-truncated", 0x2044061212a7ed68ull, 17516},
    {"wav-trailing", 0x37aa515b1ddb909full, 516},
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
    {"audi-32768-w2-ch1-1", 0x2682e4d4973a19e1ull, 52},
    {"audi-32768-w2-ch1-128", 0x579b581d1c35d339ull, 1068},
    {"audi-32768-w2-ch1-129", 0x85ca0bb53439f58dull, 1076},
    {"audi-32768-w2-ch1-1000", 0x7e7c4e9e15c64db3ull, 8044},
    {"audi-32768-w2-ch1-65537", 0xde40b46a52e225b2ull, 524340},
    {"audi-32768-w2-ch1-100001", 0x72261951e778804eull, 800052},
    {"audi-32768-w2-ch2-1", 0xb47a0784d881f87aull, 52},
    {"audi-32768-w2-ch2-128", 0x22866977be28912aull, 1068},
    {"audi-32768-w2-ch2-129", 0xebeb4ccf0c3a0bd2ull, 1076},
    {"audi-32768-w2-ch2-1000", 0x9f36967ed0a47285ull, 8044},
    {"audi-32768-w2-ch2-65537", 0xa615da1fd1c763b9ull, 524340},
    {"audi-32768-w2-ch2-100001", 0x8a85a3e02f587984ull, 800052},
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
    {"audi-32768-w5-ch1-128", 0x5af13081e354e3a9ull, 452},
    {"audi-32768-w5-ch1-129", 0xccbad0aa0f60f0e5ull, 456},
    {"audi-32768-w5-ch1-1000", 0xf444cd208c6f5391ull, 3244},
    {"audi-32768-w5-ch1-65537", 0xa6fc5a38b849f536ull, 209762},
    {"audi-32768-w5-ch1-100001", 0x8b6401073d26561dull, 320046},
    {"audi-32768-w5-ch2-1", 0xdd80fb0487a4fde9ull, 46},
    {"audi-32768-w5-ch2-128", 0x4cd0b9486f4a4683ull, 452},
    {"audi-32768-w5-ch2-129", 0x82680ad405206461ull, 456},
    {"audi-32768-w5-ch2-1000", 0x4b78e40c6ac180b9ull, 3244},
    {"audi-32768-w5-ch2-65537", 0x1bfff1049a4e43e9ull, 209762},
    {"audi-32768-w5-ch2-100001", 0xa0b7bcb5cbba72baull, 320046},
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

// Indexes the table by name, then sends every generated case through a full file-to-file
// conversion and compares the result with its row. Problems with the lists themselves, a wrong
// count or an unknown name, end the test at once, because there is nothing sound to compare with.
// Differences in the output are only recorded, so a single run names every case that a change
// affected. A new case needs a row in kPinned, and a deliberate change of the output bytes needs
// new figures in the affected rows.
TEST(Golden, OutputsKeepTheirBytes) {
  // Keyed by std::string so that lookups compare the characters; a const char* key would compare
  // addresses, and equal names from two source files need not share one.
  std::map<std::string, const Pinned*> pinned;
  // The loop variable has to be a reference: &p is then the address of the row in kPinned, which
  // outlives the map. With a copy, each stored pointer would dangle after its iteration. Names
  // must be unique, as a repeated one would leave just its last row in the map.
  for (const Pinned& p : kPinned) pinned[p.name] = &p;
  // Created once, outside the loop, so all cases work in the same directory.
  TempDir dir;
  // Every input is built before the first conversion and stays in memory until the test ends.
  const std::vector<GoldenCase> cases = GoldenCases();
  // Catches rows that no case uses, which the lookups below cannot notice. With equal counts,
  // distinct case names and every lookup succeeding, each row is matched exactly once. It comes
  // before the loop, so a mismatch is reported without converting anything.
  ASSERT_EQ(cases.size(), std::size(kPinned));
  // The order of the cases need not follow the order of the table, since each one finds its row by
  // name.
  for (const GoldenCase& c : cases) {
    // Uses find rather than operator[], which would insert a null pointer for an unknown name and
    // crash at the comparisons.
    const auto found = pinned.find(c.name);
    // Fatal, because found->second is dereferenced further down and the end iterator has no
    // element. A case that is renamed without its row passes the count check and stops here.
    ASSERT_NE(found, pinned.end()) << c.name;
    // The same two file names serve every case, so the input of the previous case has to be
    // replaced whole. Bytes left over from a longer one would change what is converted.
    WriteFile(dir.file("in"), c.input);
    // A conversion that succeeds yields an empty list, and on failure the printed difference shows
    // the messages themselves. The check also guards the comparisons below: "out" is shared by all
    // cases, so its content counts as this case's result only if the conversion went through.
    // Being non-fatal, it lets the remaining cases run.
    EXPECT_EQ(ConvertMessages(dir.file("in"), dir.file("out"), BuildLibDir()),
              std::vector<std::string>{})
        << c.name;
    // Read back from disk, so the comparison covers what was really stored, including a header
    // length that can only be known once the data has been converted.
    const Bytes out = ReadFile(dir.file("out"));
    // Checked apart from the fingerprint to help find the cause. A wrong size points to lost or
    // extra data, while a right size with a wrong fingerprint points to changed values or header
    // fields.
    EXPECT_EQ(out.size(), found->second->size) << c.name;
    // Depends on the order of the bytes as well as their values, so output blocks written in the
    // wrong order are noticed even though the size stays the same.
    EXPECT_EQ(Fingerprint(out), found->second->fingerprint) << c.name;
  }
}

}  // namespace
}  // namespace nuv::test

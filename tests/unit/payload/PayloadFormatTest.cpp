// The container's records, checksum and short strings.
#include <gtest/gtest.h>

#include "src/Libshare/PayloadFormat.h"

namespace kestrun::payload {
namespace {

TEST(PayloadChecksum, IsSumTimesThreePlusByte) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  // Traced by hand: 97, then 97 * 3 + 98 = 389, then 389 * 3 + 99 = 1266.
  EXPECT_EQ(Checksum(abc), 1266u);
  EXPECT_EQ(Checksum({}), 0u);
  // Wraps modulo 2^32 rather than saturating.
  std::vector<std::uint8_t> many(64, 0xFF);
  // The unsigned 32-bit type wraps by itself, so this plain loop serves as the reference for the
  // wrapped sum.
  std::uint32_t expected = 0;
  for (std::uint8_t b : many) expected = expected * 3u + b;
  EXPECT_EQ(Checksum(many), expected);
}

TEST(PayloadRecords, TrailerRoundTrips) {
  // The fields hold different values so that two fields swapped between encoder and decoder would
  // show up.
  SessionTrailer t{1234, 99, 3, 0, "creator", "VuzIrada", "key", "user"};
  t.totalSize = 777;
  const auto bytes = EncodeTrailer(t);
  const auto back = DecodeTrailer(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->firstRecordOffset, 1234u);
  EXPECT_EQ(back->sessionLength, 99u);
  EXPECT_EQ(back->recordCount, 3u);
  EXPECT_EQ(back->totalSize, 777u);
  EXPECT_EQ(back->creator, "creator");
  EXPECT_EQ(back->sessionName, "VuzIrada");
  EXPECT_EQ(back->key, "key");
  EXPECT_EQ(back->user, "user");
}

TEST(PayloadRecords, FileRecordRoundTrips) {
  // The two sizes differ, and the time fills all 64 bits with unequal bytes, so a swapped field, a
  // lost upper half or a wrong byte order would fail the comparison.
  FileRecord r{"movie.swf", "C:\\src\\", "Main Flash Movie", 500, 300, 0x01D2C3B4A5968778ull};
  const auto back = DecodeFileRecord(EncodeFileRecord(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fileName, r.fileName);
  EXPECT_EQ(back->sourceFolder, r.sourceFolder);
  EXPECT_EQ(back->tag, r.tag);
  EXPECT_EQ(back->fullSize, 500u);
  EXPECT_EQ(back->storedSize, 300u);
  EXPECT_EQ(back->lastWriteTime, r.lastWriteTime);
}

// The text goes into the failure message; the offset counts from the start of the encoded bytes.
struct Corruption {
  const char* what;
  std::size_t offset;
};

class TrailerCorruption : public ::testing::TestWithParam<Corruption> {};
TEST_P(TrailerCorruption, IsRejected) {
  auto bytes = EncodeTrailer(SessionTrailer{0, 0, 1, 0, "", "VuzIrada", "", ""});
  // One bit is flipped and the checksum is left as it was. A change in the count or the name
  // therefore shows as a mismatch, while a change in a mark hits the mark itself.
  bytes[GetParam().offset] ^= 0x01;
  EXPECT_FALSE(DecodeTrailer(bytes)) << GetParam().what;
}
INSTANTIATE_TEST_SUITE_P(Payload, TrailerCorruption,
                         ::testing::Values(Corruption{"head mark", 0}, Corruption{"record count", 12},
                                           Corruption{"session name", 90}, Corruption{"checksum", 212},
                                           Corruption{"tail mark", 219}));

class FileRecordCorruption : public ::testing::TestWithParam<Corruption> {};
TEST_P(FileRecordCorruption, IsRejected) {
  auto bytes = EncodeFileRecord(FileRecord{"a.txt", "", "", 5, 5, 0});
  // At offset 5, for example, the first letter 'a' (0x61) becomes 0xE1. The length byte before it
  // stays intact, so the text still has its old length.
  bytes[GetParam().offset] ^= 0x80;
  EXPECT_FALSE(DecodeFileRecord(bytes)) << GetParam().what;
}
INSTANTIATE_TEST_SUITE_P(Payload, FileRecordCorruption,
                         ::testing::Values(Corruption{"head mark", 3}, Corruption{"file name", 5},
                                           Corruption{"full size", 772}, Corruption{"time", 787},
                                           Corruption{"checksum", 790}, Corruption{"tail mark", 795}));

// Bytes behind a short string's text belong to the checksum but not to the value.
TEST(PayloadRecords, SlotBytesAfterTextCountInChecksumOnly) {
  auto clean = EncodeFileRecord(FileRecord{"a.txt", "", "tag", 5, 5, 0});
  auto dirty = clean;
  // The sum is 20: four bytes of head mark, the length byte, five letters and ten more bytes.
  dirty[4 + 1 + 5 + 10] = 'x';  // inside the file-name slot, after "a.txt"
  const std::uint32_t sum = Checksum(std::span(dirty).first(788));
  // The new checksum is written low byte first right behind the 788 bytes it covers. Without it
  // the decoder would refuse the record and the name could not be examined.
  for (int i = 0; i < 4; ++i) dirty[788 + i] = std::uint8_t(sum >> (8 * i));
  EXPECT_NE(Checksum(std::span(clean).first(788)), sum);
  const auto back = DecodeFileRecord(dirty);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fileName, "a.txt");
}

TEST(PayloadRecords, LengthByteBeyondSlotIsClamped) {
  // The length byte claims 200 characters, but only seven bytes follow it in the slot, so seven
  // are read.
  std::uint8_t slot[8] = {200, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  EXPECT_EQ(ReadShortString(slot), "abcdefg");
}

TEST(PayloadRecords, TextLongerThanSlotIsRefusedByTheWriter) {
  // The limit lies between 63 and 64 characters for the session name. A file name of 256 cannot be
  // expressed at all, because its length is held in one byte.
  EXPECT_THROW(EncodeTrailer(SessionTrailer{0, 0, 0, 0, "", std::string(64, 'x'), "", ""}), std::length_error);
  EXPECT_NO_THROW(EncodeTrailer(SessionTrailer{0, 0, 0, 0, "", std::string(63, 'x'), "", ""}));
  EXPECT_THROW(EncodeFileRecord(FileRecord{std::string(256, 'n'), "", "", 0, 0, 0}), std::length_error);
}

TEST(PayloadRecords, CompressionRuleIsDecidedBySizeAlone) {
  EXPECT_FALSE(IsStoredCompressed(0));
  // The border lies between 108 and 109 bytes. The fixtures ask this same function, so they follow
  // the rule if it moves.
  EXPECT_FALSE(IsStoredCompressed(108));
  EXPECT_TRUE(IsStoredCompressed(109));
}

TEST(PayloadFileTime, ConvertsBothWays) {
  // 2000-01-01T00:00:00Z
  const std::uint64_t ft = FileTimeFromUnix(946684800, 500);
  // File times count steps of 100 ns from 1601, which is 11644473600 seconds before 1970. The sum
  // 12591158400 s gives 125911584000000000 steps, and 500 ns adds 5.
  EXPECT_EQ(ft, 125911584000000005ull);
  std::int64_t seconds;
  std::uint32_t ns;
  UnixFromFileTime(ft, seconds, ns);
  EXPECT_EQ(seconds, 946684800);
  EXPECT_EQ(ns, 500u);
}

}  // namespace
}  // namespace kestrun::payload

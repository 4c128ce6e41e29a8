// The in-memory file table: puts and replacements, the 20-entry limit,
// lookups by bare name, reads and seeks at and past the end, and handles
// that are not ours.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/MemoryFiles.h"

using kestrun::host::MemoryFileTable;

namespace {

std::string Numbered(const char* prefix, int n) { return std::string(prefix).append(std::to_string(n)); }

TEST(MemoryFileTable, PutFindAndReplace) {
  MemoryFileTable t;
  EXPECT_FALSE(t.Find("anything.txt"));  // empty table never matches
  t.Put("Data.TXT", "first");
  t.Put("other.bin", "x");
  EXPECT_EQ(t.Find("C:\\any\\path\\data.txt"), -2);
  EXPECT_EQ(t.Find("http://host/dir/OTHER.BIN"), -3);
  EXPECT_EQ(t.Find("mixed/dir\\data.txt"), -2);
  EXPECT_FALSE(t.Find("data.txt.bak"));

  t.Put("DATA.txt", "second contents");
  EXPECT_EQ(t.Count(), 2u);
  EXPECT_EQ(t.NameAt(0), "DATA.txt");
  EXPECT_EQ(t.ContentsAt(0), "second contents");
}

TEST(MemoryFileTable, TwentyFirstNameIsDroppedButReplacingStillWorks) {
  MemoryFileTable t;
  for (int i = 0; i < 20; ++i) t.Put(Numbered("f", i), Numbered("c", i));
  t.Put("f20", "dropped");
  EXPECT_EQ(t.Count(), 20u);
  EXPECT_FALSE(t.Find("f20"));
  EXPECT_EQ(t.Find("F19"), MemoryFileTable::HandleForIndex(19));
  EXPECT_EQ(MemoryFileTable::HandleForIndex(19), static_cast<std::int32_t>(0xFFFFFFEB));
  t.Put("F5", "new");
  EXPECT_EQ(t.ContentsAt(5), "new");
}

TEST(MemoryFileTable, ReadsPastTheEndGiveZeroBytes) {
  MemoryFileTable t;
  t.Put("four.txt", "abcd");
  const auto h = *t.Find("four.txt");
  char buf[10] = {};
  EXPECT_EQ(t.Read(h, buf, 10), 4u);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(t.Read(h, buf, 10), 0u);
  EXPECT_EQ(t.Read(h, buf, 0), 0u);
  // A lookup (an open) starts again at 0, as does a put.
  EXPECT_EQ(*t.Find("four.txt"), h);
  EXPECT_EQ(t.Read(h, buf, 2), 2u);
  t.Put("four.txt", "wxyz");
  EXPECT_EQ(t.Read(h, buf, 1), 1u);
  EXPECT_EQ(buf[0], 'w');
}

TEST(MemoryFileTable, SeeksByOrigin) {
  MemoryFileTable t;
  t.Put("ten", "0123456789");
  const auto h = *t.Find("ten");
  struct Step {
    std::int32_t distance;
    std::uint32_t origin;
    std::int32_t expected;
    int nextByte;  // -1: read yields nothing
  } steps[] = {
      {-2, 2, 8, '8'},        // FILE_END - 2, then the 9th byte
      {3, 0, 3, '3'},         // FILE_BEGIN
      {2, 1, 6, '6'},         // FILE_CURRENT (after reading byte 3 the position is 4)
      {5, 7, 7, '7'},         // unknown origin leaves the position
      {20, 0, 20, -1},        // past the end
      {-30, 1, -10, -1},      // before the start reads nothing, touches nothing
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.expected);
    EXPECT_EQ(t.Seek(h, s.distance, s.origin), s.expected);
    char c = 'Z';
    const auto n = t.Read(h, &c, 1);
    ASSERT_TRUE(n);
    if (s.nextByte < 0) {
      EXPECT_EQ(*n, 0u);
      EXPECT_EQ(c, 'Z');
    } else {
      EXPECT_EQ(*n, 1u);
      EXPECT_EQ(c, s.nextByte);
    }
  }
  EXPECT_EQ(t.Size(h), 10u);
}

TEST(MemoryFileTable, HandlesThatAreNotOursArePassedOver) {
  MemoryFileTable t;
  t.Put("a", "1");
  t.Put("b", "2");
  char c = 0;
  for (std::int32_t h : {-1, 0, 4, -4 /* index 2: beyond the two entries */, -22, static_cast<std::int32_t>(0x80000000)}) {
    SCOPED_TRACE(h);
    EXPECT_FALSE(t.IsMemoryHandle(h));
    EXPECT_FALSE(t.Read(h, &c, 1));
    EXPECT_FALSE(t.Seek(h, 0, 0));
    EXPECT_FALSE(t.Size(h));
  }
  EXPECT_TRUE(t.IsMemoryHandle(-3));
}

TEST(MemoryFileTable, BinaryContentsKeepEveryByte) {
  MemoryFileTable t;
  const std::string bytes("\0\xff\0z", 4);
  t.Put("bin", bytes);
  char buf[8];
  EXPECT_EQ(t.Read(*t.Find("bin"), buf, 8), 4u);
  EXPECT_EQ(std::string(buf, 4), bytes);
}

TEST(MemoryFileTable, PutsFromOtherThreadsAreSerialised) {
  MemoryFileTable t;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&t, i] {
      for (int k = 0; k < 500; ++k) t.Put(Numbered("n", (i * 500 + k) % 30), std::string(static_cast<std::size_t>(k % 7), 'x'));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(t.Count(), 20u);
}

TEST(MemoryFileTable, ProcessTableCarriesEngineVars) {
  kestrun::host::PutMemoryFile(kestrun::host::kEngineVarsName, kestrun::host::kEngineVarsContents);
  const auto h = kestrun::host::FindMemoryFile("C:\\movie\\enginevars.TXT");
  ASSERT_TRUE(h);
  char buf[32];
  const auto n = kestrun::host::ProcessMemoryFiles().Read(*h, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, *n), "EnginePresent=1");
}

}  // namespace

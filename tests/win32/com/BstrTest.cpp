// Bstr frees the string it owns exactly once: every SysAllocStringLen and
// SysFreeString passes through the task allocator (the suite runs with
// oleaut32's cache off), where a malloc spy counts them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "com/Bstr.h"

namespace kestrun::com {
namespace {

class CountingSpy final : public IMallocSpy {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IMallocSpy)) return E_NOINTERFACE;
    *out = static_cast<IMallocSpy*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives on the test's stack
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T size) override { return size; }
  STDMETHODIMP_(void*) PostAlloc(void* actual) override {
    if (actual) live.insert(actual), ++allocations;
    return actual;
  }
  STDMETHODIMP_(void*) PreFree(void* request, BOOL spyed) override {
    if (spyed && request) {
      if (live.erase(request) == 1) ++frees;
      else ++unknownFrees;  // freed twice, or never ours
    }
    return request;
  }
  STDMETHODIMP_(void) PostFree(BOOL) override {}
  STDMETHODIMP_(SIZE_T) PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL) override {
    *newRequest = request;
    return size;
  }
  STDMETHODIMP_(void*) PostRealloc(void* actual, BOOL) override { return actual; }
  STDMETHODIMP_(void*) PreGetSize(void* request, BOOL) override { return request; }
  STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T size, BOOL) override { return size; }
  STDMETHODIMP_(void*) PreDidAlloc(void* request, BOOL) override { return request; }
  STDMETHODIMP_(int) PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  STDMETHODIMP_(void) PreHeapMinimize() override {}
  STDMETHODIMP_(void) PostHeapMinimize() override {}

  std::set<void*> live;
  int allocations = 0, frees = 0, unknownFrees = 0;
};

class BstrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoRegisterMallocSpy(&spy_), S_OK);
    registered_ = true;
  }
  void TearDown() override {
    if (registered_) CoRevokeMallocSpy();
  }
  // Every allocation made so far has been freed, each exactly once.
  void ExpectAllFreedOnce(int allocations) {
    EXPECT_EQ(spy_.allocations, allocations);
    EXPECT_EQ(spy_.frees, allocations);
    EXPECT_EQ(spy_.unknownFrees, 0);
    EXPECT_TRUE(spy_.live.empty());
  }

  CountingSpy spy_;
  bool registered_ = false;
};

TEST_F(BstrTest, OwnsACopyOfTheTextAndFreesItOnce) {
  {
    const Bstr text(std::wstring(L"a\0b", 3));
    EXPECT_EQ(text.Length(), 3u);
    EXPECT_EQ(text.ToWString(), std::wstring(L"a\0b", 3));
    EXPECT_EQ(spy_.frees, 0);
  }
  ExpectAllFreedOnce(1);
  EXPECT_EQ(Bstr().ToWString(), L"") << "no string reads as the empty one";
}

TEST_F(BstrTest, CopyAllocatesAgainAndMoveHandsTheStringOver) {
  {
    Bstr first(L"movie");
    Bstr copy(first);
    EXPECT_NE(copy.Get(), first.Get());
    EXPECT_EQ(copy.ToWString(), L"movie");
    const BSTR held = first.Get();
    Bstr moved(std::move(first));
    EXPECT_EQ(moved.Get(), held);
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move)
    Bstr assigned(L"old");
    assigned = std::move(moved);  // "old" goes now
    EXPECT_EQ(spy_.frees, 1);
    assigned = assigned;  // NOLINT: self-assignment keeps the text
    EXPECT_EQ(assigned.ToWString(), L"movie");
  }
  ExpectAllFreedOnce(4);  // first, copy, "old", and the self-assignment's copy
}

TEST_F(BstrTest, DetachAdoptAndOutPassOwnershipWithoutFreeing) {
  Bstr text(L"args");
  BSTR raw = text.Detach();
  EXPECT_FALSE(text);
  EXPECT_EQ(spy_.frees, 0);
  {
    Bstr adopted = Bstr::Adopt(raw);
    EXPECT_EQ(adopted.Get(), raw);
  }
  EXPECT_EQ(spy_.frees, 1);

  Bstr result(L"stale");
  BSTR* slot = result.Out();  // what a callee fills: the stale string goes first
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(spy_.frees, 2);
  *slot = SysAllocString(L"answer");
  EXPECT_EQ(result.ToWString(), L"answer");
  result.Reset();
  result.Reset();
  ExpectAllFreedOnce(3);
}

}  // namespace
}  // namespace kestrun::com

// ComPtr keeps exactly one reference per owner: a copy adds one, a move hands
// it over, Reset/Attach/Detach and the destructor each do what they name and
// nothing more. Checked against an object that counts its references.
#include <gtest/gtest.h>

#include <utility>

#include "com/ComPtr.h"

namespace kestrun::com {
namespace {

// IPersist is the smallest interface the platform headers give an IID to.
class CountedObject final : public IPersist {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPersist)) return E_NOINTERFACE;
    *out = static_cast<IPersist*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references); }
  STDMETHODIMP_(ULONG) Release() override {
    ++releases;
    return static_cast<ULONG>(--references);
  }
  STDMETHODIMP GetClassID(CLSID* id) override { return E_NOTIMPL; }

  int references = 1;  // the test's own
  int releases = 0;
};

TEST(ComPtr, SharingAndAdoptingCountTheirReferences) {
  CountedObject object;
  {
    ComPtr<IPersist> shared(&object);
    EXPECT_EQ(object.references, 2);
    ComPtr<IPersist> adopted = ComPtr<IPersist>::Adopt(&object);  // takes over the test's reference
    EXPECT_EQ(object.references, 2);
    object.AddRef();  // ... which the test gives itself back
  }
  EXPECT_EQ(object.references, 1);
  EXPECT_EQ(object.releases, 2);
}

TEST(ComPtr, CopyAddsAReferenceAndMoveHandsItOver) {
  CountedObject object;
  {
    ComPtr<IPersist> first(&object);
    ComPtr<IPersist> copy(first);
    EXPECT_EQ(object.references, 3);
    ComPtr<IPersist> moved(std::move(first));
    EXPECT_EQ(object.references, 3);
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moving empties the source
    EXPECT_EQ(moved.Get(), &object);

    ComPtr<IPersist> assigned;
    assigned = copy;
    EXPECT_EQ(object.references, 4);
    assigned = std::move(copy);  // the reference assigned held goes, copy's takes its place
    EXPECT_EQ(object.references, 3);
    EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move)
    assigned = assigned;  // self-assignment keeps the object alive
    EXPECT_EQ(object.references, 3);
    EXPECT_EQ(assigned.Get(), &object);
  }
  EXPECT_EQ(object.references, 1);
}

TEST(ComPtr, ResetAttachAndDetachReleaseOnlyWhatTheyName) {
  CountedObject object;
  ComPtr<IPersist> p(&object);
  p.Reset();
  EXPECT_EQ(object.references, 1);
  EXPECT_FALSE(p);
  p.Reset();  // twice is harmless
  EXPECT_EQ(object.releases, 1);

  object.AddRef();
  p.Attach(&object);  // no AddRef: the reference above is now p's
  EXPECT_EQ(object.references, 2);
  IPersist* raw = p.Detach();  // no Release: the reference is the caller's again
  EXPECT_EQ(raw, &object);
  EXPECT_EQ(object.references, 2);
  EXPECT_FALSE(p);
  raw->Release();
  EXPECT_EQ(object.references, 1);
}

TEST(ComPtr, OutParameterSlotReleasesWhatWasHeld) {
  CountedObject object;
  ComPtr<IPersist> p(&object);
  ASSERT_EQ(object.QueryInterface(IID_IPersist, p.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(object.references, 2) << "the first reference went before the second came";
  IPersist** slot = p.ReleaseAndGetAddressOf();
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(object.references, 1);
}

TEST(ComPtr, AsQueriesAndAddsOneReference) {
  CountedObject object;
  ComPtr<IUnknown> unknown(static_cast<IUnknown*>(&object));
  {
    ComPtr<IPersist> persist = unknown.As<IPersist>();
    ASSERT_TRUE(persist);
    EXPECT_EQ(object.references, 3);
    EXPECT_FALSE(unknown.As<IStream>()) << "not offered";
    EXPECT_EQ(object.references, 3);
    IPersist* out = nullptr;
    ASSERT_EQ(persist.CopyTo(&out), S_OK);
    EXPECT_EQ(object.references, 4);
    out->Release();
  }
  EXPECT_EQ(object.references, 2);
  EXPECT_FALSE(ComPtr<IUnknown>().As<IPersist>());
}

}  // namespace
}  // namespace kestrun::com

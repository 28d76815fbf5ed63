/*
 * Exercises the COM layer with a small interface tree: GUID parsing, interface lookup and
 * reference counting, the per-thread initialisation count, and creation through a registered
 * factory. Robin serves both lookup and creation, and the shared destroyed counter shows when its
 * last reference goes.
 */
#include "platform/win32/com.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Each interface names its parent as Base and carries its own iid, so a lookup can match a parent
// such as IAnimal on an IBird object.
struct IAnimal : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("11111111-2222-3333-4444-555555555555");
  virtual int Legs() = 0;
};
struct IBird : IAnimal {
  using Base = IAnimal;
  static constexpr IID iid = MakeGuid("11111111-2222-3333-4444-666666666666");
  virtual bool Flies() = 0;
};
struct INamed : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("11111111-2222-3333-4444-777777777777");
  virtual const char* Name() = 0;
};

int destroyed = 0;

class Robin final : public ComObject<IBird, INamed> {
 public:
  int Legs() override { return 2; }
  bool Flies() override { return true; }
  const char* Name() override { return "robin"; }
  ~Robin() override { ++destroyed; }
};

}  // namespace

TEST(Guid, ParsesRegistryForm) {
  constexpr GUID audio = MakeGuid("73647561-0000-0010-8000-00AA00389B71");
  static_assert(audio.Data1 == 0x73647561 && audio.Data2 == 0 && audio.Data3 == 0x10);
  // Data4 takes the last two groups byte by byte in written order, so it starts with 80 and ends
  // with 71.
  static_assert(audio.Data4[0] == 0x80 && audio.Data4[7] == 0x71);
  EXPECT_FALSE(audio == GUID_NULL);
}

TEST(ComObject, AnswersEveryInterfaceAndItsParentsAndDiesOnLastRelease) {
  destroyed = 0;
  // Attach takes over the reference the new object starts with; adding another would leave the
  // count above zero at the end.
  auto robin = ComPtr<IBird>::Attach(new Robin);
  ComPtr<IAnimal> animal;
  ComPtr<INamed> named;
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(robin.As(&animal), S_OK);
  ASSERT_EQ(robin.As(&named), S_OK);
  ASSERT_EQ(named.As(&unknown), S_OK);
  EXPECT_EQ(animal->Legs(), 2);
  EXPECT_STREQ(named->Name(), "robin");

  // A non-null start value proves that a failed lookup clears the output pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(robin->QueryInterface(MakeGuid("99999999-2222-3333-4444-555555555555"), &p),
            E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(robin->QueryInterface(IAnimal::iid, nullptr), E_POINTER);

  // Four pointers hold the object, one per interface; it must survive three resets and die on the
  // fourth.
  robin.Reset();
  animal.Reset();
  named.Reset();
  EXPECT_EQ(destroyed, 0);
  unknown.Reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(CoInitialize, CountsPerThread) {
  EXPECT_FALSE(CoIsInitialized());
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE still counts, so this call needs its own CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  std::thread([] { EXPECT_FALSE(CoIsInitialized()); }).join();
  CoUninitialize();
  EXPECT_TRUE(CoIsInitialized());
  CoUninitialize();
  EXPECT_FALSE(CoIsInitialized());
  CoUninitialize();  // one too many is harmless
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(CoCreateInstance, CreatesRegisteredClassesOnly) {
  constexpr CLSID kRobin = MakeGuid("abcdef00-0000-0000-0000-000000000001");
  CoRegisterClass(kRobin, [](REFIID riid, void** ppv) -> HRESULT {
    // The local reference ends with the factory, leaving the caller the one added by
    // QueryInterface.
    auto robin = ComPtr<IBird>::Attach(new Robin);
    return robin->QueryInterface(riid, ppv);
  });
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(kRobin, nullptr, CLSCTX_ALL, INamed::iid, &p), CO_E_NOTINITIALIZED);
  CoInitialize(nullptr);
  ASSERT_EQ(CoCreateInstance(kRobin, nullptr, CLSCTX_ALL, INamed::iid, &p), S_OK);
  auto named = ComPtr<INamed>::Attach(static_cast<INamed*>(p));
  EXPECT_STREQ(named->Name(), "robin");
  EXPECT_EQ(CoCreateInstance(GUID_NULL, nullptr, CLSCTX_ALL, INamed::iid, &p), REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

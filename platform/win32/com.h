// The COM base: IUnknown, a reference-counting implementation helper, ComPtr, apartment counts,
// task memory and the class table behind CoCreateInstance.
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

#include "platform/win32/guid.h"
#include "platform/win32/hresult.h"

// Every interface names its IID as `iid` and its parent interface as `Base`.
struct IUnknown {
  static constexpr IID iid = MakeGuid("00000000-0000-0000-C000-000000000046");
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
constexpr IID IID_IUnknown = IUnknown::iid;

namespace win32_detail {
template <class I, class Object>
bool FindInterface(REFIID riid, Object* object, void** ppv) {
  if (riid == I::iid) {
    *ppv = static_cast<I*>(object);
    return true;
  }
  if constexpr (!std::is_same_v<typename I::Base, IUnknown>) {
    return FindInterface<typename I::Base>(riid, static_cast<I*>(object), ppv);
  }
  return false;
}
}  // namespace win32_detail

// Implements IUnknown for a class that derives from the given interfaces: an atomic count that
// starts at 1 (the creator's reference) and QueryInterface answering each interface and all its
// parents. Create objects with `new` and hand them out; the last Release deletes them.
template <class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr)
      return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (!(win32_detail::FindInterface<First>(riid, this, ppv) ||
                 (win32_detail::FindInterface<Rest>(riid, this, ppv) || ...))) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0)
      delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// An owning pointer to a COM interface: AddRef on copy, Release on reset and destruction.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to p.
  explicit ComPtr(T* p) : p_(p) {
    if (p_)
      p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Adopts a reference the caller already owns.
  static ComPtr Attach(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr))
      p->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held and gives the slot to fill.
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &p_;
  }
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (!p_)
      return E_POINTER;
    return p_->QueryInterface(U::iid, reinterpret_cast<void**>(out->ReleaseAndGetAddressOf()));
  }

 private:
  T* p_ = nullptr;
};

// Apartment bookkeeping: a count per thread. S_OK for the first call on a thread, S_FALSE after.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
// Whether COM is initialised on the calling thread.
bool CoIsInitialized();

// Blocks handed across APIs (media types, strings) are allocated and freed with these.
LPVOID CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(LPVOID p);

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_ALL = 0x17;

// Creates an object of a class that a stand-in has registered; the caller gets one reference.
using ComClassFactory = HRESULT (*)(REFIID riid, void** ppv);
bool CoRegisterClass(REFCLSID clsid, ComClassFactory factory);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);

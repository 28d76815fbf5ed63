/*
 * Keeps an initialisation count per thread and one table of class factories shared by all threads.
 * CoCreateInstance succeeds only on an initialised thread and for a registered class. A mutex
 * guards the table; the thread-local count needs none.
 */
#include "platform/win32/com.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {
thread_local int apartment_count = 0;

struct ClassEntry {
  CLSID clsid;
  ComClassFactory factory;
};

// Built on first use, so registration also works during static initialisation.
std::mutex& ClassTableMutex() {
  static std::mutex m;
  return m;
}
std::vector<ClassEntry>& ClassTable() {
  static std::vector<ClassEntry> table;
  return table;
}
}  // namespace

HRESULT CoInitialize(LPVOID) {
  return apartment_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (apartment_count > 0)
    --apartment_count;
}

bool CoIsInitialized() {
  return apartment_count > 0;
}

LPVOID CoTaskMemAlloc(SIZE_T size) {
  // A zero-size request still gets a block, so null means that memory ran out.
  return std::malloc(size == 0 ? 1 : size);
}

void CoTaskMemFree(LPVOID p) {
  std::free(p);
}

bool CoRegisterClass(REFCLSID clsid, ComClassFactory factory) {
  std::lock_guard lock(ClassTableMutex());
  // Registering a class again replaces its factory, keeping one entry per CLSID.
  for (auto& entry : ClassTable()) {
    if (entry.clsid == clsid) {
      entry.factory = factory;
      return true;
    }
  }
  ClassTable().push_back({clsid, factory});
  return true;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** ppv) {
  if (ppv == nullptr)
    return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr)
    return CLASS_E_NOAGGREGATION;
  if (!CoIsInitialized())
    return CO_E_NOTINITIALIZED;
  ComClassFactory factory = nullptr;
  {
    // The lock ends before the factory runs, so a factory may itself register or create classes
    // without deadlock.
    std::lock_guard lock(ClassTableMutex());
    for (const auto& entry : ClassTable()) {
      if (entry.clsid == clsid)
        factory = entry.factory;
    }
  }
  if (factory == nullptr)
    return REGDB_E_CLASSNOTREG;
  return factory(riid, ppv);
}

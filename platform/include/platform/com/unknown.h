#pragma once
// IUnknown, IClassFactory and the smart pointer that holds interface
// references.  Reference counts are atomic: objects are reached by several
// threads.
#include <atomic>
#include <memory>
#include <utility>

#include "platform/com/guid.h"
#include "platform/winerror.h"

inline constexpr IID IID_IUnknown = vw::com::guid("00000000-0000-0000-C000-000000000046");
inline constexpr IID IID_IClassFactory = vw::com::guid("00000001-0000-0000-C000-000000000046");

struct IUnknown {
  static constexpr IID iid = IID_IUnknown;
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  static constexpr IID iid = IID_IClassFactory;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

#define __uuidof(T) (T::iid)

// Owns one reference.
template <class T>
class CComPtr {
 public:
  T* p = nullptr;

  CComPtr() = default;
  CComPtr(std::nullptr_t) {}
  CComPtr(T* q) : p(q) {
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& o) : CComPtr(o.p) {}
  CComPtr(CComPtr&& o) noexcept : p(o.p) { o.p = nullptr; }
  ~CComPtr() { Release(); }
  CComPtr& operator=(const CComPtr& o) {
    if (o.p) o.p->AddRef();
    Release();
    p = o.p;
    return *this;
  }
  CComPtr& operator=(CComPtr&& o) noexcept {
    if (this != std::addressof(o)) {
      Release();
      p = o.p;
      o.p = nullptr;
    }
    return *this;
  }
  CComPtr& operator=(T* q) { return *this = CComPtr(q); }

  void Release() {
    if (T* q = p) {
      p = nullptr;
      q->Release();
    }
  }
  T* operator->() const { return p; }
  operator T*() const { return p; }
  T** operator&() { return &p; }
  bool operator!() const { return p == nullptr; }
  void Attach(T* q) {
    Release();
    p = q;
  }
  T* Detach() { return std::exchange(p, nullptr); }
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p;
    if (p) p->AddRef();
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(Q** out) const {
    if (!p) return E_POINTER;
    return p->QueryInterface(Q::iid, reinterpret_cast<void**>(out));
  }
};

// QueryInterface into a smart pointer of another interface.
template <class Q, class T>
CComPtr<Q> com_query(T* obj) {
  CComPtr<Q> q;
  if (obj) obj->QueryInterface(Q::iid, reinterpret_cast<void**>(&q.p));
  return q;
}

namespace vw::com {

// Reference counting and QueryInterface for a class implementing the
// interfaces I...: each of them answers for its own IID, IUnknown and (when it
// derives from it) IDispatch.  The object deletes itself at count 0.
template <class Derived, class... I>
class ComObject : public I... {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    void* found = nullptr;
    ((found = found ? found : match<I>(riid)), ...);
    if (!found) found = static_cast<Derived*>(this)->QueryExtra(riid);
    if (!found) return E_NOINTERFACE;
    *ppv = found;
    AddRef();
    return S_OK;
  }
  // A derived class answers further IIDs here (tear-offs, aggregates).
  void* QueryExtra(REFIID) { return nullptr; }

 protected:
  virtual ~ComObject() = default;

 private:
  template <class J>
  void* match(REFIID riid) {
    if constexpr (requires(J& j) { j.vw_query(riid); }) {
      return static_cast<J*>(this)->vw_query(riid);
    } else {
      return match_iid<J>(riid);
    }
  }
  template <class J>
  void* match_iid(REFIID riid) {
    if (riid == J::iid || riid == IID_IUnknown) return static_cast<J*>(this);
    if constexpr (requires { J::dispatch_iid; })
      if (riid == J::dispatch_iid) return static_cast<J*>(this);
    return nullptr;
  }
  std::atomic<ULONG> refs_{1};
};

// Creates a ComObject-derived object (count 1) and hands it out as CComPtr.
template <class T, class... A>
CComPtr<T> make_object(A&&... a) {
  CComPtr<T> p;
  p.Attach(new T(std::forward<A>(a)...));
  return p;
}

}  // namespace vw::com

#pragma once
// Registers the class objects of the nine classes in this process: the three
// configuration managers as singletons, the other classes with a new object
// per activation.  Revoked when the object goes.
#include <vector>

#include "platform/com/objbase.h"

namespace wallsvc {

class ClassObjects {
 public:
  // `context`: CLSCTX_INPROC_SERVER, CLSCTX_LOCAL_SERVER or both.
  explicit ClassObjects(DWORD context);
  ~ClassObjects();
  ClassObjects(const ClassObjects&) = delete;
  ClassObjects& operator=(const ClassObjects&) = delete;
  // S_OK, or the first registration's failure (nothing stays registered).
  HRESULT result() const { return result_; }

 private:
  void revoke();
  std::vector<DWORD> cookies_;
  HRESULT result_ = S_OK;
};

}  // namespace wallsvc

#pragma once
// CVQDeviceAttrib: a placeholder class with one method and no events yet.
#include "svccom/wallsvc_tlb.h"

namespace wallsvc {

// The placeholder device-attribute class.
class CVQDeviceAttrib final : public vw::com::ComObject<CVQDeviceAttrib, vw::com::DispatchImpl<IVQDeviceAttrib>,
                                                        vw::com::ConnectionPointContainer> {
 public:
  CVQDeviceAttrib() { add_connection_point(_IVQDeviceAttribEvents::vw_desc()); }
  // No command has an attribute yet: the value is 0.
  HRESULT getCommand(LONG, LONG* cmdVal) override {
    if (!cmdVal) return E_POINTER;
    *cmdVal = 0;
    return S_OK;
  }
};

}  // namespace wallsvc

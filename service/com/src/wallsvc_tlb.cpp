/*
 * Describes the whole type library as one static table that links the interface descriptions from
 * the header with the class ids. Each class entry gives its CLSID, names, default interface, event
 * interface or nullptr, and threading model. The table stores pointers to the vw_desc() objects,
 * so an interface has to be listed here to be part of the library.
 */
#include "svccom/wallsvc_tlb.h"

namespace wallsvc {

const vw::com::TypeLibDesc& library() {
  // Built on the first call and shared by later ones. The 1 and 0 are the library's version,
  // matching the 1.0 in its title. A new class needs an entry here and a factory in ClassObjects.
  static const vw::com::TypeLibDesc lib{
      LIBID_wallsvc,
      u"wallsvc",
      u"Velmora PDP 1.0 Type Library",
      1,
      0,
      {&IVXPdpControl::vw_desc(), &IVXPdpControl2::vw_desc(), &IVXPdpControl3::vw_desc(),
       &_IVXPdpControlEvents::vw_desc(), &_IVXPdpControl2Events::vw_desc(), &_IVXPdpControl3Events::vw_desc(),
       &IVQConfMan::vw_desc(), &IVQConfMan2::vw_desc(), &IVQConfMan3::vw_desc(), &_IVQConfManEvents::vw_desc(),
       &_IVQConfMan2Events::vw_desc(), &_IVQConfMan3Events::vw_desc(), &IVQDeviceAttrib::vw_desc(),
       &_IVQDeviceAttribEvents::vw_desc(), &IPdpGpi2::vw_desc(), &IPdpGpi3::vw_desc(), &IGpiNotify::vw_desc()},
      {{CLSID_VXPdpControl, u"VXPdpControl", u"VXPdpControl Class", &IVXPdpControl::vw_desc(),
        &_IVXPdpControlEvents::vw_desc(), u"Apartment"},
       {CLSID_VXPdpControl2, u"VXPdpControl2", u"VXPdpControl2 Class", &IVXPdpControl2::vw_desc(),
        &_IVXPdpControl2Events::vw_desc(), u"Apartment"},
       {CLSID_VXPdpControl3, u"VXPdpControl3", u"VXPdpControl3 Class", &IVXPdpControl3::vw_desc(),
        &_IVXPdpControl3Events::vw_desc(), u"Apartment"},
       {CLSID_VQConfMan, u"VQConfMan", u"VQConfMan Class", &IVQConfMan::vw_desc(), &_IVQConfManEvents::vw_desc(),
        u"Apartment"},
       {CLSID_VQConfMan2, u"VQConfMan2", u"VQConfMan2 Class", &IVQConfMan2::vw_desc(),
        &_IVQConfMan2Events::vw_desc(), u"Apartment"},
       {CLSID_VQConfMan3, u"VQConfMan3", u"VQConfMan3 Class", &IVQConfMan3::vw_desc(),
        &_IVQConfMan3Events::vw_desc(), u"Apartment"},
       {CLSID_VQDeviceAttrib, u"VQDeviceAttrib", u"VQDeviceAttrib Class", &IVQDeviceAttrib::vw_desc(),
        &_IVQDeviceAttribEvents::vw_desc(), u"Apartment"},
       {CLSID_PdpGpi2, u"PdpGpi2", u"PdpGpi2 Class", &IPdpGpi2::vw_desc(), nullptr, u"Apartment"},
       {CLSID_PdpGpi3, u"PdpGpi3", u"PdpGpi3 Class", &IPdpGpi3::vw_desc(), nullptr, u"Apartment"}}};
  return lib;
}

}  // namespace wallsvc

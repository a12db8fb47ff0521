#pragma once
// The service's one registry store: company "Velmora", product "Tarnview",
// version "2.0", component "WallCtlService".  Every part of the service keeps
// its settings through it (the control objects in its section
// "Configuration").
#include "vcore/regman.h"

namespace wallsvc {

const CCLRegMan& ServiceStore();

// The service's name, also its display name and its event-log source.
inline constexpr const char16_t* kServiceName = u"Velmora PDP Control Service";

}  // namespace wallsvc

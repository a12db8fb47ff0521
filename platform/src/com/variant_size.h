#pragma once
// Bytes of one value of a VARTYPE as a VARIANT holds it (0 for types without
// a fixed-size value), shared by SAFEARRAY and the remoting codec.
#include "platform/com/oaidl.h"

namespace vw::com {
ULONG value_size(VARTYPE vt);
}

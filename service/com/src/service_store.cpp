/*
 * Creates the store on the first call and shares it afterwards.
 */
#include "svccom/service_store.h"

namespace wallsvc {

const CCLRegMan& ServiceStore() {
  static const CCLRegMan store(u"Velmora", u"Tarnview", u"2.0", u"WallCtlService");
  return store;
}

}  // namespace wallsvc

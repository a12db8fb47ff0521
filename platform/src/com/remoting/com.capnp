@0xc900bb38db70e364;
# The wire form of COM calls: every interface crosses as one Dispatch
# capability; interface pointers inside arguments and results are
# capabilities too.

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("vw::com::wire");

struct Variant {
  vt @0 :UInt16;              # VARTYPE, with VT_BYREF for [out] and [in, out] arguments
  union {
    none @1 :Void;
    int @2 :Int64;            # every signed integer type, VT_BOOL, VT_ERROR
    uint @3 :UInt64;          # every unsigned integer type
    real @4 :Float64;         # VT_R4, VT_R8
    text @5 :Data;            # BSTR as UTF-16LE; a null BSTR is nullText
    nullText @6 :Void;
    object @7 :Dispatch;      # VT_DISPATCH, VT_UNKNOWN; a null pointer is nullObject
    nullObject @8 :Void;
    array @9 :SafeArray;      # with VT_ARRAY; a null array is nullArray
    nullArray @10 :Void;
    variant @11 :Variant;     # the VARIANT behind VT_BYREF | VT_VARIANT
    longText @12 :List(Data); # a BSTR too long for one Data, in pieces
  }
}

struct SafeArray {
  lowerBound @0 :Int32;
  elements @1 :List(Variant);   # elements of any type but bytes
  bytes @2 :Data;               # VT_UI1 and VT_I1 arrays
  byteChunks @3 :List(Data);    # the same when too long for one Data, in pieces
}

interface Dispatch {
  invoke @0 (dispid :Int32, flags :UInt16, args :List(Variant), wantResult :Bool)
         -> (hr :Int32, result :Variant, byRef :List(Variant), argErr :UInt32);
  # Arguments in DISPPARAMS order (last argument first); byRef carries the
  # final values of the by-reference arguments, at their positions.
  queryInterface @1 (iid :Data) -> (hr :Int32, object :Dispatch);
  getIdsOfNames @2 (names :List(Data)) -> (hr :Int32, ids :List(Int32));
}

interface Activator {
  createInstance @0 (clsid :Data, iid :Data) -> (hr :Int32, object :Dispatch);
}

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

struct ExcepInfo {
  code @0 :UInt16;
  source @1 :Data;            # UTF-16LE, as Variant.text
  description @2 :Data;
  helpFile @3 :Data;
  helpContext @4 :UInt32;
  scode @5 :Int32;
}

struct TypeDesc {
  # An interface's description: what its type information tells.
  iid @0 :Data;
  name @1 :Data;               # texts UTF-16LE
  help @2 :Data;
  dispinterface @3 :Bool;
  methods @4 :List(Method);

  struct Method {
    id @0 :Int32;
    name @1 :Data;
    help @2 :Data;
    resultVt @3 :UInt16;       # VT_EMPTY: the method returns its HRESULT only
    params @4 :List(Param);
  }
  struct Param {
    name @0 :Data;
    vt @1 :UInt16;
    flags @2 :UInt16;
  }
}

interface Dispatch {
  invoke @0 (dispid :Int32, flags :UInt16, args :List(Variant), wantResult :Bool)
         -> (hr :Int32, result :Variant, byRef :List(Variant), argErr :UInt32, excepInfo :ExcepInfo);
  # Arguments in DISPPARAMS order (last argument first); byRef carries the
  # final values of the by-reference arguments, at their positions;
  # excepInfo is set when hr is DISP_E_EXCEPTION.
  queryInterface @1 (iid :Data) -> (hr :Int32, object :Dispatch);
  getIdsOfNames @2 (names :List(Data)) -> (hr :Int32, ids :List(Int32));
  getTypeInfo @3 () -> (hr :Int32, info :TypeDesc);
}

interface Activator {
  createInstance @0 (clsid :Data, iid :Data) -> (hr :Int32, object :Dispatch);
  # A caller over TCP proves its account before its first activation: it
  # asks for a challenge, signs it together with the server's key, and sends
  # the signature with its certificate.  hr: S_OK when the server trusts the
  # key and the signature holds; the caller then has the key's account.
  challenge @1 () -> (nonce :Data);
  prove @2 (certificate :Data, signature :Data) -> (hr :Int32);
  progressNotes @3 () -> ();
  # The caller reads progress notes: while the server has a call of the
  # caller in hand that is making progress (its serving thread works, its
  # message is being read, or it waits for a call that works), the server
  # sends a note now and then.  A note is a message of no words, outside the
  # RPC protocol; it tells the caller that its call is not stalled.
}

/*
 * Declares the interfaces of a COM test library and gathers them, with two class ids, into one
 * descriptor that library() hands out. Each method list is a macro whose rows give a number, a
 * name, a help text and the arguments with direction, type and name; VW_INTERFACE or
 * VW_DISPINTERFACE then turns the list into an interface. The test objects override the methods
 * declared this way, so a changed row needs the same change in its override. Registration and the
 * server's class factories use the ids and the descriptor from here.
 */
#pragma once
// The test type library "vwcomtest": one dual interface with every argument
// type, a child interface returned by pointer, an event interface and two
// classes.  It shows how a library is described (see platform/com/typelib.h).
#include "platform/com/connpt.h"
#include "platform/com/objbase.h"

// M and MR are supplied by whatever expands the list. An out argument reaches the C++ method as a
// pointer: (out, LONG, sum) is the LONG* sum of ChildObject::Add.
#define IComTestChild_METHODS(M, MR)                                                \
  M(0x01, GetName, "The child's name", (out, BSTR, name))                          \
  M(0x02, Add, "Adds two numbers", (in, LONG, a), (in, LONG, b), (out, LONG, sum))
// Has to stand before IComTest, whose GetChild names IComTestChild as an argument type.
VW_INTERFACE(IComTestChild, "{3C1D2A10-8E51-4F0B-9A61-0C7E0D5A2001}", "IComTestChild Interface",
             IComTestChild_METHODS)

#define IComTest_METHODS(M, MR)                                                                        \
  M(0x01, Types, "Echoes one value of every scalar type",                                             \
    (in, CHAR, i1), (in, BYTE, ui1), (in, SHORT, i2), (in, USHORT, ui2), (in, LONG, i4), (in, ULONG, ui4), \
    (in, FLOAT, r4), (in, DOUBLE, r8), (in, ::vw::com::VBool, flag), (in, BSTR, text),                 \
    (out, CHAR, oi1), (out, BYTE, oui1), (out, SHORT, oi2), (out, USHORT, oui2), (out, LONG, oi4),       \
    (out, ULONG, oui4), (out, FLOAT, or4), (out, DOUBLE, or8), (out, ::vw::com::VBool, oflag),          \
    (out, BSTR, otext))                                                                                 \
  M(0x02, EchoVariant, "Copies a VARIANT", (in, VARIANT, value), (out, VARIANT, copy))                 \
  M(0x03, Twice, "Doubles a number, a text and a variant in place", (inout, LONG, n), (inout, BSTR, s), \
    (inout, VARIANT, v))                                                                                \
  M(0x04, ReturnHr, "Returns the HRESULT it is given", (in, LONG, hr))                                 \
  M(0x05, GetChild, "A new child object", (in, BSTR, name), (out, IComTestChild*, child))             \
  M(0x06, Sleep, "Waits, then returns", (in, LONG, ms))                                                \
  M(0x07, Fire, "Raises onTick 1..count and onText", (in, LONG, count), (in, BSTR, text))             \
  M(0x08, WaitSinkCount, "Waits until the sink count is n", (in, LONG, n), (in, LONG, timeoutMs),      \
    (out, LONG, count))                                                                                 \
  M(0x09, GetPid, "The server's process id", (out, LONG, pid))                                         \
  M(0x0A, CallBack, "Calls onTick on a sink at once", (in, IDispatch*, sink), (in, LONG, value))       \
  M(0x0B, MakeArray, "An array of count LONGs from lbound, values 10*i", (in, LONG, lbound),           \
    (in, LONG, count), (out, VARIANT, arr))                                                             \
  M(0x0C, SumArray, "Sums an array of numbers", (in, VARIANT, arr), (out, LONG, sum))                  \
  M(0x0D, CallerSid, "The caller's SID as the server sees it", (out, BSTR, sid))                       \
  MR(0x0E, LONG, Count, "Counts calls by step; the count is the call's result", (in, LONG, step))           \
  M(0x0F, Work, "Keeps its thread busy for ms, then raises onTick 1..ticks", (in, LONG, ms), (in, LONG, ticks))
VW_INTERFACE(IComTest, "{3C1D2A10-8E51-4F0B-9A61-0C7E0D5A2002}", "IComTest Interface", IComTest_METHODS)

#define _IComTestEvents_METHODS(M, MR)                      \
  M(0x01, onTick, "A numbered event", (in, LONG, n))        \
  M(0x02, onText, "A text event", (in, BSTR, text))
VW_DISPINTERFACE(_IComTestEvents, "{3C1D2A10-8E51-4F0B-9A61-0C7E0D5A2003}", "_IComTestEvents Interface",
                 _IComTestEvents_METHODS)

namespace comtest {

inline constexpr CLSID CLSID_ComTest = vw::com::guid("{3C1D2A10-8E51-4F0B-9A61-0C7E0D5A2010}");
// The server backs both classes with TestObject; they differ in the factory and in this one being
// registered REGCLS_SINGLEUSE.
inline constexpr CLSID CLSID_ComTestSingle = vw::com::guid("{3C1D2A10-8E51-4F0B-9A61-0C7E0D5A2011}");
inline constexpr GUID LIBID_ComTest = vw::com::guid("{3C1D2A10-8E51-4F0B-9A61-0C7E0D5A2000}");
// The registration and the DCOM lists that grant_anonymous writes must use this same id, or the
// lists would not apply to the test server.
inline constexpr GUID APPID_ComTest = LIBID_ComTest;

// Built on the first call and kept until the program ends, so callers may hold the reference.
// Being inline, it gives every source file the same object.
inline const vw::com::TypeLibDesc& library() {
  // A new interface must be added to the first list as well as declared above. Each class entry
  // pairs IComTest with the event interface.
  static const vw::com::TypeLibDesc lib{
      LIBID_ComTest,
      u"vwcomtest",
      u"Com Test 1.0 Type Library",
      1,
      0,
      {&IComTestChild::vw_desc(), &IComTest::vw_desc(), &_IComTestEvents::vw_desc()},
      {{CLSID_ComTest, u"ComTest", u"ComTest Class", &IComTest::vw_desc(), &_IComTestEvents::vw_desc(), u"Apartment"},
       {CLSID_ComTestSingle, u"ComTestSingle", u"ComTestSingle Class", &IComTest::vw_desc(),
        &_IComTestEvents::vw_desc(), u"Apartment"}}};
  return lib;
}

}  // namespace comtest

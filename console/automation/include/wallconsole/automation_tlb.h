#pragma once
// The console's type library: the dispatch interface of "wallconsole.Document"
// (dispatch ids 1 to 18), its class and the program's application identity.
// Remote callers (the relay, a script) get typed information from it; the
// handheld console calls the same ids through the relay.
//
// Every method returns a 32-bit number as the call's result.  The three
// VARIANT parameters carry a one-dimensional array of VT_UI1 passed by
// reference: automGetConfFiles and automGetDataDump append to it,
// automSetSelection reads it.
#include <string>

#include "platform/com/objbase.h"

#define IClientDoc_METHODS(M, MR)                                                                           \
  MR(1, LONG, Test1, "Stores 10", (out, LONG, value))                                                      \
  MR(2, LONG, automGetInsert, "Opens a configuration file and attaches it to the service on a machine",      \
     (in, BSTR, server), (in, BSTR, file))                                                                 \
  MR(3, LONG, automGetConfFiles, "Appends the list of configuration files offered to the handheld",          \
     (inout, VARIANT, list))                                                                               \
  MR(4, LONG, automGetDataDump, "Appends the wall data dump", (inout, VARIANT, dump))                       \
  MR(5, LONG, automSetSelection, "Selects the panels of a selection list", (inout, VARIANT, selection))     \
  MR(6, LONG, automSetPower, "Switches the selected panels on (1) or off (0)", (in, LONG, on))             \
  MR(7, LONG, automGetPanelInfo, "Describes the one selected panel", (out, BSTR, port), (out, BSTR, id),      \
     (out, BSTR, firmware), (out, BSTR, date), (out, BSTR, source), (out, BSTR, mode), (out, LONG, state))   \
  MR(8, LONG, automSetSource, "Sets the source of the selected panels (0: single screen)",                  \
     (in, ULONG, source))                                                                                  \
  MR(9, LONG, automSetMode, "Sets the mode of the selected panels", (in, ULONG, mode))                      \
  MR(10, LONG, automReset, "Resets the selected panels")                                                   \
  MR(11, LONG, automTestPattern, "Shows a test pattern on the selected panels", (in, ULONG, pattern))       \
  MR(12, LONG, automSetPictureControl, "Sets a picture value (item 0-4) of the selected panels",             \
     (in, LONG, item), (in, BYTE, value))                                                                  \
  MR(13, LONG, automSetTrackingConrol, "Sets a tracking value (item 0-3) of the selected panels",            \
     (in, LONG, item), (in, BYTE, value))                                                                  \
  MR(14, LONG, automSetWindowSize, "Sets the video window size of the selected panels", (in, BYTE, size))   \
  MR(15, LONG, automSetAutoTracking, "Runs automatic tracking on the selected panels")                     \
  MR(16, LONG, automSetGlobalOffset, "Switches the global offset of the selected panels", (in, BYTE, value)) \
  MR(17, LONG, automSetPosMove, "Moves the picture of the selected panels (direction 0-4)",                 \
     (in, ULONG, direction))                                                                               \
  MR(18, LONG, automSynchronize, "Starts a full synchronisation of the panels")
VW_INTERFACE(IClientDoc, "{3EE6B0E3-C535-4412-A2E0-51548A697A39}", "wallconsole Document dispatch interface",
             IClientDoc_METHODS)

namespace wallconsole {

inline constexpr CLSID CLSID_Document = vw::com::guid("{B925E60D-C6DC-43AF-B161-8A6A1890C8E5}");
inline constexpr GUID LIBID_wallconsole = vw::com::guid("{559836FB-C704-4B92-9482-EFCFE707006B}");
inline constexpr GUID APPID_wallconsole = vw::com::guid("{8BD129AB-D85A-4B40-87FB-F98AE6E83970}");
inline constexpr const char16_t* kDocumentProgId = u"wallconsole.Document";

// The library: IClientDoc and the class "Document" (ProgID
// "wallconsole.Document"), apartment-threaded.
const vw::com::TypeLibDesc& TypeLibrary();

// The registration of the program at `exePath` as the local server of the
// class, started with "/Automation"; AppID "wallconsole" with its
// "wallconsole.EXE" key.
vw::com::ServerRegistration ServerRegistrationFor(const std::string& exePath);

}  // namespace wallconsole

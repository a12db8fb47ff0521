/*
 * Builds the service's COM contract from method lists kept as macros: a list applies the macro M
 * to one row per method, and a row holds the dispatch id, name, help text and the directed, typed
 * parameters. Shared fragments are joined into one list per interface, and VW_INTERFACE or
 * VW_DISPINTERFACE pairs that list with its GUID. Late-bound callers reach a method by its number,
 * so ids, parameter order and types are fixed once a client uses them. The CLSIDs at the end name
 * the classes that ClassObjects registers at run time, while library() ties classes, interfaces
 * and event interfaces together for registration.
 */
#pragma once
// The type library "wallsvc": every interface, event interface and class the
// control service publishes, described once.  The descriptions give the C++
// interfaces, the dispatchers that serve them and the typed client proxies
// (platform/com/typelib.h); the service, its tests and its clients include
// this one header.
//
// The three control interfaces share their method lists: IVXPdpControl has
// the common part (dispatch ids up to 0x2C), IVXPdpControl2 adds 0x2D-0x3B
// and five settings methods at 0x3C-0x40, IVXPdpControl3 the same methods at
// 0x3C-0x44 with its transmitter, APL, studio-mode and OSD commands first.
// The event interfaces extend each other: 0x01-0x17, then 0x18-0x1E, then
// 0x1F-0x21.
//
// `onSetTrackingManual` carries its signed data byte as VT_UI1, the way the
// service has always raised it; a sink reads it back as a signed char.
#include "platform/com/connpt.h"
#include "platform/com/objbase.h"

// ---- control interfaces ----

#define WALLSVC_CONTROL_COMMON(M, MR)                                                                             \
  M(0x01, setPower, "method setPower", (in, LONG, group), (in, LONG, index), (in, BYTE, state))                   \
  M(0x02, Reset, "method Reset", (in, LONG, group), (in, LONG, index))                                           \
  M(0x03, TrackingAuto, "method TrackingAuto", (in, LONG, group), (in, LONG, index))                             \
  M(0x04, TestPattern, "method TestPattern", (in, LONG, group), (in, LONG, index), (in, LONG, command))          \
  M(0x05, setMode, "method setMode", (in, LONG, group), (in, LONG, index), (in, LONG, command))                  \
  M(0x06, setFactoryMode, "method setFactoryMode", (in, LONG, group), (in, LONG, index), (in, LONG, command))    \
  M(0x07, setMultiScale, "method setMultiScale", (in, LONG, group), (in, LONG, index), (in, BYTE, width),        \
    (in, BYTE, height), (in, BYTE, position), (in, BYTE, msgroup), (in, LONG, source))                           \
  M(0x08, setPictureControlGraphicsUserMode, "method setPictureControlGraphicsUserMode", (in, LONG, group),      \
    (in, LONG, index), (in, LONG, command), (in, BYTE, data))                                                    \
  M(0x09, setPictureControlGraphicsWhiteBalance, "method setPictureControlGraphicsWhiteBalance",                 \
    (in, LONG, group), (in, LONG, index), (in, LONG, command), (in, BYTE, data))                                 \
  M(0x0A, setPictureControlGraphicsRGBYUV, "method setPictureControlGraphicsRGBYUV", (in, LONG, group),          \
    (in, LONG, index), (in, LONG, command), (in, BYTE, data))                                                    \
  M(0x0B, setPictureControlVideoUserMode, "method setPictureControlVideoUserMode", (in, LONG, group),            \
    (in, LONG, index), (in, LONG, command), (in, BYTE, data))                                                    \
  M(0x0C, setPictureControlVideoWhiteBalance, "method setPictureControlVideoWhiteBalance", (in, LONG, group),    \
    (in, LONG, index), (in, LONG, command), (in, BYTE, data))                                                    \
  M(0x0D, setPictureControlVideoComponentCompositeData, "method setPictureControlVideoComponentCompositeData",   \
    (in, LONG, group), (in, LONG, index), (in, LONG, command), (in, BYTE, data))                                 \
  M(0x0E, setTrackingManual, "method setTrackingManual", (in, LONG, group), (in, LONG, index),                   \
    (in, LONG, command), (in, CHAR, data))                                                                       \
  M(0x0F, getTrackingManual, "method getTrackingManual", (in, LONG, group), (in, LONG, index), (out, VARIANT, TM)) \
  M(0x10, getTotalData, "method getTotalData", (in, LONG, group), (in, LONG, index), (out, VARIANT, TD))         \
  M(0x11, getFirmWareVersion, "method getFirmWareVersion", (in, LONG, group), (in, LONG, index),                 \
    (out, VARIANT, FW))                                                                                          \
  M(0x12, getPanelInfo, "method getPanelInfo", (in, LONG, group), (in, LONG, index), (out, LONG, mode),          \
    (out, LONG, source), (out, LONG, powered), (out, LONG, pattern))                                             \
  M(0x13, setState, "method setState", (in, LONG, group), (in, LONG, index), (in, LONG, state))                  \
  M(0x14, getState, "method getState", (in, LONG, group), (in, LONG, index), (out, LONG, nState))                \
  M(0x15, loadConfiguration, "method loadConfiguration", (in, BSTR, configStr))                                  \
  M(0x16, saveConfiguration, "method saveConfiguration", (out, BSTR, configStr))                                 \
  M(0x17, getMapSize, "method getMapSize", (out, LONG, width), (out, LONG, height))                              \
  M(0x18, getPanel, "method getPanel", (in, LONG, group), (in, LONG, index), (out, VARIANT, panelInfo))          \
  M(0x19, queryComPorts, "method queryComPorts", (out, VARIANT, ports))                                          \
  M(0x1A, failOpenPort, "method failOpenPort", (in, BSTR, port))                                                 \
  M(0x1B, setPortSettings, "method setPortSettings", (in, LONG, nResponceWaitingTimeout),                        \
    (in, LONG, nReadingTimeout), (in, LONG, nMaximumReadingTimeout))                                             \
  M(0x1C, getPortSettings, "method getPortSettings", (out, LONG, nResponceWaitingTimeout),                       \
    (out, LONG, nReadingTimeout), (out, LONG, nMaximumReadingTimeout))                                           \
  M(0x1D, setMonitoringSettings, "method setMonitoringSettings", (in, LONG, nActiveModeFrequency),               \
    (in, LONG, nPassiveModeFrequency), (in, LONG, nDeactivationTime), (in, LONG, nNotRespondingRequestLimit),    \
    (in, LONG, nRequestInterval4BusyPanel))                                                                      \
  M(0x1E, getMonitoringSettings, "method getMonitoringSettings", (out, LONG, nActiveModeFrequency),              \
    (out, LONG, nPassiveModeFrequency), (out, LONG, nDeactivationTime), (out, LONG, nNotRespondingRequestLimit), \
    (out, LONG, nRequestInterval4BusyPanel))                                                                     \
  M(0x1F, isPanelEnable, "method isPanelEnable", (in, LONG, group), (in, LONG, index))                           \
  M(0x20, setServerMode, "method setServerMode", (in, LONG, mode))                                               \
  M(0x21, getServerMode, "method getServerMode", (out, LONG, mode))                                              \
  M(0x22, resendSettings, "method resendSettings", (in, LONG, group), (in, LONG, index))                         \
  M(0x23, closeConfiguration, "method closeConfiguration")                                                       \
  M(0x24, getConfigInfo, "method getConfigInfo", (out, BSTR, confName), (out, BSTR, confDescr),                  \
    (out, BSTR, confDate))                                                                                       \
  M(0x25, setID, "method setID", (in, LONG, id))                                                                 \
  M(0x26, getID, "method getID", (out, LONG, id))                                                                \
  M(0x29, setAntiBurnEnable, "method setAntiBurnEnable", (in, LONG, nFrequency))                                 \
  M(0x2A, getAntiBurnEnable, "method getAntiBurnEnable", (out, LONG, nFrequency))                                \
  M(0x2B, setTitle, "method setTitle", (in, BSTR, title))                                                        \
  M(0x2C, getTitle, "method getTitle", (out, BSTR, title))

// Generations 2 and 3 both expand this fragment, so an edit to one row changes two published
// interfaces at once. It cannot simply grow at its end: the next id, 0x3C, is already
// getAntiBurnInterval in IVXPdpControl2 and setTx in IVXPdpControl3. setMultiScaleSync and
// setModeSync take exactly the parameters of setMultiScale and setMode in the common fragment, so
// a parameter change to one of a pair most likely concerns the other as well.
#define WALLSVC_CONTROL_NEWER(M, MR)                                                                              \
  M(0x2D, setSerialNumber, "method setSerialNumber", (in, LONG, group), (in, LONG, index), (in, VARIANT, SN))    \
  M(0x2E, getSerialNumber, "method getSerialNumber", (in, LONG, group), (in, LONG, index), (out, VARIANT, SN))   \
  M(0x2F, setAutoPower, "method setAutoPower", (in, LONG, group), (in, LONG, index), (in, BYTE, state))          \
  M(0x30, setAlwaysPower, "method setAlwaysPower", (in, LONG, group), (in, LONG, index), (in, BYTE, state))      \
  M(0x31, getPanelStatus, "method getPanelStatus", (in, LONG, group), (in, LONG, index), (out, VARIANT, PS))     \
  M(0x32, setGlobalOffset, "method setGlobalOffset", (in, LONG, group), (in, LONG, index), (in, BYTE, state))    \
  M(0x33, setVideoWindowSize, "method setVideoWindowSize", (in, LONG, group), (in, LONG, index),                 \
    (in, BYTE, size))                                                                                            \
  M(0x34, getVideoWindowSize, "method getVideoWindowSize", (in, LONG, group), (in, LONG, index),                 \
    (out, BYTE, size))                                                                                           \
  M(0x35, setPositionMove, "method setPositionMove", (in, LONG, group), (in, LONG, index), (in, LONG, command))  \
  M(0x36, TestPatternCustom, "method TestPatternCustom", (in, LONG, group), (in, LONG, index),                   \
    (in, LONG, pattern))                                                                                         \
  M(0x37, getFullPanelInfo, "method getFullPanelInfo", (in, LONG, group), (in, LONG, index), (out, VARIANT, OPI)) \
  M(0x38, setMultiScaleSync, "method setMultiScaleSync", (in, LONG, group), (in, LONG, index), (in, BYTE, width), \
    (in, BYTE, height), (in, BYTE, position), (in, BYTE, msgroup), (in, LONG, source))                           \
  M(0x39, setModeSync, "method setModeSync", (in, LONG, group), (in, LONG, index), (in, LONG, command))          \
  M(0x3A, setAntiBurnWizComplete, "method setAntiBurnWizComplete")                                               \
  M(0x3B, isAntiBurnWizNeeded, "method isAntiBurnWizNeeded", (out, LONG, isNeeded))

// The five settings methods after 0x3B, with their generation-2 and
// generation-3 dispatch ids.
#define WALLSVC_CONTROL_SETTINGS(M, MR, a, b, c, d, e)                                                            \
  M(a, getAntiBurnInterval, "method getAntiBurnInterval", (out, LONG, nInterval))                                \
  M(b, setAntiBurnInterval, "method setAntiBurnInterval", (in, LONG, nInterval))                                 \
  M(c, setGpiEventMap, "method setGpiEventMap", (in, BSTR, configStr))                                           \
  M(d, getGpiEventMap, "method getGpiEventMap", (out, BSTR, configStr), (out, BSTR, defaultEventMap))            \
  M(e, setVideoWallPower, "method setVideoWallPower", (in, BYTE, state))

// These four rows take the ids that generation 2 gives to its first four settings methods, which
// is why the settings move up by four in generation 3. A number cached from the wrong generation
// therefore reaches another method: 0x3D is setAntiBurnInterval with one LONG in IVXPdpControl2,
// but setAPL with group, index and state in IVXPdpControl3. Late-bound clients have to look names
// up on the interface they actually hold. osdInfo has only in parameters, so its arguments carry
// no data back to the caller.
#define WALLSVC_CONTROL_GEN3(M, MR)                                                                               \
  M(0x3C, setTx, "method setTx", (in, LONG, group), (in, LONG, index), (in, BYTE, state))                        \
  M(0x3D, setAPL, "method setAPL", (in, LONG, group), (in, LONG, index), (in, BYTE, state))                      \
  M(0x3E, setStudioMode, "method setStudioMode", (in, LONG, group), (in, LONG, index), (in, BYTE, state))        \
  M(0x3F, osdInfo, "method osdInfo", (in, LONG, group), (in, LONG, index))

// Generation 1 is the common fragment alone, under a name of its own because each interface is
// declared with its own list macro. The ids leave a gap at 0x27 and 0x28: the highest is 0x2C, or
// 44, yet there are 42 methods, so a count must not be taken from the last id.
#define IVXPdpControl_METHODS(M, MR) WALLSVC_CONTROL_COMMON(M, MR)
// Joins the fragments in ascending id order: 42 common methods, 15 newer ones and 5 settings
// methods, 62 in all, ending at 0x40. The five trailing arguments become the ids a to e, so
// getAntiBurnInterval gets 0x3C and setVideoWallPower gets 0x40. Rows expand in the order written
// here, and the slots of a COM vtable follow declaration order, so swapping fragments would break
// clients that bind early even though every id stayed the same.
#define IVXPdpControl2_METHODS(M, MR) \
  WALLSVC_CONTROL_COMMON(M, MR) WALLSVC_CONTROL_NEWER(M, MR) WALLSVC_CONTROL_SETTINGS(M, MR, 0x3C, 0x3D, 0x3E, 0x3F, 0x40)
// The generation-3 rows stand before the settings so that the ids still ascend: 0x3C to 0x3F for
// the former, 0x40 to 0x44 for the latter, 66 methods together. Each settings method has its
// generation-2 id plus four, for example getGpiEventMap at 0x3F + 4 = 0x43. The value 0x40 thus
// means setVideoWallPower in generation 2 and getAntiBurnInterval here, so the two argument lists
// must never be exchanged.
#define IVXPdpControl3_METHODS(M, MR)                                                   \
  WALLSVC_CONTROL_COMMON(M, MR) WALLSVC_CONTROL_NEWER(M, MR) WALLSVC_CONTROL_GEN3(M, MR) \
  WALLSVC_CONTROL_SETTINGS(M, MR, 0x40, 0x41, 0x42, 0x43, 0x44)

// No base interface is named in these declarations; each generation expands its complete list
// under its own IID. Although the lists begin alike, a client holding one generation must call
// QueryInterface for another instead of casting the pointer. A published IID stands for one fixed
// set of methods in one order, so adding a method calls for a new interface with a new IID, as
// generations 2 and 3 do. The static vw_desc() of each interface is what library() collects.
VW_INTERFACE(IVXPdpControl, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E11}", "IVXPdpControl Interface",
             IVXPdpControl_METHODS)
VW_INTERFACE(IVXPdpControl2, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E12}", "IVXPdpControl2 Interface",
             IVXPdpControl2_METHODS)
VW_INTERFACE(IVXPdpControl3, "{c081e5f5-05d4-429f-b4e0-19af518e3245}", "IVXPdpControl3 Interface",
             IVXPdpControl3_METHODS)

// ---- control events ----

#define WALLSVC_EVENTS_COMMON(M, MR)                                                                               \
  M(0x01, onReset, "method onReset", (in, LONG, group), (in, LONG, index))                                        \
  M(0x02, onFactoryMode, "method onFactoryMode", (in, LONG, group), (in, LONG, index), (in, LONG, command))       \
  M(0x03, onSetMode, "method onSetMode", (in, LONG, group), (in, LONG, index), (in, LONG, command))               \
  M(0x04, onSetMultiScale, "method onSetMultiScale", (in, LONG, group), (in, LONG, index), (in, BYTE, width),     \
    (in, BYTE, height), (in, BYTE, position), (in, BYTE, msgroup), (in, LONG, source))                            \
  M(0x05, onSetPictureControlGraphicsUserMode, "method onSetPictureControlGraphicsUserMode", (in, LONG, group),   \
    (in, LONG, index), (in, LONG, command), (in, BYTE, data))                                                     \
  M(0x06, onSetPictureControlGraphicsWhiteBalance, "method onSetPictureControlGraphicsWhiteBalance",              \
    (in, LONG, group), (in, LONG, index), (in, LONG, command), (in, BYTE, data))                                  \
  M(0x07, onSetPictureControlGraphicsRGBYUV, "method onSetPictureControlGraphicsRGBYUV", (in, LONG, group),       \
    (in, LONG, index), (in, LONG, command), (in, BYTE, data))                                                     \
  M(0x08, onSetPictureControlVideoUserMode, "method onSetPictureControlVideoUserMode", (in, LONG, group),         \
    (in, LONG, index), (in, LONG, command), (in, BYTE, data))                                                     \
  M(0x09, onSetPictureControlVideoWhiteBalance, "method onSetPictureControlVideoWhiteBalance", (in, LONG, group), \
    (in, LONG, index), (in, LONG, command), (in, BYTE, data))                                                     \
  M(0x0A, onSetPictureControlVideoComponentCompositeData, "method onSetPictureControlVideoComponentCompositeData", \
    (in, LONG, group), (in, LONG, index), (in, LONG, command), (in, BYTE, data))                                  \
  M(0x0B, onSetTrackingManual, "method onSetTrackingManual", (in, LONG, group), (in, LONG, index),                \
    (in, LONG, command), (in, BYTE, data))                                                                        \
  M(0x0C, onSetPower, "method onSetPower", (in, LONG, group), (in, LONG, index), (in, BYTE, state))               \
  M(0x0D, onTestPattern, "method onTestPattern", (in, LONG, group), (in, LONG, index), (in, LONG, command))       \
  M(0x0E, onTrackingAuto, "method onTrackingAuto", (in, LONG, group), (in, LONG, index))                          \
  M(0x0F, onPanelBusy, "method onPanelBusy", (in, LONG, group), (in, LONG, index))                                \
  M(0x10, onInit, "method onInit", (in, LONG, group), (in, LONG, index))                                          \
  M(0x11, onPanelUncknown, "method onPanelUncknown", (in, LONG, group), (in, LONG, index))                        \
  M(0x12, onLoadConfiguration, "method onLoadConfiguration")                                                      \
  M(0x13, onSaveConfiguration, "method onSaveConfiguration")                                                      \
  M(0x14, onOpenPortFail, "method onOpenPortFail", (in, BSTR, port))                                              \
  M(0x15, onSetServerMode, "method onSetServerMode", (in, LONG, mode))                                            \
  M(0x16, onResendSettings, "method onResendSettings", (in, LONG, group), (in, LONG, index))                      \
  M(0x17, onCloseConfiguration, "method onCloseConfiguration")

#define WALLSVC_EVENTS_NEWER(M, MR)                                                                                \
  M(0x18, onSetSerialNumber, "method onSetSerialNumber", (in, LONG, group), (in, LONG, index))                    \
  M(0x19, onSetAutoPower, "method onSetAutoPower", (in, LONG, group), (in, LONG, index), (in, BYTE, state))       \
  M(0x1A, onSetAlwaysPower, "method onSetAlwaysPower", (in, LONG, group), (in, LONG, index), (in, BYTE, state))   \
  M(0x1B, onSetGlobalOffset, "method onSetGlobalOffset", (in, LONG, group), (in, LONG, index), (in, BYTE, state)) \
  M(0x1C, onSetVideoWindowSize, "method onSetVideoWindowSize", (in, LONG, group), (in, LONG, index),              \
    (in, BYTE, size))                                                                                             \
  M(0x1D, onSetPositionMove, "method onSetPositionMove", (in, LONG, group), (in, LONG, index), (in, LONG, command)) \
  M(0x1E, onSetCustomPattern, "method onSetCustomPattern", (in, LONG, group), (in, LONG, index),                  \
    (in, LONG, pattern))

#define WALLSVC_EVENTS_GEN3(M, MR)                                                                                 \
  M(0x1F, onSetTx, "method onSetTx", (in, LONG, group), (in, LONG, index), (in, BYTE, state))                     \
  M(0x20, onSetAPL, "method onSetAPL", (in, LONG, group), (in, LONG, index), (in, BYTE, state))                   \
  M(0x21, onSetStudioMode, "method onSetStudioMode", (in, LONG, group), (in, LONG, index), (in, BYTE, state))

#define _IVXPdpControlEvents_METHODS(M, MR) WALLSVC_EVENTS_COMMON(M, MR)
#define _IVXPdpControl2Events_METHODS(M, MR) WALLSVC_EVENTS_COMMON(M, MR) WALLSVC_EVENTS_NEWER(M, MR)
#define _IVXPdpControl3Events_METHODS(M, MR) \
  WALLSVC_EVENTS_COMMON(M, MR) WALLSVC_EVENTS_NEWER(M, MR) WALLSVC_EVENTS_GEN3(M, MR)

VW_DISPINTERFACE(_IVXPdpControlEvents, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E21}", "_IVXPdpControlEvents Interface",
                 _IVXPdpControlEvents_METHODS)
VW_DISPINTERFACE(_IVXPdpControl2Events, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E22}",
                 "_IVXPdpControl2Events Interface", _IVXPdpControl2Events_METHODS)
VW_DISPINTERFACE(_IVXPdpControl3Events, "{5eb340eb-adfe-4b12-ad88-ccc4fbe4e118}",
                 "_IVXPdpControl3Events Interface", _IVXPdpControl3Events_METHODS)

// ---- configuration managers ----

#define WALLSVC_CONFMAN(M, MR, Control)                                                                           \
  M(0x01, getConfigCount, "method getConfigCount", (out, LONG, count))                                           \
  M(0x02, getConfigDescription, "method getConfigDescription", (in, LONG, confIndex), (out, BSTR, name),         \
    (out, BSTR, descr), (out, BSTR, date), (out, LONG, id))                                                      \
  M(0x03, addConfig, "method addConfig", (out, Control*, pPdpCtrl))                                              \
  M(0x04, connectToConfig, "method connectToConfig", (in, LONG, confID), (out, Control*, pPdpCtrl))              \
  M(0x05, closeConfig, "method closeConfig", (in, LONG, confID))

#define IVQConfMan_METHODS(M, MR) WALLSVC_CONFMAN(M, MR, IVXPdpControl)
#define IVQConfMan2_METHODS(M, MR) WALLSVC_CONFMAN(M, MR, IVXPdpControl2)
#define IVQConfMan3_METHODS(M, MR) WALLSVC_CONFMAN(M, MR, IVXPdpControl3)
#define WALLSVC_NO_EVENTS(M, MR)

VW_INTERFACE(IVQConfMan, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E31}", "IVQConfMan Interface", IVQConfMan_METHODS)
VW_INTERFACE(IVQConfMan2, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E32}", "IVQConfMan2 Interface", IVQConfMan2_METHODS)
VW_INTERFACE(IVQConfMan3, "{f27cc1c4-4fd0-4a4d-8795-257f7438a92d}", "IVQConfMan3 Interface", IVQConfMan3_METHODS)
VW_DISPINTERFACE(_IVQConfManEvents, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E41}", "_IVQConfManEvents Interface",
                 WALLSVC_NO_EVENTS)
VW_DISPINTERFACE(_IVQConfMan2Events, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E42}", "_IVQConfMan2Events Interface",
                 WALLSVC_NO_EVENTS)
VW_DISPINTERFACE(_IVQConfMan3Events, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E43}", "_IVQConfMan3Events Interface",
                 WALLSVC_NO_EVENTS)

// ---- device attributes ----

#define IVQDeviceAttrib_METHODS(M, MR) \
  M(0x01, getCommand, "method getCommand", (in, LONG, cmdId), (out, LONG, cmdVal))
VW_INTERFACE(IVQDeviceAttrib, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E51}", "IVQDeviceAttrib Interface",
             IVQDeviceAttrib_METHODS)
VW_DISPINTERFACE(_IVQDeviceAttribEvents, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E52}",
                 "_IVQDeviceAttribEvents Interface", WALLSVC_NO_EVENTS)

// ---- GPI notification ----

#define WALLSVC_GPI(M, MR, first, second)                                                         \
  M(first, gpiEvent, "method gpiEvent", (in, LONG, pin), (in, LONG, state))                      \
  M(second, getPinDescription, "method getPinDescription", (in, LONG, pin), (out, BSTR, pinDescrOn), \
    (out, BSTR, pinDescrOff))

#define IPdpGpi2_METHODS(M, MR) WALLSVC_GPI(M, MR, 0x01, 0x02)
#define IPdpGpi3_METHODS(M, MR) WALLSVC_GPI(M, MR, 0x01, 0x02)
#define IGpiNotify_METHODS(M, MR) WALLSVC_GPI(M, MR, 0x60020000, 0x60020001)

VW_INTERFACE(IPdpGpi2, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E61}", "IPdpGpi2 Interface", IPdpGpi2_METHODS)
VW_INTERFACE(IPdpGpi3, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E62}", "IPdpGpi3 Interface", IPdpGpi3_METHODS)
VW_INTERFACE(IGpiNotify, "{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E63}", "IMyPrototype Interface", IGpiNotify_METHODS)

namespace wallsvc {

// The library's GUID is also the service's AppID.
inline constexpr GUID LIBID_wallsvc = vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E00}");
// COM looks up type libraries and AppIDs under separate registry keys, so one GUID can serve as
// both without a clash. The AppID is where COM finds how to start a service and which launch and
// access settings apply to it. Since this constant is derived from LIBID_wallsvc, giving the
// library a new GUID also moves the AppID, and settings stored under the old one would no longer
// apply.
inline constexpr GUID APPID_wallsvc = LIBID_wallsvc;

// Each CLSID here is used in two places that must agree: library() describes the class for
// registration, and ClassObjects registers its factory when the server runs. If a class were
// registered on the machine but left out of ClassObjects, COM could start the server for it and
// then wait in vain for the class object. The control classes use ClassFactory, unlike the
// configuration managers, which use SingletonFactory.
inline constexpr CLSID CLSID_VXPdpControl = vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E71}");
// Each generation has a class of its own because library() gives a class one default interface,
// and the control interfaces disagree about the ids from 0x3C on. By choosing this CLSID a client
// also chooses IVXPdpControl2 and its numbering as the default, with _IVXPdpControl2Events as the
// matching event interface.
inline constexpr CLSID CLSID_VXPdpControl2 = vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E72}");
// Paired in library() with IVXPdpControl3 and _IVXPdpControl3Events. Unlike the control methods,
// the events keep their numbers across generations: new ones are only added after the old, so 0x0C
// is onSetPower in all three event interfaces. The IIDs still differ, so a sink has to be
// connected with the IID of the generation whose events it wants.
inline constexpr CLSID CLSID_VXPdpControl3 = vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E73}");
// The manager's methods use two kinds of number that must not be mixed. getConfigDescription takes
// a position, confIndex, and returns the configuration's id among its results; connectToConfig and
// closeConfig take that id, confID. A client lists configurations by asking getConfigCount first,
// then reads one description per index, and connects with the id it got there. The control it
// receives is an IVXPdpControl.
inline constexpr CLSID CLSID_VQConfMan = vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E74}");
// The three manager interfaces expand one list, WALLSVC_CONFMAN, so their ids and parameters match
// from 0x01 to 0x05. Only the pointer type returned by addConfig and connectToConfig changes, here
// to IVXPdpControl2. A client that picks the wrong manager thus finds every method it expects, and
// notices the mistake only in the control interface it gets back.
inline constexpr CLSID CLSID_VQConfMan2 = vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E75}");
// Returns IVXPdpControl3 from addConfig and connectToConfig. Its GUID does not continue the
// numbered series of its neighbours, and neither do those of IVXPdpControl3, _IVXPdpControl3Events
// and IVQConfMan3. GUIDs in this header therefore have to be copied whole and never derived by
// counting up from the previous one.
inline constexpr CLSID CLSID_VQConfMan3 = vw::com::guid("{1644b7df-efb1-4a6a-9683-4cd7aad2bd21}");
// Serves a single lookup, getCommand, which takes a command id and returns its value through an
// out parameter. Its event interface is declared with the empty list WALLSVC_NO_EVENTS, as those
// of the configuration managers are, so the class can name a source interface in library()
// although that interface has no event a sink could receive.
inline constexpr CLSID CLSID_VQDeviceAttrib = vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E77}");
// Has no event interface: library() passes nullptr in that place. Pin changes come in the other
// direction, as calls to gpiEvent with the pin and its state. getPinDescription returns two texts
// for a pin, one for on and one for off.
inline constexpr CLSID CLSID_PdpGpi2 = vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E78}");
// IPdpGpi3 expands the same list with the same ids as IPdpGpi2 and differs in its IID. IGpiNotify
// offers the same two methods under 0x60020000 and 0x60020001, so a caller that invokes by number
// must know which of these interfaces it holds. No class in library() has IGpiNotify as its
// default interface.
inline constexpr CLSID CLSID_PdpGpi3 = vw::com::guid("{5B7C1E40-2A3D-4C6F-8E91-0A1B2C3D4E79}");

// The whole library: its interfaces and its nine classes, for registration.
const vw::com::TypeLibDesc& library();

}  // namespace wallsvc

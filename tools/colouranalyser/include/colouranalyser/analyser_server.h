#pragma once
// The colour analyser's stand-in: the COM objects of a meter whose probe
// looks at one panel.  The application object starts it, hands out the
// probe list, whose measuring object is configured, calibrated and
// triggered; the result object keyed "P1" holds the last reading.  Every
// interface is dual, and the slots of its methods are what clients rely on,
// so each is described slot by slot; slots nobody calls answer E_NOTIMPL.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "colouranalyser/light_model.h"
#include "platform/com/objbase.h"

namespace colouranalyser {

inline constexpr CLSID CLSID_Analyser = vw::com::guid("{006b0650-af9a-4ee1-b18f-b5740004d7ce}");
inline constexpr GUID LIBID_Analyser = vw::com::guid("{b76a9db3-d48e-41d4-a0a0-61949bc119c1}");
inline constexpr IID IID_Application = vw::com::guid("{db87a8f6-faf3-433a-b7f3-31bb4d759361}");
inline constexpr IID IID_Probes = vw::com::guid("{5415c7c6-d982-46ee-ba22-fb6dc1ad5de0}");
inline constexpr IID IID_Measure = vw::com::guid("{a930f0db-f79a-467a-8479-f8369b063b8d}");
inline constexpr IID IID_Lookup = vw::com::guid("{3ee4760c-b9f3-47b1-953f-f5a2f83ff688}");
inline constexpr IID IID_Result = vw::com::guid("{b2fdd51e-cba7-45ce-af0a-dd962e46b74f}");
inline constexpr IID IID_Setting = vw::com::guid("{42259a9c-a769-4dfe-bca6-9566e746b8e0}");
inline constexpr IID IID_Events = vw::com::guid("{f7663750-5900-45eb-905f-78c5d5378481}");
// The only event: the zero calibration ran.
inline constexpr DISPID DISPID_ExeCalZero = 1;

// Where the probe's light comes from: the panel's record as the service
// knows it.  S_OK with the record, or why it could not be read.
using PanelReader = std::function<HRESULT(_OnePanelInfo3& record)>;

struct MeterOptions {
  // Uniform noise: up to this much on x and y, and this share of Lv x 100.
  float noise = 0.0f;
  unsigned seed = 1;
};

// The application object of a new analyser (count 1).
CComPtr<IDispatch> CreateAnalyser(PanelReader reader, MeterOptions options = {});

// A class factory making analysers that read through `reader`.
CComPtr<IClassFactory> CreateAnalyserFactory(PanelReader reader, MeterOptions options = {});

// The type library of the server, for registration.
const vw::com::TypeLibDesc& AnalyserLibrary();

// The registration of the server program `exe`, started with `args` (the
// panel it looks at) before the activation switch.
vw::com::ServerRegistration AnalyserRegistration(const std::string& exe, const std::vector<std::string>& args);

}  // namespace colouranalyser

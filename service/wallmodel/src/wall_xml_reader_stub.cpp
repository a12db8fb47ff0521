/*
 * Defines LoadXml and LoadXmlFile for the three panel models without parsing: each ignores its
 * argument, calls Clear on the model and returns E_NOTIMPL.
 */
#include "wallmodel/panels_info.h"
HRESULT _PanelsInfo1::LoadXml(std::u16string_view) { Clear(); return E_NOTIMPL; }
HRESULT _PanelsInfo1::LoadXmlFile(const std::string&) { Clear(); return E_NOTIMPL; }
HRESULT _PanelsInfo2::LoadXml(std::u16string_view) { Clear(); return E_NOTIMPL; }
HRESULT _PanelsInfo2::LoadXmlFile(const std::string&) { Clear(); return E_NOTIMPL; }
HRESULT _PanelsInfo3::LoadXml(std::u16string_view) { Clear(); return E_NOTIMPL; }
HRESULT _PanelsInfo3::LoadXmlFile(const std::string&) { Clear(); return E_NOTIMPL; }

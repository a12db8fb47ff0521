// Dialog resources: XRC text handed to wx's resource loader on first use.
#include <memory>
#include <set>

#include <wx/dialog.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include "wexa/resources.h"

bool wexaLoadDialog(wxDialog* dlg, wxWindow* parent, UINT id) {
  const std::string* xrc = wexaFindDialog(id);
  if (!xrc || !dlg) return false;
  static bool handlers = false;
  if (!handlers) {
    wxXmlResource::Get()->InitAllHandlers();
    handlers = true;
  }
  auto doc = std::make_unique<wxXmlDocument>();
  wxStringInputStream in(wxString::FromUTF8(*xrc));
  if (!doc->Load(in) || !doc->GetRoot()) return false;
  // The first top-level dialog object names the resource.
  wxString name;
  for (wxXmlNode* n = doc->GetRoot()->GetChildren(); n && name.empty(); n = n->GetNext())
    if (n->GetName() == "object" && n->GetAttribute("class") == "wxDialog") name = n->GetAttribute("name");
  if (name.empty()) return false;
  // wx's loader wants one format version across all its documents and
  // otherwise logs a warning (a message box at the next idle time): every
  // resource is read as the current format.
  doc->GetRoot()->DeleteAttribute("version");
  doc->GetRoot()->AddAttribute("version", "2.5.3.0");
  // One document per resource entry (its address keeps modules apart).
  static std::set<const std::string*> loaded;
  if (!loaded.count(xrc)) {
    if (!wxXmlResource::Get()->LoadDocument(doc.release(), wxString::Format("wexa-dialog-%p", (const void*)xrc)))
      return false;
    loaded.insert(xrc);
  }
  return wxXmlResource::Get()->LoadDialog(dlg, parent, name);
}

// Parsing XML text with libxml2 and turning libxml2's tree into ours.
//
// libxml2 runs without validation, without loading the DTD or external
// entities and without network access.  Internal entities of the document's
// own DTD are expanded; references to any other entity stay as entity
// reference nodes with no content.  Whitespace-only text is dropped.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>

#include "platform/text.h"
#include "platform/xml.h"
#include "xml_internal.h"

namespace platform::xml {

namespace {

// Names and values in a wall file are almost all ASCII: those are widened
// byte by byte; anything else goes through the full UTF-8 decoder.
std::u16string u16(const xmlChar* s) {
  if (!s) return {};
  std::size_t n = 0;
  while (s[n] && s[n] < 0x80) ++n;
  if (s[n]) return utf8_to_utf16(reinterpret_cast<const char*>(s));
  return std::u16string(s, s + n);
}

std::u16string qualified(const xmlNs* ns, const xmlChar* name) {
  std::u16string n = u16(name);
  if (ns && ns->prefix) return u16(ns->prefix) + u':' + n;
  return n;
}

bool whitespace_only(const std::u16string& s) {
  for (char16_t c : s)
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return false;
  return true;
}

std::u16string source_line(std::u16string_view text, int line) {
  if (line <= 0) return {};
  std::size_t start = 0;
  for (int l = 1; l < line; ++l) {
    start = text.find(u'\n', start);
    if (start == std::u16string_view::npos) return {};
    ++start;
  }
  std::size_t end = text.find(u'\n', start);
  std::u16string s(text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
  if (!s.empty() && s.back() == u'\r') s.pop_back();
  return s;
}

}  // namespace

struct Builder {
  xmlDocPtr doc;
  std::size_t expansions = 0;

  static NodePtr make(NodeType t, std::u16string name, std::u16string value = {}) {
    return std::make_shared<Node>(Node::Key(), t, std::move(name), std::move(value));
  }

  static void add(Node& parent, NodePtr child) {
    child->parent_ = parent.weak_from_this();
    parent.children_.push_back(std::move(child));
  }

  // Adjacent text (split by expanded entities) becomes one node; text that is
  // only whitespace is dropped.
  static void tidy_text(Node& parent) {
    auto& kids = parent.children_;
    bool needed = false;
    for (std::size_t i = 0; i < kids.size() && !needed; ++i)
      needed = kids[i]->type_ == NodeType::Text &&
               (whitespace_only(kids[i]->value_) || (i > 0 && kids[i - 1]->type_ == NodeType::Text));
    if (!needed) return;
    std::vector<NodePtr> out;
    for (auto& k : kids) {
      if (k->type_ == NodeType::Text && !out.empty() && out.back()->type_ == NodeType::Text)
        out.back()->value_ += k->value_;
      else
        out.push_back(k);
    }
    kids.clear();
    for (auto& k : out)
      if (!(k->type_ == NodeType::Text && whitespace_only(k->value_))) kids.push_back(std::move(k));
  }

  void element(xmlNodePtr x, Node& parent, int depth, bool owned) {
    auto e = make(NodeType::Element, qualified(x->ns, x->name));
    std::size_t count = 0;
    for (xmlNsPtr ns = x->nsDef; ns; ns = ns->next) ++count;
    for (xmlAttrPtr a = x->properties; a; a = a->next) ++count;
    e->attributes_.reserve(count);
    for (xmlNsPtr ns = x->nsDef; ns; ns = ns->next) {
      std::u16string name = ns->prefix ? u"xmlns:" + u16(ns->prefix) : std::u16string(u"xmlns");
      e->attributes_.push_back({name, u16(ns->href)});
    }
    for (xmlAttrPtr a = x->properties; a; a = a->next) {
      const xmlNode* only = a->children;
      if (only && !only->next && only->type == XML_TEXT_NODE) {
        // A plain value: read in place, without libxml2's concatenated copy.
        e->attributes_.push_back({qualified(a->ns, a->name), u16(only->content)});
      } else {
        xmlChar* v = xmlNodeListGetString(doc, a->children, 1);
        e->attributes_.push_back({qualified(a->ns, a->name), u16(v)});
        xmlFree(v);
      }
    }
    children(x->children, *e, depth, owned);
    add(parent, std::move(e));
  }

  // Nodes of the document's own tree (owned) are freed as soon as they are
  // copied, so libxml2's tree and ours are never both whole in memory; nodes
  // under an entity declaration belong to the DTD and stay.
  void children(xmlNodePtr first, Node& parent, int depth, bool owned) {
    for (xmlNodePtr x = first, next = nullptr; x; x = next) {
      next = x->next;
      switch (x->type) {
        case XML_ELEMENT_NODE:
          element(x, parent, depth, owned);
          break;
        case XML_TEXT_NODE:
          add(parent, make(NodeType::Text, u"#text", u16(x->content)));
          break;
        case XML_CDATA_SECTION_NODE:
          add(parent, make(NodeType::CDataSection, u"#cdata-section", u16(x->content)));
          break;
        case XML_COMMENT_NODE:
          add(parent, make(NodeType::Comment, u"#comment", u16(x->content)));
          break;
        case XML_PI_NODE:
          add(parent, make(NodeType::ProcessingInstruction, u16(x->name), u16(x->content)));
          break;
        case XML_ENTITY_REF_NODE: {
          xmlEntityPtr ent = xmlGetDocEntity(doc, x->name);
          if (ent && ent->etype == XML_INTERNAL_GENERAL_ENTITY && depth < kMaxEntityDepth &&
              ++expansions <= kMaxEntityExpansions) {
            if (ent->children)
              children(ent->children, parent, depth + 1, false);
            else if (ent->content)
              add(parent, make(NodeType::Text, u"#text", u16(ent->content)));
          } else {
            add(parent, make(NodeType::EntityReference, u16(x->name)));
          }
          break;
        }
        default:  // document type, DTD declarations
          break;
      }
      if (owned && x->type != XML_DTD_NODE) {
        xmlUnlinkNode(x);
        xmlFreeNode(x);
      }
    }
    tidy_text(parent);
  }
};

HRESULT Document::parse_utf16(std::u16string_view text, const std::string& url) {
  clear();

  // The declaration stays in the tree as the processing instruction "xml".
  std::u16string_view body = text;
  if (!body.empty() && body.front() == u'\uFEFF') body.remove_prefix(1);
  std::u16string decl;
  bool has_decl = false;
  if (body.substr(0, 5) == u"<?xml" && body.size() > 5 &&
      (body[5] == u' ' || body[5] == u'\t' || body[5] == u'\r' || body[5] == u'\n')) {
    std::size_t end = body.find(u"?>");
    if (end != std::u16string_view::npos) {
      has_decl = true;
      decl = body.substr(5, end - 5);
      while (!decl.empty() && whitespace_only(decl.substr(0, 1))) decl.erase(0, 1);
      while (!decl.empty() && whitespace_only(decl.substr(decl.size() - 1))) decl.pop_back();
    }
  }

  xmlDocPtr xdoc = nullptr;
  bool ok = false;
  ErrorSink sink;
  {
    PushParser parser;
    if (parser.ctxt) {
      parser.feed_all(utf16_to_utf8(body));
      xdoc = parser.ctxt->myDoc;
      parser.ctxt->myDoc = nullptr;
      ok = parser.ok() && xdoc;
    } else {
      parser.sink = {true, "Out of memory", 0, 0};
    }
    sink = parser.sink;
  }

  HRESULT hr = S_OK;
  if (ok) {
    if (has_decl) Builder::add(*doc_, Builder::make(NodeType::ProcessingInstruction, u"xml", decl));
    Builder b{xdoc};
    b.children(xdoc->children, *doc_, 0, true);
    if (!documentElement()) {
      ok = false;
      sink.message = "Document has no root element";
    }
  }
  if (!ok) {
    clear();
    error_.errorCode = XML_E_PARSE;
    error_.reason = utf8_to_utf16(sink.message.empty() ? std::string("XML parse error") : sink.message);
    error_.line = sink.line;
    error_.linepos = sink.column;
    error_.srcText = source_line(body, sink.line);
    error_.url = utf8_to_utf16(url);
    hr = S_FALSE;
  }
  if (xdoc) xmlFreeDoc(xdoc);
  return hr;
}

}  // namespace platform::xml

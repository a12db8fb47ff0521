// The XML text of nodes and documents (the rules are listed in xml.h).
#include "platform/xml.h"
#include "xml_internal.h"

namespace platform::xml {

namespace {

// Quotes, tabs and line feeds are replaced only in attribute values, where a raw quote would end
// the value and a parser would turn raw tabs or line feeds into spaces. So a"b becomes a&quot;b in
// an attribute but stays as it is in text.
void escape(std::u16string_view s, bool attribute, std::u16string& out) {
  for (char16_t c : s) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"':
        if (attribute) out += u"&quot;";
        else out += c;
        break;
      case u'\t':
        if (attribute) out += u"&#9;";
        else out += c;
        break;
      case u'\n':
        if (attribute) out += u"&#10;";
        else out += c;
        break;
      // Escaped in text too, because XML parsers turn a raw carriage return into a line feed.
      case u'\r': out += u"&#13;"; break;
      default: out += c;
    }
  }
}

void write_node(const Node& n, std::u16string& out);

void write_children(const Node& n, std::u16string& out) {
  for (const auto& c : n.childNodes()) write_node(*c, out);
}

// Appends the node and its subtree to `out`, depth first through write_children, so stack use
// grows with nesting.
void write_node(const Node& n, std::u16string& out) {
  switch (n.nodeType()) {
    case NodeType::Element:
      out += u'<';
      out += n.nodeName();
      for (const auto& a : n.attributes()) {
        out += u' ';
        out += a.name;
        out += u"=\"";
        escape(a.value, true, out);
        out += u'"';
      }
      if (!n.hasChildNodes()) {
        out += u"/>";
        break;
      }
      out += u'>';
      write_children(n, out);
      out += u"</";
      out += n.nodeName();
      out += u'>';
      break;
    case NodeType::Text:
      escape(n.nodeValue(), false, out);
      break;
    case NodeType::CDataSection:
      // Content goes out unescaped, because references are not recognised inside CDATA.
      out += u"<![CDATA[";
      out += n.nodeValue();
      out += u"]]>";
      break;
    case NodeType::Comment:
      out += u"<!--";
      out += n.nodeValue();
      out += u"-->";
      break;
    case NodeType::ProcessingInstruction:
      out += u"<?";
      out += n.nodeName();
      if (!n.nodeValue().empty()) {
        out += u' ';
        out += n.nodeValue();
      }
      out += u"?>";
      break;
    // Only the reference is written; any child nodes are ignored.
    case NodeType::EntityReference:
      out += u'&';
      out += n.nodeName();
      out += u';';
      break;
    case NodeType::Document:
      for (const auto& c : n.childNodes()) {
        // The declaration is held as a processing instruction named xml. Its encoding is dropped
        // here, as the result is UTF-16 whatever the source was.
        if (c->nodeType() == NodeType::ProcessingInstruction && c->nodeName() == u"xml") {
          out += u"<?xml";
          std::u16string data = declaration_without_encoding(c->nodeValue());
          if (!data.empty()) out += u' ' + data;
          out += u"?>";
        } else {
          write_node(*c, out);
        }
        // Follows every top-level node, the last included; nested nodes get no added whitespace,
        // which would change their content.
        out += u"\r\n";
      }
      break;
  }
}

}  // namespace

std::u16string Node::xml() const {
  std::u16string out;
  write_node(*this, out);
  return out;
}

std::u16string Document::xml() const { return doc_->xml(); }

}  // namespace platform::xml

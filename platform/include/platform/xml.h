#pragma once
// An XML DOM with the load rules of the Windows XML DOM the system was built
// around: no validation, no DTD or external entity loading, no network access,
// whitespace-only text nodes dropped, comments and processing instructions
// kept.  Parsing is done by libxml2; the tree is our own, so its shape and its
// text form are fully predictable.
//
// Text at the interface is UTF-16.  Nodes are shared: a node taken out of the
// tree stays valid while someone holds it.  Not thread-safe: one document is
// used by one thread at a time.
//
// The `xml` text of a node (serialisation):
//   - elements: <name a="v" b="w">children</name>, or <name a="v"/> when empty;
//     attributes in their stored order, double-quoted;
//   - text: & < > escaped as &amp; &lt; &gt;; attribute values also escape "
//     (&quot;) and tab, line feed and carriage return (&#9; &#10; &#13;) so
//     that they read back unchanged;
//   - CDATA <![CDATA[..]]>, comments <!--..-->, processing instructions
//     <?target data?>, unexpanded entity references &name;;
//   - no indentation is added (whitespace-only text was dropped on loading);
//   - the document: each top-level node followed by "\r\n"; the XML declaration
//     is kept as the processing instruction "xml", without its encoding
//     pseudo-attribute (the text is UTF-16, not the declared encoding).
// A document type declaration is accepted on loading (its internal entities
// are expanded) but not kept in the tree.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/winerror.h"
#include "platform/wintypes.h"

namespace platform::xml {

// Node types, numbered as the DOM numbers them.
enum class NodeType : int {
  Element = 1,
  Text = 3,
  CDataSection = 4,
  EntityReference = 5,
  ProcessingInstruction = 7,
  Comment = 8,
  Document = 9,
};

struct Attribute {
  std::u16string name;
  std::u16string value;
};

class Node;
class Document;
using NodePtr = std::shared_ptr<Node>;

class PLATFORM_API Node : public std::enable_shared_from_this<Node> {
 public:
  NodeType nodeType() const { return type_; }
  // Element tag or processing-instruction target; "#text", "#cdata-section",
  // "#comment", "#document"; the entity name of an entity reference.
  const std::u16string& nodeName() const { return name_; }
  // Text, CDATA, comment and processing-instruction data; empty otherwise.
  const std::u16string& nodeValue() const { return value_; }
  // E_FAIL for elements, documents and entity references, which hold no value.
  HRESULT setNodeValue(std::u16string_view value);

  // The text content: the node's own value for text-like nodes; for elements
  // and documents the text and CDATA of all descendants, in document order.
  std::u16string text() const;
  // Elements: replaces the children by one text node (none when empty).
  // Text-like nodes: sets the value.  Documents: E_FAIL.
  HRESULT setText(std::u16string_view text);
  // The node as XML text (see the rules above).
  std::u16string xml() const;

  NodePtr parentNode() const { return parent_.lock(); }
  const std::vector<NodePtr>& childNodes() const { return children_; }
  bool hasChildNodes() const { return !children_.empty(); }
  NodePtr firstChild() const;
  NodePtr lastChild() const;
  NodePtr previousSibling() const;
  NodePtr nextSibling() const;

  // Tree changes.  A node that already has a parent is moved.  E_INVALIDARG
  // for a null node; E_FAIL when the change would break the tree: a node
  // inserted into itself or its descendant, a document inserted anywhere,
  // children under a node that takes none, text or a second element at the
  // top of a document, or a reference/old node that is not a child.
  HRESULT appendChild(const NodePtr& child);
  // `ref` null appends.
  HRESULT insertBefore(const NodePtr& child, const NodePtr& ref);
  HRESULT removeChild(const NodePtr& child);
  HRESULT replaceChild(const NodePtr& child, const NodePtr& old);

  // Attributes: elements only (other nodes have no attribute list).
  bool hasAttributeList() const { return type_ == NodeType::Element; }
  const std::vector<Attribute>& attributes() const { return attributes_; }
  // The value, or nothing when the attribute is absent.
  std::optional<std::u16string> getAttribute(std::u16string_view name) const;
  // Adds or replaces; E_FAIL on a node without attributes or for a name that
  // is not an XML name.
  HRESULT setAttribute(std::u16string_view name, std::u16string_view value);
  // S_OK when removed, S_FALSE when absent, E_FAIL on a node without attributes.
  HRESULT removeAttribute(std::u16string_view name);

  // Children that are elements, optionally only those of one name.
  std::vector<NodePtr> childElements(std::u16string_view name = {}) const;

  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Nodes are made by a Document (or while loading); not for direct use.
  struct Key {
   private:
    Key() = default;
    friend class Node;
    friend class Document;
    friend struct Builder;
  };
  Node(Key, NodeType type, std::u16string name, std::u16string value)
      : type_(type), name_(std::move(name)), value_(std::move(value)) {}

 private:
  friend class Document;
  friend struct Builder;
  HRESULT check_insert(const NodePtr& child) const;
  void detach();
  std::size_t index_of(const Node* child) const;

  NodeType type_;
  std::u16string name_;
  std::u16string value_;
  std::weak_ptr<Node> parent_;
  std::vector<NodePtr> children_;
  std::vector<Attribute> attributes_;
};

// What went wrong in the last load.  errorCode is 0 after a good load.
struct ParseError {
  HRESULT errorCode = S_OK;
  std::u16string reason;   // English, one line
  std::u16string srcText;  // the line of the source where it happened
  std::u16string url;      // the file loaded, empty for text
  LONG line = 0;           // 1-based; 0 when not tied to a position
  LONG linepos = 0;        // 1-based column
};

// HRESULT of a document that is not well-formed (parse errors).
inline constexpr HRESULT XML_E_PARSE = hr_(0xC00CE500);
// HRESULT of a file in an encoding that cannot be read.
inline constexpr HRESULT XML_E_ENCODING = hr_(0xC00CE55E);

class PLATFORM_API Document {
 public:
  Document();
  // A moved-from document is empty and usable.
  Document(Document&& other);
  Document& operator=(Document&& other);

  // Loads XML text.  The declaration's encoding is ignored (the text is
  // already decoded).  S_OK, or S_FALSE with parseError() set and the document
  // left empty.
  HRESULT loadXML(std::u16string_view text);
  // Loads a file (a UTF-8 path).  A byte-order mark or the declared encoding
  // decides how the bytes are read; without either the file is UTF-8, and a
  // file that is (or claims to be) UTF-8 but is not valid UTF-8 is read in the
  // ANSI code page.  S_OK, or S_FALSE with parseError() set (a missing file
  // gives the code of ERROR_FILE_NOT_FOUND) and the document left empty.
  HRESULT load(const std::string& path);
  const ParseError& parseError() const { return error_; }

  // The document node; the tree hangs below it.
  const NodePtr& node() const { return doc_; }
  const std::vector<NodePtr>& childNodes() const { return doc_->childNodes(); }
  // The top-level element, or null.
  NodePtr documentElement() const;
  HRESULT appendChild(const NodePtr& child) { return doc_->appendChild(child); }
  HRESULT insertBefore(const NodePtr& child, const NodePtr& ref) { return doc_->insertBefore(child, ref); }
  HRESULT removeChild(const NodePtr& child) { return doc_->removeChild(child); }

  // New detached nodes; null for a name that is not an XML name, or for a
  // comment holding "--" or a processing instruction holding "?>" (which could
  // not be written back).
  NodePtr createElement(std::u16string_view name) const;
  NodePtr createTextNode(std::u16string_view text) const;
  NodePtr createCDATASection(std::u16string_view text) const;
  NodePtr createComment(std::u16string_view text) const;
  NodePtr createProcessingInstruction(std::u16string_view target, std::u16string_view data) const;

  // The document as XML text (see the rules at the top).
  std::u16string xml() const;
  // Writes the document to a file (a UTF-8 path) in the encoding its
  // declaration names (UTF-8 without one; characters the encoding lacks become
  // '?'), with the declaration as stored.  The file is replaced atomically.
  // S_OK, E_FAIL for an encoding that cannot be written, or the Win32 error of
  // the write as an HRESULT.
  HRESULT save(const std::string& path) const;

 private:
  static NodePtr new_document_node();
  HRESULT parse_utf16(std::u16string_view text, const std::string& url);
  void clear();

  NodePtr doc_;
  ParseError error_;
};

// Streaming reading: the nodes that Document would build from the same text
// (same parser, same rules, same results for text that is not well-formed),
// handed over in document order without building a tree, for texts too large
// to hold as a tree.  Names and values are UTF-8 here, valid only during the
// call.  The XML declaration and the document type are not handed over.
struct StreamAttribute {
  std::string_view name;
  std::string_view value;
};

class StreamHandler {
 public:
  virtual ~StreamHandler() = default;
  // Each returns false to hear nothing more; the text is still read to its
  // end to tell whether it is well-formed.
  virtual bool startElement(std::string_view name, const std::vector<StreamAttribute>& attributes) = 0;
  virtual bool endElement() = 0;
  // Text (adjacent pieces joined, whitespace-only text dropped), CDATA,
  // comments, processing instructions (name: the target) and entity
  // references that are not expanded (name: the entity).
  virtual bool leaf(NodeType type, std::string_view name, std::string_view value) = 0;
};

// Reads XML text (as Document::loadXML) or a file (as Document::load) into a
// handler.  S_OK, or S_FALSE with *error set (when given): errorCode as
// Document::parseError() would hold it, srcText left empty.
PLATFORM_API HRESULT stream_xml(std::u16string_view text, StreamHandler& handler, ParseError* error = nullptr);
PLATFORM_API HRESULT stream_xml_file(const std::string& path, StreamHandler& handler, ParseError* error = nullptr);

// True when `name` is an XML name (letters, digits, '_', ':', '-', '.', and
// any character beyond ASCII; not starting with a digit, '-' or '.').
PLATFORM_API bool is_xml_name(std::u16string_view name);

}  // namespace platform::xml

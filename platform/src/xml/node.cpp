// Tree navigation and changes of the XML DOM.
#include <algorithm>

#include "platform/xml.h"

namespace platform::xml {

namespace {

// These types keep their content in value_; text, setText and setNodeValue branch on this.
bool is_text_like(NodeType t) {
  return t == NodeType::Text || t == NodeType::CDataSection || t == NodeType::Comment ||
         t == NodeType::ProcessingInstruction;
}

bool takes_children(NodeType t) { return t == NodeType::Element || t == NodeType::Document; }

bool is_name_start(char16_t c) {
  // Every code unit from 0x80 up passes, surrogate halves included, so characters stored as pairs
  // work in names as well.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' || c >= 0x80;
}

bool is_name_char(char16_t c) {
  return is_name_start(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

// Appends in document order, descending into elements and entity references. Comments and
// processing instructions are left out, so `<a>x<!--y--><b>z</b></a>` gives "xz".
void collect_text(const Node& n, std::u16string& out) {
  for (const auto& c : n.childNodes()) {
    switch (c->nodeType()) {
      case NodeType::Text:
      case NodeType::CDataSection:
        out += c->nodeValue();
        break;
      case NodeType::Element:
      case NodeType::EntityReference:
        collect_text(*c, out);
        break;
      default:
        break;
    }
  }
}

}  // namespace

// "a-1" passes, while "-a" and "1a" fail on their first character.
bool is_xml_name(std::u16string_view name) {
  if (name.empty() || !is_name_start(name.front())) return false;
  return std::all_of(name.begin(), name.end(), is_name_char);
}

HRESULT Node::setNodeValue(std::u16string_view value) {
  if (!is_text_like(type_)) return E_FAIL;
  value_ = value;
  return S_OK;
}

std::u16string Node::text() const {
  if (is_text_like(type_)) return value_;
  std::u16string out;
  collect_text(*this, out);
  return out;
}

// On an element this replaces all children, elements included, with at most one text node. A
// document node is refused.
HRESULT Node::setText(std::u16string_view text) {
  if (is_text_like(type_)) return setNodeValue(text);
  if (type_ != NodeType::Element) return E_FAIL;
  // Removed children may still be held by callers, so their link to this parent has to be cleared.
  for (auto& c : children_) c->parent_.reset();
  children_.clear();
  // Empty text leaves the element with no children rather than with an empty text node.
  if (!text.empty()) {
    auto t = std::make_shared<Node>(Key(), NodeType::Text, u"#text", std::u16string(text));
    t->parent_ = weak_from_this();
    children_.push_back(std::move(t));
  }
  return S_OK;
}

NodePtr Node::firstChild() const { return children_.empty() ? nullptr : children_.front(); }
NodePtr Node::lastChild() const { return children_.empty() ? nullptr : children_.back(); }

// Returns the number of children when the node is not among them; callers rely on that value being
// out of range.
std::size_t Node::index_of(const Node* child) const {
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == child) return i;
  return children_.size();
}

NodePtr Node::previousSibling() const {
  auto p = parent_.lock();
  if (!p) return nullptr;
  std::size_t i = p->index_of(this);
  return (i > 0 && i < p->children_.size()) ? p->children_[i - 1] : nullptr;
}

NodePtr Node::nextSibling() const {
  auto p = parent_.lock();
  if (!p) return nullptr;
  std::size_t i = p->index_of(this);
  // One test covers both the last child and a node not found: with three children, indexes 2 and 3
  // both give nullptr.
  return (i + 1 < p->children_.size()) ? p->children_[i + 1] : nullptr;
}

// Decides whether an insertion is allowed without changing anything, so callers can still back out
// after a refusal.
HRESULT Node::check_insert(const NodePtr& child) const {
  if (!child) return E_INVALIDARG;
  if (!takes_children(type_) || child->type_ == NodeType::Document) return E_FAIL;
  // Walks from this node up to the root. Inserting the node itself or one of its ancestors would
  // make the tree a cycle.
  for (const Node* a = this; a; a = a->parent_.lock().get())
    if (a == child.get()) return E_FAIL;
  if (type_ == NodeType::Document) {
    if (child->type_ == NodeType::Text || child->type_ == NodeType::CDataSection ||
        child->type_ == NodeType::EntityReference)
      return E_FAIL;
    if (child->type_ == NodeType::Element) {
      // A document holds one element at most. The child itself is exempt, so the present document
      // element can be moved among its siblings.
      for (const auto& c : children_)
        if (c->type_ == NodeType::Element && c != child) return E_FAIL;
    }
  }
  return S_OK;
}

// Removes the node from its parent's list and clears the back link; both must change together.
// Does nothing to a node without a parent.
void Node::detach() {
  if (auto p = parent_.lock()) {
    std::size_t i = p->index_of(this);
    if (i < p->children_.size()) p->children_.erase(p->children_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  parent_.reset();
}

// A null reference node means the end of the list, so a node that is already a child moves to the
// last place.
HRESULT Node::appendChild(const NodePtr& child) { return insertBefore(child, nullptr); }

HRESULT Node::insertBefore(const NodePtr& child, const NodePtr& ref) {
  HRESULT hr = check_insert(child);
  if (FAILED(hr)) return hr;
  if (ref && (ref->parent_.lock().get() != this || ref == child)) return ref == child ? S_OK : E_FAIL;
  child->detach();
  // Looked up after the detach, because removing an earlier sibling shifts the positions. Moving a
  // before c in [a, b, c] first leaves [b, c], so the index is 1 and the result is [b, a, c].
  std::size_t at = ref ? index_of(ref.get()) : children_.size();
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(at), child);
  child->parent_ = weak_from_this();
  return S_OK;
}

HRESULT Node::removeChild(const NodePtr& child) {
  if (!child) return E_INVALIDARG;
  if (child->parent_.lock().get() != this) return E_FAIL;
  child->detach();
  return S_OK;
}

HRESULT Node::replaceChild(const NodePtr& child, const NodePtr& old) {
  if (!child || !old) return E_INVALIDARG;
  if (old->parent_.lock().get() != this) return E_FAIL;
  if (child == old) return S_OK;
  // The old node leaves first, so an element may replace the document element.
  std::size_t at = index_of(old.get());
  old->detach();
  HRESULT hr = check_insert(child);
  if (FAILED(hr)) {
    // check_insert changed nothing, so the saved index still fits and the old node returns to its
    // former place.
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(at), old);
    old->parent_ = weak_from_this();
    return hr;
  }
  child->detach();
  at = std::min(at, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(at), child);
  child->parent_ = weak_from_this();
  return S_OK;
}

// nullopt means the attribute is absent, which differs from one present with an empty value.
std::optional<std::u16string> Node::getAttribute(std::u16string_view name) const {
  for (const auto& a : attributes_)
    if (a.name == name) return a.value;
  return std::nullopt;
}

HRESULT Node::setAttribute(std::u16string_view name, std::u16string_view value) {
  if (!hasAttributeList() || !is_xml_name(name)) return E_FAIL;
  for (auto& a : attributes_) {
    if (a.name == name) {
      // An existing attribute is changed in place and keeps its position; a new one goes to the
      // end. This also keeps names unique.
      a.value = value;
      return S_OK;
    }
  }
  attributes_.push_back({std::u16string(name), std::u16string(value)});
  return S_OK;
}

HRESULT Node::removeAttribute(std::u16string_view name) {
  if (!hasAttributeList()) return E_FAIL;
  auto it = std::find_if(attributes_.begin(), attributes_.end(), [&](const Attribute& a) { return a.name == name; });
  // A missing attribute is not an error: S_FALSE says there was nothing to remove.
  if (it == attributes_.end()) return S_FALSE;
  attributes_.erase(it);
  return S_OK;
}

// Looks at direct children only. An empty name selects all elements; otherwise the full stored
// name must match, prefix included.
std::vector<NodePtr> Node::childElements(std::u16string_view name) const {
  std::vector<NodePtr> out;
  for (const auto& c : children_)
    if (c->type_ == NodeType::Element && (name.empty() || c->name_ == name)) out.push_back(c);
  return out;
}

}  // namespace platform::xml

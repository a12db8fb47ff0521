// XML documents: loading text and files (with their encodings), creating
// nodes, saving.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/xml.h"
#include "xml_internal.h"

namespace platform::xml {

namespace {

bool is_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Finds the pseudo-attribute `name` in declaration data: [begin, end) of the
// whole `name="value"` item and the value's position.
struct Pseudo {
  // A begin of npos means the item was not found, which callers test before they use the other
  // positions.
  std::size_t begin = std::u16string_view::npos, end = 0, vbegin = 0, vend = 0;
};

// Walks the data item by item instead of searching for the name, so the word "encoding" inside
// another item's quoted value is never taken for the attribute. Data that breaks the name="value"
// pattern ends the walk, and items after that point count as absent.
Pseudo find_pseudo(std::u16string_view d, std::u16string_view name) {
  std::size_t i = 0;
  while (i < d.size()) {
    while (i < d.size() && is_space(d[i])) ++i;
    std::size_t nb = i;
    while (i < d.size() && !is_space(d[i]) && d[i] != u'=') ++i;
    std::u16string_view n = d.substr(nb, i - nb);
    while (i < d.size() && is_space(d[i])) ++i;
    if (i >= d.size() || d[i] != u'=') break;
    ++i;
    while (i < d.size() && is_space(d[i])) ++i;
    if (i >= d.size() || (d[i] != u'"' && d[i] != u'\'')) break;
    // Either quote character may open the value, and only the same one closes it.
    char16_t q = d[i++];
    std::size_t vb = i;
    while (i < d.size() && d[i] != q) ++i;
    if (i >= d.size()) break;
    std::size_t ve = i++;
    // For `version="1.0" encoding="UTF-8"` and the name encoding this returns begin 14, end 30
    // (just past the closing quote), vbegin 24 and vend 29.
    if (n == name) return {nb, i, vb, ve};
  }
  return {};
}

// UTF-16 text in an iconv encoding; characters it lacks become '?'.
bool encode(std::u16string_view text, const std::string& encoding, std::string& out) {
  if (is_utf8_name(encoding)) {
    out = utf16_to_utf8(text);
    return true;
  }
  iconv_t cd = iconv_open(encoding.c_str(), "UTF-16LE");
  // iconv_open fails for an encoding name it does not know. This is the one failure reported to
  // the caller, since single characters that cannot be converted are replaced below.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  std::u16string one;
  char buf[16];
  for (std::size_t i = 0; i < text.size(); ++i) {
    // One character at a time (a surrogate pair together), so that a
    // character the encoding lacks can be replaced on its own.
    std::size_t n = (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size()) ? 2 : 1;
    std::u16string_view ch = text.substr(i, n);
    i += n - 1;
    std::string le;
    for (char16_t c : ch) {
      // The bytes are laid out low half first to match the "UTF-16LE" given to iconv_open,
      // whatever the byte order of the machine: U+20AC becomes AC 20.
      le.push_back(static_cast<char>(c & 0xFF));
      le.push_back(static_cast<char>(c >> 8));
    }
    char* in = le.data();
    size_t inleft = le.size();
    char* o = buf;
    size_t oleft = sizeof buf;
    if (iconv(cd, &in, &inleft, &o, &oleft) == static_cast<size_t>(-1)) {
      // Puts the converter back in its initial state after the failed character, so the next one
      // starts afresh.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      out.push_back('?');
    } else {
      out.append(buf, sizeof buf - oleft);
    }
  }
  char* o = buf;
  size_t oleft = sizeof buf;
  // A call without input makes a stateful encoding write the bytes that return it to its initial
  // shift state. For other encodings it adds nothing.
  iconv(cd, nullptr, nullptr, &o, &oleft);
  out.append(buf, sizeof buf - oleft);
  iconv_close(cd);
  return true;
}

}  // namespace

std::string ascii_upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool is_utf8_name(const std::string& enc) {
  std::string u = ascii_upper(enc);
  return u == "UTF-8" || u == "UTF8";
}

// Tests byte patterns before reading any declaration, because UTF-16 text cannot be searched as
// 8-bit characters. `declared` is filled only when no UTF-16 pattern matches. A head shorter than
// a pattern simply does not match it.
FileEncoding file_encoding(std::string_view head, std::string& declared) {
  auto starts = [&](std::string_view p) { return head.compare(0, p.size(), p) == 0; };
  if (starts("\xFF\xFE")) return FileEncoding::Utf16LEMark;
  // The length is given explicitly because the pattern holds zero bytes. As a plain literal it
  // would end after "<" and match ordinary 8-bit XML too.
  if (starts(std::string_view("<\0?\0", 4))) return FileEncoding::Utf16LE;
  if (starts("\xFE\xFF")) return FileEncoding::Utf16BEMark;
  if (starts(std::string_view("\0<\0?", 4))) return FileEncoding::Utf16BE;
  declared = declared_file_encoding(head);
  std::string up = ascii_upper(declared);
  // A file that claims UTF-16 without a byte-order mark is 8-bit text.
  if (declared.empty() || is_utf8_name(declared) || up == "UTF-16" || up == "UTF16") return FileEncoding::Utf8OrAnsi;
  return FileEncoding::Declared;
}

// Removes any byte-order mark and converts the rest to UTF-16. `why` is set only when the result
// is false.
bool decode_file(const std::string& bytes, std::u16string& out, std::string& why) {
  std::string enc;
  const FileEncoding kind = file_encoding(bytes, enc);
  std::string_view body = bytes;
  switch (kind) {
    case FileEncoding::Utf16LEMark:
    case FileEncoding::Utf16LE:
    case FileEncoding::Utf16BEMark:
    case FileEncoding::Utf16BE: {
      const bool mark = kind == FileEncoding::Utf16LEMark || kind == FileEncoding::Utf16BEMark;
      const bool le = kind == FileEncoding::Utf16LEMark || kind == FileEncoding::Utf16LE;
      // The comma expression runs only if decoding fails: it stores the reason and makes the whole
      // result false.
      return decode_to_utf16(body.substr(mark ? 2 : 0), le ? "UTF-16LE" : "UTF-16BE", out) ||
             (why = "The file is not valid UTF-16", false);
    }
    case FileEncoding::Utf8OrAnsi:
      if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
      // The choice is made for the whole body: a single invalid UTF-8 sequence makes all of it be
      // read as ANSI, even if the declaration says UTF-8. This branch therefore has no failure
      // result.
      out = is_valid_utf8(body) ? utf8_to_utf16(body) : ansi_to_utf16(body);
      return true;
    case FileEncoding::Declared:
      // declared_file_encoding looks past a UTF-8 mark, so a file with one can still arrive here
      // and the mark must not reach the decoder.
      if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
      if (decode_to_utf16(body, enc, out)) return true;
      why = "The file cannot be read in its declared encoding \"" + enc + "\"";
      return false;
  }
  return false;
}

// The result is empty both when the item is missing and when its value is empty, so callers treat
// the two alike.
std::u16string declaration_encoding(std::u16string_view data) {
  Pseudo p = find_pseudo(data, u"encoding");
  if (p.begin == std::u16string_view::npos) return {};
  return std::u16string(data.substr(p.vbegin, p.vend - p.vbegin));
}

// Cuts out the item and closes the gap: `version="1.0" encoding="UTF-8" standalone="yes"` becomes
// `version="1.0" standalone="yes"`. If encoding was the last item, the space left before it is
// trimmed at the end.
std::u16string declaration_without_encoding(std::u16string_view data) {
  Pseudo p = find_pseudo(data, u"encoding");
  if (p.begin == std::u16string_view::npos) return std::u16string(data);
  std::u16string out(data.substr(0, p.begin));
  std::u16string_view rest = data.substr(p.end);
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  // find_pseudo accepts items with no space between them, so the neighbours may need one added to
  // stay apart.
  if (!rest.empty() && !out.empty() && !is_space(out.back())) out += u' ';
  out += rest;
  while (!out.empty() && is_space(out.back())) out.pop_back();
  return out;
}

// Works on raw bytes before the encoding is known, which is possible because the declaration's own
// syntax is ASCII. The result is empty if there is no declaration, if its "?>" starts beyond
// offset 1024, or if the encoding name contains a non-ASCII character.
std::string declared_file_encoding(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (bytes.substr(0, 5) != "<?xml") return {};
  std::size_t end = bytes.find("?>");
  if (end == std::string_view::npos || end > 1024) return {};
  std::u16string data;
  // The cast keeps a high byte as its own value: 0xE9 becomes 0x00E9, where a signed char would be
  // widened to 0xFFE9.
  for (char c : bytes.substr(5, end - 5)) data.push_back(static_cast<unsigned char>(c));
  std::u16string enc = declaration_encoding(data);
  std::string out;
  for (char16_t c : enc) {
    if (c > 0x7F) return {};
    out.push_back(static_cast<char>(c));
  }
  return out;
}

NodePtr Document::new_document_node() {
  return std::make_shared<Node>(Node::Key(), NodeType::Document, u"#document", u"");
}

Document::Document() : doc_(new_document_node()) {}

// The source receives a fresh document node, so doc_ is not null after a move and the moved-from
// object can still be cleared, loaded or saved.
Document::Document(Document&& other)
    : doc_(std::exchange(other.doc_, new_document_node())), error_(std::exchange(other.error_, {})) {}

Document& Document::operator=(Document&& other) {
  if (this != &other) {
    doc_ = std::exchange(other.doc_, new_document_node());
    error_ = std::exchange(other.error_, {});
  }
  return *this;
}

void Document::clear() {
  // Callers may still hold these nodes. The document node lives on, so without the reset they
  // would keep finding a parent that no longer lists them.
  for (auto& c : doc_->children_) c->parent_.reset();
  doc_->children_.clear();
  error_ = ParseError{};
}

// The url is empty because the text has no file behind it.
HRESULT Document::loadXML(std::u16string_view text) { return parse_utf16(text, {}); }

bool open_xml_file(const std::string& path, std::ifstream& in, std::size_t& size, ParseError& error) {
  struct stat st {};
  // Directories are singled out before opening, since opening one as a stream can succeed on some
  // systems. They are reported as access denied.
  bool is_dir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!is_dir) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    DWORD code = (errno == EACCES || is_dir) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    error.errorCode = HRESULT_FROM_WIN32(code);
    error.reason = utf8_to_utf16((code == ERROR_ACCESS_DENIED ? "Access denied: " : "The file cannot be found: ") + path);
    error.url = utf8_to_utf16(path);
    return false;
  }
  // Stays 0 if stat failed, as st starts zeroed. The reader uses the size only to reserve memory,
  // so a wrong value does not cut the text short.
  size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  return true;
}

bool read_xml_file_text(std::ifstream& in, std::size_t size, const std::string& path, std::u16string& text,
                        ParseError& error) {
  // Read in large blocks: a character at a time is slow for a file of hundreds of MiB.
  std::string bytes;
  bytes.reserve(size);
  std::vector<char> block(kFileBlock);
  // The last, partly filled block makes read fail but leaves gcount above zero, so it is still
  // appended. The next attempt yields zero bytes and ends the loop.
  while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0)
    bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
  std::string why;
  if (decode_file(bytes, text, why)) return true;
  error.errorCode = XML_E_ENCODING;
  error.reason = utf8_to_utf16(why);
  error.url = utf8_to_utf16(path);
  return false;
}

HRESULT Document::load(const std::string& path) {
  // Comes first because it also resets error_, and so that a failed load leaves an empty document
  // rather than the previous one.
  clear();
  std::ifstream in;
  std::size_t size = 0;
  std::u16string text;
  // S_FALSE passes the SUCCEEDED test, so callers must compare with S_OK to notice a failure. The
  // details are in error_.
  if (!open_xml_file(path, in, size, error_) || !read_xml_file_text(in, size, path, text, error_)) return S_FALSE;
  return parse_utf16(text, path);
}

NodePtr Document::documentElement() const {
  for (const auto& c : doc_->children_)
    if (c->type_ == NodeType::Element) return c;
  return nullptr;
}

// Like the other create methods, returns a node without a parent; it joins a tree only through an
// insertion. An invalid name gives nullptr.
NodePtr Document::createElement(std::u16string_view name) const {
  if (!is_xml_name(name)) return nullptr;
  return std::make_shared<Node>(Node::Key(), NodeType::Element, std::u16string(name), u"");
}

NodePtr Document::createTextNode(std::u16string_view text) const {
  return std::make_shared<Node>(Node::Key(), NodeType::Text, u"#text", std::u16string(text));
}

NodePtr Document::createCDATASection(std::u16string_view text) const {
  // "]]>" would close the section early when the node is written out.
  if (text.find(u"]]>") != std::u16string_view::npos) return nullptr;
  return std::make_shared<Node>(Node::Key(), NodeType::CDataSection, u"#cdata-section", std::u16string(text));
}

NodePtr Document::createComment(std::u16string_view text) const {
  // XML forbids "--" within a comment, and a final "-" would run into the closing "-->".
  if (text.find(u"--") != std::u16string_view::npos || (!text.empty() && text.back() == u'-')) return nullptr;
  return std::make_shared<Node>(Node::Key(), NodeType::Comment, u"#comment", std::u16string(text));
}

NodePtr Document::createProcessingInstruction(std::u16string_view target, std::u16string_view data) const {
  // "?>" in the data would end the instruction early. The target "xml" is accepted, and save
  // treats such a node as the XML declaration.
  if (!is_xml_name(target) || data.find(u"?>") != std::u16string_view::npos) return nullptr;
  return std::make_shared<Node>(Node::Key(), NodeType::ProcessingInstruction, std::u16string(target),
                                std::u16string(data));
}

HRESULT Document::save(const std::string& path) const {
  // The text with the declaration as stored (encoding included).
  std::u16string text;
  // Used when no declaration names an encoding.
  std::string encoding = "UTF-8";
  for (const auto& c : doc_->children_) {
    if (c->type_ == NodeType::ProcessingInstruction && c->name_ == u"xml") {
      std::u16string enc = declaration_encoding(c->value_);
      if (!enc.empty()) encoding = utf16_to_utf8(enc);
      text += u"<?xml " + c->value_ + u"?>";
    } else {
      text += c->xml();
    }
    text += u"\r\n";
  }
  std::string bytes;
  std::string up = ascii_upper(encoding);
  if (up == "UTF-16" || up == "UTF16") {
    // The mark comes first and the low byte of each unit precedes the high one, so "A" is stored
    // as 41 00 and file_encoding recognises the file by its first two bytes.
    bytes = "\xFF\xFE";
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
  } else if (!encode(text, encoding, bytes)) {
    // Returns before replace_file is called, so an unknown encoding leaves the existing file as it
    // was.
    return E_FAIL;
  }

  const int err = replace_file(path, bytes);
  return err ? hresult_from_errno(err) : S_OK;
}

}  // namespace platform::xml

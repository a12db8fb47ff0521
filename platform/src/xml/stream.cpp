// Streaming reading: libxml2's SAX events turned into the node sequence that
// Document's loader builds, without a tree.  Entities follow the loader's
// rules: internal entities are expanded in place (up to kMaxEntityDepth deep
// and kMaxEntityExpansions in all), any other reference stays a reference.
#include <libxml/entities.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>
#include <libxml/valid.h>

#include "platform/text.h"
#include "platform/xml.h"
#include "xml_internal.h"

namespace platform::xml {

namespace {

// libxml2 refuses a text node longer than this while building its tree.
constexpr std::size_t kMaxTextNode = 10000000;

std::string_view sv(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view(); }

bool whitespace_only(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

class Streamer {
 public:
  Streamer(StreamHandler& handler, ErrorSink& sink) : handler_(handler), sink_(sink) {}

  static Streamer& of(void* ctx) { return *static_cast<Streamer*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

  static void install(xmlSAXHandler& sax) {
    xmlSAXVersion(&sax, 2);  // libxml2's own handling of the DTD and its entities
    sax.startElementNs = &Streamer::on_start;
    sax.endElementNs = &Streamer::on_end;
    sax.characters = &Streamer::on_characters;
    sax.ignorableWhitespace = &Streamer::on_characters;
    sax.cdataBlock = &Streamer::on_cdata;
    sax.comment = &Streamer::on_comment;
    sax.processingInstruction = &Streamer::on_pi;
    sax.reference = &Streamer::on_reference;
  }

  // After the parse: flushes what is pending.
  void finish() {
    flush();
  }
  bool saw_root() const { return sawRoot_; }

 private:
  // Entity nesting level of an event: 0 for the document's own text.
  static int level_of(xmlParserCtxtPtr c) { return c->depth; }

  // Opens the expansions up to `level`, counting each as the loader counts
  // it; true when the event is to be handed over.
  bool enter(int level) {
    while (open_ < level) {
      ++open_;
      if (!suppressedFrom_ && !(open_ - 1 < kMaxEntityDepth && ++expansions_ <= kMaxEntityExpansions))
        suppressedFrom_ = open_;
    }
    return !suppressedFrom_ && listening_;
  }

  // Text and CDATA are gathered; any other node ends them.
  void flush_text() {
    if (!inText_) return;
    inText_ = false;
    if (!whitespace_only(text_)) deliver(handler_.leaf(NodeType::Text, "#text", text_));
    text_.clear();
  }
  void flush_cdata() {
    if (!inCData_) return;
    inCData_ = false;
    deliver(handler_.leaf(NodeType::CDataSection, "#cdata-section", cdata_));
    cdata_.clear();
  }
  void flush() {
    flush_text();
    flush_cdata();
  }
  void deliver(bool more) {
    if (!more) listening_ = false;
  }
  void text(std::string_view s) {
    flush_cdata();
    text_.append(s);
    inText_ = true;
  }
  void leaf(NodeType type, std::string_view name, std::string_view value) {
    flush();
    if (listening_) deliver(handler_.leaf(type, name, value));
  }

  // A value as the loader reads it: character and entity references that the
  // parser left in it are resolved by libxml2's own attribute routines.
  std::string_view attribute_value(xmlParserCtxtPtr c, const xmlChar* begin, const xmlChar* end, std::string& store) {
    std::string_view raw(reinterpret_cast<const char*>(begin), std::size_t(end - begin));
    lastSingleText_ = !raw.empty();
    if (raw.find('&') == std::string_view::npos) return raw;
    xmlNodePtr list = xmlStringLenGetNodeList(c->myDoc, begin, int(end - begin));
    xmlChar* v = xmlNodeListGetString(c->myDoc, list, 1);
    store = v ? reinterpret_cast<const char*>(v) : "";
    // libxml2 checks an xml:id only when the value is one piece of text.
    lastSingleText_ = list && list->type == XML_TEXT_NODE && !list->next;
    xmlFree(v);
    xmlFreeNodeList(list);
    return store;
  }

  static void on_start(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*, int nbNamespaces,
                       const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    Streamer& s = of(ctx);
    const int level = level_of(c);
    if (level == 0) {
      s.rawText_ = 0;
      s.sawRoot_ = true;
    }
    // Attributes that only the document type supplies are left out, as the loader does.
    nbAttributes -= nbDefaulted;
    s.collect_ids(c, level, localname, prefix, attributes, nbAttributes);
    s.flush_cdata();
    if (!s.enter(level)) return;
    s.flush();
    if (!s.listening_) return;
    const std::size_t count = std::size_t(nbNamespaces + nbAttributes);
    s.attributes_.resize(count);
    if (s.store_.size() < 2 * count + 1) s.store_.resize(2 * count + 1);
    std::size_t k = 0;
    for (int i = 0; i < nbNamespaces; ++i, ++k) {
      std::string& name = s.store_[2 * k];
      name = "xmlns";
      if (namespaces[2 * i]) name.append(":").append(sv(namespaces[2 * i]));
      s.attributes_[k] = {name, sv(namespaces[2 * i + 1])};
    }
    for (int i = 0; i < nbAttributes; ++i, ++k) {
      const xmlChar** a = attributes + 5 * i;
      std::string_view name = sv(a[0]);
      if (a[1]) {
        std::string& q = s.store_[2 * k];
        q.assign(sv(a[1])).append(":").append(name);
        name = q;
      }
      std::string_view value = s.attribute_value(c, a[3], a[4], s.store_[2 * k + 1]);
      s.attributes_[k] = {name, value};
    }
    std::string_view name = sv(localname);
    if (prefix) {
      std::string& q = s.store_[2 * count];
      q.assign(sv(prefix)).append(":").append(name);
      name = q;
    }
    s.deliver(s.handler_.startElement(name, s.attributes_));
  }

  static void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    Streamer& s = of(ctx);
    const int level = level_of(c);
    if (level == 0) s.rawText_ = 0;
    s.flush_cdata();
    if (!s.enter(level)) return;
    s.flush();
    if (s.listening_) s.deliver(s.handler_.endElement());
  }

  static void on_characters(void* ctx, const xmlChar* ch, int len) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    Streamer& s = of(ctx);
    const int level = level_of(c);
    if (level == 0) {
      // The loader's tree builder refuses one text node this long.
      if (s.rawText_ > 0 && s.rawText_ + std::size_t(len) > kMaxTextNode) {
        s.fail(c, "xmlSAX2Characters: huge text node", true);
        return;
      }
      s.rawText_ += std::size_t(len);
    }
    if (!s.enter(level)) return;
    s.text(std::string_view(reinterpret_cast<const char*>(ch), std::size_t(len)));
  }

  static void on_cdata(void* ctx, const xmlChar* value, int len) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    Streamer& s = of(ctx);
    const int level = level_of(c);
    if (level == 0) s.rawText_ = 0;
    // Consecutive CDATA of one tree is one node; an entity's content is a tree of its own.
    if (s.inCData_ && s.cdataLevel_ != level) s.flush_cdata();
    if (!s.enter(level)) return;
    s.flush_text();
    s.cdata_.append(reinterpret_cast<const char*>(value), std::size_t(len));
    s.inCData_ = true;
    s.cdataLevel_ = level;
  }

  static void on_comment(void* ctx, const xmlChar* value) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    if (c->inSubset) return;  // part of the document type
    Streamer& s = of(ctx);
    const int level = level_of(c);
    if (level == 0) s.rawText_ = 0;
    s.flush_cdata();
    if (s.enter(level)) s.leaf(NodeType::Comment, "#comment", sv(value));
  }

  static void on_pi(void* ctx, const xmlChar* target, const xmlChar* data) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    if (c->inSubset) return;
    Streamer& s = of(ctx);
    const int level = level_of(c);
    if (level == 0) s.rawText_ = 0;
    s.flush_cdata();
    if (s.enter(level)) s.leaf(NodeType::ProcessingInstruction, sv(target), sv(data));
  }

  // Comes after the content of an internal entity (delivered as events of the
  // next level), or alone for a reference that is not expanded.
  static void on_reference(void* ctx, const xmlChar* name) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    Streamer& s = of(ctx);
    const int level = level_of(c);
    if (level == 0) s.rawText_ = 0;
    s.flush_cdata();
    s.end_entity_ids(c, sv(name), level);
    const bool deliverable = s.enter(level);
    const bool contentCame = s.open_ > level;
    const bool contentSuppressed = s.suppressedFrom_ > level;
    s.open_ = level;
    if (s.suppressedFrom_ > level) s.suppressedFrom_ = 0;
    if (!deliverable) return;
    xmlEntityPtr ent = xmlGetDocEntity(c->myDoc, name);
    if (ent && ent->etype == XML_INTERNAL_GENERAL_ENTITY) {
      if (contentCame) {
        if (contentSuppressed) s.leaf(NodeType::EntityReference, sv(name), {});
        return;
      }
      s.expand(ent, sv(name), level);
      return;
    }
    s.leaf(NodeType::EntityReference, sv(name), {});
  }

  // An internal entity whose content came as no events: empty, or held as
  // libxml2 nodes (text and references) built when it was used in an attribute.
  void expand(xmlEntityPtr ent, std::string_view name, int level) {
    if (!(level < kMaxEntityDepth && ++expansions_ <= kMaxEntityExpansions)) {
      leaf(NodeType::EntityReference, name, {});
      return;
    }
    if (!ent->children) {
      if (ent->content) text(sv(ent->content));
      return;
    }
    for (xmlNodePtr x = ent->children; x && listening_; x = x->next) {
      if (x->type == XML_TEXT_NODE) {
        text(sv(x->content));
      } else if (x->type == XML_ENTITY_REF_NODE) {
        xmlEntityPtr inner = xmlGetDocEntity(ent->doc, x->name);
        if (inner && inner->etype == XML_INTERNAL_GENERAL_ENTITY)
          expand(inner, sv(x->name), level + 1);
        else
          leaf(NodeType::EntityReference, sv(x->name), {});
      }
    }
  }

  // IDs as libxml2's tree builder registers them: xml:id, or attributes that
  // the document type declares ID, holding one piece of text; a malformed
  // xml:id or an ID met twice fails the load.  The builder parses an entity's
  // content once, at its first reference, so IDs met in an entity's content
  // wait for the reference that ends it and count only for its first one.
  void collect_ids(xmlParserCtxtPtr c, int level, const xmlChar* localname, const xmlChar* prefix,
                   const xmlChar** attributes, int nbAttributes) {
    xmlDocPtr doc = c->myDoc;
    const bool dtd = doc && (doc->intSubset || doc->extSubset);
    for (int i = 0; i < nbAttributes; ++i) {
      const xmlChar** a = attributes + 5 * i;
      const bool xmlId = a[1] && sv(a[1]) == "xml" && sv(a[0]) == "id";
      if (!xmlId && !dtd) continue;
      bool id = xmlId;
      if (!id) {
        std::string elem(sv(localname)), attr(sv(a[0]));
        if (prefix) elem = std::string(sv(prefix)) + ":" + elem;
        if (a[1]) attr = std::string(sv(a[1])) + ":" + attr;
        const auto* e = reinterpret_cast<const xmlChar*>(elem.c_str());
        const auto* n = reinterpret_cast<const xmlChar*>(attr.c_str());
        xmlAttributePtr decl = doc->intSubset ? xmlGetDtdAttrDesc(doc->intSubset, e, n) : nullptr;
        if (!decl && doc->extSubset) decl = xmlGetDtdAttrDesc(doc->extSubset, e, n);
        id = decl && decl->atype == XML_ATTRIBUTE_ID;
      }
      if (!id) continue;
      std::string store;
      const std::string value(attribute_value(c, a[3], a[4], store));
      if (!lastSingleText_) continue;
      if (level == 0) {
        register_id(c, value, xmlId);
      } else {
        if (pendingIds_.size() <= std::size_t(level)) pendingIds_.resize(std::size_t(level) + 1);
        pendingIds_[std::size_t(level)].push_back({value, xmlId});
      }
    }
  }

  void register_id(xmlParserCtxtPtr c, const std::string& value, bool xmlId) {
    if (xmlId && xmlValidateNCName(reinterpret_cast<const xmlChar*>(value.c_str()), 1) != 0)
      fail(c, "xml:id : attribute value is not an NCName", false);
    if (!ids_.insert(value).second) fail(c, "ID already defined", false);
  }

  // The reference that ends the content of `entity` (events of the levels
  // above `level`).
  void end_entity_ids(xmlParserCtxtPtr c, std::string_view entity, int level) {
    const bool first = parsedEntities_.insert(std::string(entity)).second;
    for (std::size_t l = std::size_t(level) + 1; l < pendingIds_.size(); ++l) {
      if (first)
        for (const auto& [value, xmlId] : pendingIds_[l]) register_id(c, value, xmlId);
      pendingIds_[l].clear();
    }
  }

  void fail(xmlParserCtxtPtr c, const char* message, bool stop) {
    if (!sink_.have) sink_ = {true, message, c->input ? c->input->line : 0, c->input ? c->input->col : 0};
    listening_ = false;
    if (stop) xmlStopParser(c);
  }

  StreamHandler& handler_;
  ErrorSink& sink_;
  bool listening_ = true;
  bool sawRoot_ = false;
  std::string text_;
  bool inText_ = false;
  std::string cdata_;
  bool inCData_ = false;
  int cdataLevel_ = 0;
  // Length of the text node libxml2's tree builder would be growing.
  std::size_t rawText_ = 0;
  // Entity expansions: the deepest level open, the level from which events
  // are not handed over (0: none), the expansions counted.
  int open_ = 0;
  int suppressedFrom_ = 0;
  std::size_t expansions_ = 0;
  bool lastSingleText_ = false;
  std::unordered_set<std::string> ids_;
  // IDs met at each entity level, and the entities whose content was read.
  std::vector<std::vector<std::pair<std::string, bool>>> pendingIds_;
  std::unordered_set<std::string> parsedEntities_;
  std::vector<StreamAttribute> attributes_;
  std::vector<std::string> store_;
};

// Runs `feed` (which feeds the whole text to the parser) with the handler.
template <class Feed>
HRESULT run(StreamHandler& handler, const std::string& url, ParseError* error, Feed&& feed) {
  xmlSAXHandler sax{};
  Streamer::install(sax);
  ErrorSink sink;
  bool ok = false;
  {
    PushParser parser(&sax);
    Streamer streamer(handler, parser.sink);
    if (parser.ctxt) {
      parser.ctxt->_private = &streamer;
      feed(parser);
      streamer.finish();
      ok = parser.ok();
      if (ok && !streamer.saw_root()) {
        ok = false;
        parser.sink = {true, "Document has no root element", 0, 0};
      }
    } else {
      parser.sink = {true, "Out of memory", 0, 0};
    }
    sink = parser.sink;
  }
  if (ok) return S_OK;
  if (error) {
    *error = ParseError{};
    error->errorCode = XML_E_PARSE;
    error->reason = utf8_to_utf16(sink.message.empty() ? std::string("XML parse error") : sink.message);
    error->line = sink.line;
    error->linepos = sink.column;
    error->url = utf8_to_utf16(url);
  }
  return S_FALSE;
}

// Feeds UTF-16 text as UTF-8 in pieces, a surrogate pair never split.
void feed_utf16(PushParser& parser, std::u16string_view text) {
  constexpr std::size_t kPiece = kParseChunk / 2;
  while (!text.empty()) {
    std::size_t n = std::min(kPiece, text.size());
    if (n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    const std::string utf8 = utf16_to_utf8(text.substr(0, n));
    text.remove_prefix(n);
    if (!parser.feed(utf8.data(), utf8.size(), false)) return;
  }
  parser.feed(nullptr, 0, true);
}

std::u16string_view without_mark(std::u16string_view text) {
  if (!text.empty() && text.front() == u'\uFEFF') text.remove_prefix(1);
  return text;
}

// Whether text is valid UTF-8: ASCII is skipped eight bytes at a time, and
// each run of other bytes (always bounded by ASCII in valid text) is checked.
bool valid_utf8(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end) {
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
    const char* run = p;
    while (p < end && static_cast<unsigned char>(*p) >= 0x80) ++p;
    if (p > run && !is_valid_utf8(std::string_view(run, std::size_t(p - run)))) return false;
  }
  return true;
}

// Whether the rest of a file is valid UTF-8, read in blocks.  A block is
// checked up to its last ASCII byte (a boundary in any valid text); the bytes
// after it wait for the next block.
bool rest_is_utf8(std::ifstream& in, std::string carry) {
  std::vector<char> block(kFileBlock);
  for (;;) {
    in.read(block.data(), std::streamsize(block.size()));
    const std::size_t got = std::size_t(in.gcount());
    carry.append(block.data(), got);
    if (got == 0) return valid_utf8(carry);
    std::size_t cut = carry.size();
    while (cut > 0 && static_cast<unsigned char>(carry[cut - 1]) >= 0x80) --cut;
    if (!valid_utf8(std::string_view(carry).substr(0, cut))) return false;
    carry.erase(0, cut);
  }
}

}  // namespace

HRESULT stream_xml(std::u16string_view text, StreamHandler& handler, ParseError* error) {
  return run(handler, {}, error, [&](PushParser& p) { feed_utf16(p, without_mark(text)); });
}

HRESULT stream_xml_file(const std::string& path, StreamHandler& handler, ParseError* error) {
  ParseError local;
  ParseError& err = error ? *error : local;
  err = ParseError{};
  std::ifstream in;
  std::size_t size = 0;
  if (!open_xml_file(path, in, size, err)) return S_FALSE;

  // UTF-8 files (nearly all) go to the parser as they are read; others are
  // decoded as a whole first.  Both give the parser the bytes the loader does.
  std::string head(kFileBlock, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(std::size_t(in.gcount()));
  std::string declared;
  std::size_t skip = 0;
  bool direct = file_encoding(head, declared) == FileEncoding::Utf8OrAnsi;
  if (direct) {
    // The UTF-8 mark, and a second mark that the loader drops with the text's own.
    for (int i = 0; i < 2 && std::string_view(head).substr(skip, 3) == "\xEF\xBB\xBF"; ++i) skip += 3;
    direct = rest_is_utf8(in, head.substr(skip));
  }
  in.clear();
  in.seekg(0);
  if (!direct) {
    std::u16string text;
    if (!read_xml_file_text(in, size, path, text, err)) return S_FALSE;
    return run(handler, path, error, [&](PushParser& p) { feed_utf16(p, without_mark(text)); });
  }
  return run(handler, path, error, [&](PushParser& p) {
    std::vector<char> block(kFileBlock);
    std::size_t toSkip = skip;
    for (;;) {
      in.read(block.data(), std::streamsize(block.size()));
      std::size_t got = std::size_t(in.gcount());
      if (got == 0) break;
      std::size_t from = std::min(toSkip, got);
      toSkip -= from;
      if (!p.feed(block.data() + from, got - from, false)) return;
    }
    p.feed(nullptr, 0, true);
  });
}

}  // namespace platform::xml

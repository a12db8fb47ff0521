#pragma once
// Helpers shared by the XML loader, the streaming reader and the writer.
#include <libxml/parser.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/xml.h"

namespace platform::xml {

// The XML declaration's data ("version="1.0" encoding="UTF-8"") split into
// the encoding pseudo-attribute's value and the data without it.
std::u16string declaration_encoding(std::u16string_view data);
std::u16string declaration_without_encoding(std::u16string_view data);

// The encoding named by the declaration at the start of a file's bytes (after
// a UTF-8 byte-order mark), or empty when there is none.
std::string declared_file_encoding(std::string_view bytes);

// Files: opened as Document::load opens them (a missing file or a folder
// gives its Win32 error in `error`), read in blocks of kFileBlock bytes and
// decoded by their byte-order mark, their declaration, or UTF-8 falling back
// to the ANSI code page.
constexpr std::size_t kFileBlock = 1 << 16;
bool open_xml_file(const std::string& path, std::ifstream& in, std::size_t& size, ParseError& error);
bool read_xml_file_text(std::ifstream& in, std::size_t size, const std::string& path, std::u16string& text,
                        ParseError& error);
bool decode_file(const std::string& bytes, std::u16string& out, std::string& why);
// How the bytes of a file are read, told by its first bytes: a UTF-16 mark or
// pattern, UTF-8 (or the ANSI code page when not valid UTF-8, after a UTF-8
// mark), or the encoding its declaration names (in `declared`).
enum class FileEncoding { Utf16LEMark, Utf16LE, Utf16BEMark, Utf16BE, Utf8OrAnsi, Declared };
FileEncoding file_encoding(std::string_view head, std::string& declared);
bool is_utf8_name(const std::string& enc);
std::string ascii_upper(std::string s);

// Deeper nesting of entity expansion than this is treated as no expansion.
constexpr int kMaxEntityDepth = 32;
// More entity expansions than this in one document are not expanded either:
// nested references could otherwise multiply a small file into billions of nodes.
constexpr std::size_t kMaxEntityExpansions = 100000;
// Text is fed to the parser in pieces: libxml2 refuses a single input buffer
// over 10 MB, which a large wall configuration exceeds.
constexpr std::size_t kParseChunk = 1 << 20;

// The first error libxml2 reports while parsing.
struct ErrorSink {
  bool have = false;
  std::string message;
  int line = 0;
  int column = 0;
};

// One run of libxml2's push parser over UTF-8 text with the load rules of
// this layer: no validation, no DTD or external entity loading, no network,
// the declared encoding ignored.  `sax` null builds libxml2's own tree (in
// ctxt->myDoc); otherwise its callbacks get the parser context as their
// first argument and `user` in ctxt->_private.
class PushParser {
 public:
  explicit PushParser(xmlSAXHandler* sax = nullptr, void* user = nullptr);
  ~PushParser();
  PushParser(const PushParser&) = delete;
  PushParser& operator=(const PushParser&) = delete;

  // Feeds a piece of the text; `last` ends it.  False once the text is known
  // not to be well-formed (the rest need not be fed).
  bool feed(const char* data, std::size_t size, bool last);
  // Feeds a whole text in pieces.
  void feed_all(std::string_view utf8);
  // After the last piece: true when the text was well-formed; otherwise
  // sink holds the first error.
  bool ok();

  xmlParserCtxtPtr ctxt = nullptr;
  ErrorSink sink;
};

}  // namespace platform::xml

// libxml2's push parser with the load rules of this layer, shared by the DOM
// loader and the streaming reader.
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "xml_internal.h"

namespace platform::xml {

namespace {

// The sink of the parse running on this thread.
thread_local ErrorSink* t_sink = nullptr;

// Keeps just the first report of error level or above, so warnings and follow-on errors cannot
// overwrite the original cause.
void on_error(void*, xmlErrorPtr e) {
  if (!t_sink || t_sink->have || !e || e->level < XML_ERR_ERROR) return;
  t_sink->have = true;
  t_sink->message = e->message ? e->message : "XML parse error";
  while (!t_sink->message.empty() && (t_sink->message.back() == '\n' || t_sink->message.back() == ' '))
    t_sink->message.pop_back();
  t_sink->line = e->line;
  t_sink->column = e->int2;
}

}  // namespace

PushParser::PushParser(xmlSAXHandler* sax, void* user) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  ctxt = xmlCreatePushParserCtxt(sax, nullptr, nullptr, 0, nullptr);
  if (!ctxt) return;
  ctxt->_private = user;
  // Set on the context's own copy of the handler table, so it also applies when `sax` is null.
  ctxt->sax->serror = on_error;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
  xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
}

PushParser::~PushParser() {
  if (!ctxt) return;
  // Freeing the context does not free its tree; code that keeps the document must null myDoc
  // first.
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  xmlFreeParserCtxt(ctxt);
}

bool PushParser::feed(const char* data, std::size_t size, bool last) {
  ErrorSink* outer = std::exchange(t_sink, &sink);
  bool going = true;
  // An empty final piece still makes one pass, which tells libxml2 the input has ended. A final
  // 2500000 bytes go as 1048576, 1048576 and 402848, with only the third marked as the end.
  for (std::size_t pos = 0; going && (pos < size || (last && pos == 0));) {
    const std::size_t n = std::min(kParseChunk, size - pos);
    const bool end = last && pos + n == size;
    // A non-zero code alone does not stop feeding: namespace errors leave wellFormed set, and ok()
    // rejects them later.
    if (xmlParseChunk(ctxt, data + pos, static_cast<int>(n), end ? 1 : 0) != 0 && !ctxt->wellFormed) going = false;
    pos += n;
    if (end) break;
  }
  t_sink = outer;
  return going;
}

void PushParser::feed_all(std::string_view utf8) { feed(utf8.data(), utf8.size(), true); }

bool PushParser::ok() {
  const bool good = ctxt && ctxt->wellFormed && ctxt->nsWellFormed && !sink.have;
  if (!good && !sink.have && ctxt) {
    ErrorSink* outer = std::exchange(t_sink, &sink);
    // Fallback for a failure that never reached the callback; it needs t_sink set, since on_error
    // writes there.
    if (xmlErrorPtr e = xmlCtxtGetLastError(ctxt)) on_error(nullptr, e);
    t_sink = outer;
  }
  return good;
}

}  // namespace platform::xml

/*
 * Checks the XML document class through its whole cycle: parsing from text and from files, walking
 * and changing the tree, and writing it out again. Most tests load a small document and compare
 * either the serialized xml or single nodes, so the parser and the writer check each other. A
 * failed parse shows as S_FALSE, with details in parseError and an empty document. Text input is
 * already UTF-16, so encodings matter only to load and save, whose tests work with exact bytes in
 * a temporary directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/text.h"
#include "platform/xml.h"
#include "vwtest.h"

using namespace platform::xml;

namespace {

std::string write_file(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::string path = dir + "/" + name;
  // Binary mode keeps the bytes exactly as given. The stream is a temporary, so the file is
  // flushed and closed before the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reduces a node list to its names, so that order and count can be compared in one step.
std::vector<std::u16string> names(const std::vector<NodePtr>& nodes) {
  std::vector<std::u16string> out;
  for (const auto& n : nodes) out.push_back(n->nodeName());
  return out;
}

}  // namespace

// The load rules, one case per rule: the text, whether it loads, and the
// resulting document element's xml.
TEST(XmlLoad, Rules) {
  struct Case {
    const char16_t* text;
    bool ok;
    // Null in the rows that must fail, where the check looks at the error and never at this field.
    const char16_t* root_xml;
  } cases[] = {
      // whitespace-only text dropped, other text kept as it is
      {u"<a>\n  <b/>\n\t<c> x </c>\n</a>", true, u"<a><b/><c> x </c></a>"},
      // comments and processing instructions kept
      {u"<a><!-- note --><?pi data?></a>", true, u"<a><!-- note --><?pi data?></a>"},
      // CDATA kept; predefined and character references decoded
      {u"<a>&lt;&amp;&#65;<![CDATA[<raw>]]></a>", true, u"<a>&lt;&amp;A<![CDATA[<raw>]]></a>"},
      // internal entities of the document's own DTD are expanded
      {u"<!DOCTYPE a [<!ENTITY e \"hello\">]><a>&e; world</a>", true, u"<a>hello world</a>"},
      // no validation: content the DTD forbids loads
      {u"<!DOCTYPE a [<!ELEMENT a EMPTY>]><a><b/></a>", true, u"<a><b/></a>"},
      // not well-formed
      {u"<a><b></a>", false, nullptr},
      {u"<a>", false, nullptr},
      {u"", false, nullptr},
      {u"<a/><b/>", false, nullptr},
      {u"<a x='1' x='2'/>", false, nullptr},
      {u"<p:a/>", false, nullptr},  // undeclared namespace prefix
      {u"<a>&undefined;</a>", false, nullptr},
      // namespaces: qualified names and declarations as attributes
      {u"<p:a xmlns:p=\"urn:x\" p:k=\"v\"/>", true, u"<p:a xmlns:p=\"urn:x\" p:k=\"v\"/>"},
  };
  for (const auto& c : cases) {
    Document doc;
    HRESULT hr = doc.loadXML(c.text);
    SCOPED_TRACE(platform::utf16_to_utf8(c.text));
    if (c.ok) {
      ASSERT_EQ(hr, S_OK) << platform::utf16_to_utf8(doc.parseError().reason);
      EXPECT_EQ(doc.parseError().errorCode, S_OK);
      ASSERT_TRUE(doc.documentElement());
      EXPECT_EQ(doc.documentElement()->xml(), c.root_xml);
    } else {
      // S_FALSE is a success code to the SUCCEEDED macro, so callers must compare with S_OK to
      // notice a failed load.
      EXPECT_EQ(hr, S_FALSE);
      EXPECT_EQ(doc.parseError().errorCode, XML_E_PARSE);
      EXPECT_FALSE(doc.parseError().reason.empty());
      // A parse that breaks off midway must leave no partial tree behind.
      EXPECT_TRUE(doc.childNodes().empty());
    }
  }
}

TEST(XmlLoad, MovedDocumentsStayUsable) {
  Document a;
  ASSERT_EQ(a.loadXML(u"<a/>"), S_OK);
  Document b(std::move(a));
  EXPECT_EQ(b.documentElement()->nodeName(), u"a");
  // The moved-from document is empty but usable: it can load again, as the next line does.
  EXPECT_FALSE(a.documentElement());
  EXPECT_EQ(a.loadXML(u"<c/>"), S_OK);
  // Here the target already holds a tree, which the assignment must replace.
  b = std::move(a);
  EXPECT_EQ(b.documentElement()->nodeName(), u"c");
}

TEST(XmlLoad, ParseErrorGivesLineAndSource) {
  Document doc;
  ASSERT_EQ(doc.loadXML(u"<a>\n<b>\n</a>"), S_FALSE);
  // Lines count from 1. The parser meets the wrong end tag on the third line, and srcText holds
  // just that line.
  EXPECT_EQ(doc.parseError().line, 3);
  EXPECT_EQ(doc.parseError().srcText, u"</a>");
  EXPECT_GT(doc.parseError().linepos, 0);
}

TEST(XmlLoad, FailedLoadEmptiesAnEarlierDocument) {
  Document doc;
  ASSERT_EQ(doc.loadXML(u"<a/>"), S_OK);
  ASSERT_EQ(doc.loadXML(u"<a"), S_FALSE);
  EXPECT_FALSE(doc.documentElement());
  ASSERT_EQ(doc.loadXML(u"<b/>"), S_OK);
  // A later good load clears the error left by the failed one.
  EXPECT_EQ(doc.parseError().errorCode, S_OK);
}

TEST(XmlLoad, ExternalEntitiesAreNeitherLoadedNorExpanded) {
  std::string dir = vwtest::make_temp_dir("xml-");
  std::string secret = write_file(dir, "secret.txt", "SECRET");
  // Two routes lead to the same real file: the general entity ext, used in the body, and the
  // parameter entity p, used inside the DTD. If either were read, the word SECRET could turn up in
  // the result.
  std::u16string dtd = platform::utf8_to_utf16("<!DOCTYPE a [<!ENTITY ext SYSTEM \"file://" + secret +
                                               "\"> <!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]>");
  for (const std::u16string& body : {std::u16string(u"<a>&ext;</a>"), std::u16string(u"<a x=\"1\">&ext;</a>")}) {
    Document doc;
    ASSERT_EQ(doc.loadXML(dtd + body), S_OK) << platform::utf16_to_utf8(doc.parseError().reason);
    EXPECT_EQ(doc.documentElement()->text().find(u"SECRET"), std::u16string::npos);
    EXPECT_EQ(doc.xml().find(u"SECRET"), std::u16string::npos);
    ASSERT_EQ(doc.documentElement()->childNodes().size(), 1u);
    // The reference stays in the tree as a node of its own, so the load succeeds and nothing is
    // silently dropped.
    EXPECT_EQ(doc.documentElement()->firstChild()->nodeType(), NodeType::EntityReference);
  }
  // A document whose DOCTYPE names an external DTD loads without it.
  Document doc;
  // The DTD file really exists, so the load succeeds because it is not needed, not because a
  // missing file was tolerated.
  std::string dtdfile = write_file(dir, "d.dtd", "<!ENTITY e \"FROMDTD\">");
  EXPECT_EQ(doc.loadXML(platform::utf8_to_utf16("<!DOCTYPE a SYSTEM \"" + dtdfile + "\"><a>x</a>")), S_OK);
  EXPECT_EQ(doc.documentElement()->text(), u"x");
}

TEST(XmlLoad, TextIgnoresDeclaredEncoding) {
  Document doc;
  // The string is UTF-16 whatever its declaration says. Obeying the declared Windows-1251 would
  // garble the text.
  ASSERT_EQ(doc.loadXML(u"<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?><a>Привет</a>"), S_OK);
  EXPECT_EQ(doc.documentElement()->text(), u"Привет");
  ASSERT_EQ(doc.loadXML(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>é</a>"), S_OK);
  EXPECT_EQ(doc.documentElement()->text(), u"é");
  // The declaration stays as the first node; xml() leaves its encoding out.
  EXPECT_EQ(doc.childNodes().front()->nodeType(), NodeType::ProcessingInstruction);
  EXPECT_EQ(doc.childNodes().front()->nodeName(), u"xml");
  // The result is a string and not bytes, so naming an encoding in it would mislead. The
  // declaration and the root element each end with CR LF.
  EXPECT_EQ(doc.xml(), u"<?xml version=\"1.0\"?>\r\n<a>é</a>\r\n");
}

// File encodings: the bytes, and the text of the root they must give.
TEST(XmlLoad, FileEncodings) {
  std::string dir = vwtest::make_temp_dir("xml-");
  const std::string cp1251_privet = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in Windows-1251
  const std::string utf8_privet = "Привет";
  // All rows must decode to the same word. Bytes that are not valid UTF-8 are read as
  // Windows-1251, both without a declaration and under a false UTF-8 one. The UTF-16 row passes
  // its length, 28 bytes, because a plain C string would end at its first NUL.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"declared CP1251", "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?><a>" + cp1251_privet + "</a>"},
      {"declared KOI8-R", "<?xml version='1.0' encoding='KOI8-R'?><a>\xF0\xD2\xC9\xD7\xC5\xD4</a>"},
      {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + utf8_privet + "</a>"},
      {"no declaration", "<a>" + utf8_privet + "</a>"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF<a>" + utf8_privet + "</a>"},
      {"claims UTF-8, is CP1251", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + cp1251_privet + "</a>"},
      {"undeclared CP1251", "<a>" + cp1251_privet + "</a>"},
      {"UTF-16LE with BOM", std::string("\xFF\xFE<\0a\0>\0\x1F\x04@\x04\x38\x04\x32\x04\x35\x04\x42\x04<\0/\0a\0>\0", 28)},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = write_file(dir, "f" + std::to_string(i++) + ".xml", c.bytes);
    Document doc;
    ASSERT_EQ(doc.load(path), S_OK) << platform::utf16_to_utf8(doc.parseError().reason);
    EXPECT_EQ(doc.documentElement()->text(), u"Привет");
  }
}

TEST(XmlLoad, FileErrors) {
  std::string dir = vwtest::make_temp_dir("xml-");
  // One document serves all the cases, so each load must replace the error of the one before.
  Document doc;
  EXPECT_EQ(doc.load(dir + "/missing.xml"), S_FALSE);
  EXPECT_EQ(doc.parseError().errorCode, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // A path that exists but is a directory is reported as access denied, unlike a missing file.
  EXPECT_EQ(doc.load(dir), S_FALSE);
  EXPECT_EQ(doc.parseError().errorCode, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(doc.load(write_file(dir, "u.xml", "<?xml version=\"1.0\" encoding=\"NO-SUCH-ENC\"?><a/>")), S_FALSE);
  // An unknown encoding has a code of its own, so it can be told from bad markup.
  EXPECT_EQ(doc.parseError().errorCode, XML_E_ENCODING);
  std::string bad = write_file(dir, "bad.xml", "<a>\n</b>");
  EXPECT_EQ(doc.load(bad), S_FALSE);
  EXPECT_EQ(doc.parseError().errorCode, XML_E_PARSE);
  EXPECT_EQ(doc.parseError().line, 2);
  EXPECT_EQ(doc.parseError().url, platform::utf8_to_utf16(bad));
}

TEST(XmlNode, NavigationAndAttributes) {
  Document doc;
  ASSERT_EQ(doc.loadXML(u"<m rows=\"2\"><!--c--><g port=\"COM1\"/><g/>t</m>"), S_OK);
  NodePtr m = doc.documentElement();
  // Attributes are not children: rows is absent from the list, while the comment and the text take
  // part under their # names.
  EXPECT_EQ(names(m->childNodes()), (std::vector<std::u16string>{u"#comment", u"g", u"g", u"#text"}));
  EXPECT_EQ(names(m->childElements(u"g")).size(), 2u);
  NodePtr g = m->childNodes()[1];
  // Comparing handles works as node identity: a node reached by another way compares equal.
  EXPECT_EQ(g->parentNode(), m);
  EXPECT_EQ(g->previousSibling()->nodeType(), NodeType::Comment);
  EXPECT_EQ(g->nextSibling(), m->childNodes()[2]);
  EXPECT_EQ(m->lastChild()->nextSibling(), nullptr);
  EXPECT_EQ(g->getAttribute(u"port"), u"COM1");
  EXPECT_FALSE(g->getAttribute(u"Port"));  // names are case-sensitive
  EXPECT_FALSE(m->firstChild()->hasAttributeList());
  // Only some node types have attributes; a comment refuses one with E_FAIL.
  EXPECT_EQ(m->firstChild()->setAttribute(u"x", u"1"), E_FAIL);

  EXPECT_EQ(g->setAttribute(u"port", u"COM2"), S_OK);
  // The value holds the characters that need escaping. The newline must go out as &#10;, because
  // an XML parser turns a raw line break in an attribute into a space.
  EXPECT_EQ(g->setAttribute(u"id", u"a\"<&\n"), S_OK);
  EXPECT_EQ(g->setAttribute(u"1bad", u""), E_FAIL);
  // S_FALSE means there was nothing to remove, as opposed to E_FAIL for a bad request such as the
  // invalid name above.
  EXPECT_EQ(g->removeAttribute(u"missing"), S_FALSE);
  EXPECT_EQ(m->removeAttribute(u"rows"), S_OK);
  EXPECT_EQ(m->xml(), u"<m><!--c--><g port=\"COM2\" id=\"a&quot;&lt;&amp;&#10;\"/><g/>t</m>");
  // What is written reads back the same.
  Document again;
  ASSERT_EQ(again.loadXML(m->xml()), S_OK);
  EXPECT_EQ(again.documentElement()->childNodes()[1]->getAttribute(u"id"), u"a\"<&\n");
}

TEST(XmlNode, BuildingATree) {
  Document doc;
  NodePtr root = doc.createElement(u"eventMap");
  ASSERT_TRUE(root);
  // The factories return null for content that could not be written as well-formed XML: a space in
  // a name, "--" inside a comment, "?>" inside a processing instruction.
  EXPECT_FALSE(doc.createElement(u"a b"));
  EXPECT_FALSE(doc.createComment(u"a--b"));
  EXPECT_FALSE(doc.createProcessingInstruction(u"x", u"a?>b"));
  EXPECT_EQ(doc.appendChild(doc.createProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\"")), S_OK);
  EXPECT_EQ(doc.appendChild(root), S_OK);
  NodePtr a = doc.createElement(u"a"), b = doc.createElement(u"b"), c = doc.createElement(u"c");
  EXPECT_EQ(root->appendChild(a), S_OK);
  EXPECT_EQ(root->appendChild(c), S_OK);
  // The new node comes first and the reference node second, so b lands between a and c.
  EXPECT_EQ(root->insertBefore(b, c), S_OK);
  EXPECT_EQ(b->appendChild(doc.createTextNode(u"x<y")), S_OK);
  EXPECT_EQ(root->insertBefore(doc.createComment(u" first "), a), S_OK);
  EXPECT_EQ(doc.xml(), u"<?xml version=\"1.0\"?>\r\n<eventMap><!-- first --><a/><b>x&lt;y</b><c/></eventMap>\r\n");

  // Tree rules.
  EXPECT_EQ(root->appendChild(nullptr), E_INVALIDARG);
  // Putting an ancestor, or the node itself, below a node would make a cycle, so both are refused
  // and the tree stays as it was.
  EXPECT_EQ(a->appendChild(root), E_FAIL);                     // an ancestor
  EXPECT_EQ(a->appendChild(a), E_FAIL);                        // itself
  EXPECT_EQ(b->firstChild()->appendChild(doc.createElement(u"z")), E_FAIL);  // text takes no children
  // A document takes one element at its top level and no text, since the result would not be
  // well-formed.
  EXPECT_EQ(doc.appendChild(doc.createElement(u"second")), E_FAIL);
  EXPECT_EQ(doc.appendChild(doc.createTextNode(u"t")), E_FAIL);
  EXPECT_EQ(root->insertBefore(doc.createElement(u"q"), b->firstChild()), E_FAIL);  // not a child
  EXPECT_EQ(root->removeChild(b->firstChild()), E_FAIL);

  // Moving and removing.
  EXPECT_EQ(c->appendChild(a), S_OK);  // a moves under c
  // Appending a node that already has a parent moves it, so the root is left with the comment, b
  // and c.
  EXPECT_EQ(root->childNodes().size(), 3u);
  EXPECT_EQ(a->parentNode(), c);
  EXPECT_EQ(root->removeChild(c), S_OK);
  EXPECT_EQ(c->parentNode(), nullptr);
  EXPECT_EQ(c->xml(), u"<c><a/></c>");  // a removed node stays usable
  // The new node is the first argument and the old one the second: c returns in the place of b,
  // still carrying a, and b loses its parent.
  EXPECT_EQ(root->replaceChild(c, b), S_OK);
  EXPECT_EQ(b->parentNode(), nullptr);
  EXPECT_EQ(root->xml(), u"<eventMap><!-- first --><c><a/></c></eventMap>");

  // Text.
  EXPECT_EQ(root->text(), u"");
  // setText replaces all children with one text node, so the element a under c disappears.
  EXPECT_EQ(c->setText(u"v"), S_OK);
  EXPECT_EQ(c->xml(), u"<c>v</c>");
  EXPECT_EQ(doc.node()->text(), u"v");
  // An element has no value of its own; its text lives in child nodes.
  EXPECT_EQ(root->setNodeValue(u"x"), E_FAIL);
}

TEST(XmlSave, WritesInTheDeclaredEncodingAndReadsBack) {
  std::string dir = vwtest::make_temp_dir("xml-");
  struct Case {
    const char16_t* decl;
    // Exact file bytes, line ends included. Windows-1251 has no é, so it is written as "?";
    // without a declaration the output is UTF-8.
    std::string expect_bytes;
  } cases[] = {
      {u"<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>",
       "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n<a n=\"\xCF\xF0\xE8\xE2\xE5\xF2\">?</a>\r\n"},
      {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a n=\"Привет\">é</a>\r\n"},
      {u"", "<a n=\"Привет\">é</a>\r\n"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i);
    Document doc;
    ASSERT_EQ(doc.loadXML(std::u16string(c.decl) + u"<a n=\"Привет\">é</a>"), S_OK);
    std::string path = dir + "/s" + std::to_string(i++) + ".xml";
    ASSERT_EQ(doc.save(path), S_OK);
    EXPECT_EQ(read_file(path), c.expect_bytes);
    Document back;
    ASSERT_EQ(back.load(path), S_OK);
    // Only the attribute is compared, since the element's text does not survive the Windows-1251
    // case.
    EXPECT_EQ(back.documentElement()->getAttribute(u"n"), u"Привет");
  }
  Document doc;
  ASSERT_EQ(doc.loadXML(u"<a/>"), S_OK);
  // save does not create missing directories but reports a failure.
  EXPECT_NE(doc.save(dir + "/no/such/dir/x.xml"), S_OK);
}

TEST(XmlLoad, HostileInputFailsCleanly) {
  // Deep nesting, entity expansion bombs and binary junk give errors, never a crash.
  std::u16string deep;
  // 100000 open tags with no end tag: the parser must give up on the depth or on the missing ends
  // without exhausting the stack.
  for (int i = 0; i < 100000; ++i) deep += u"<a>";
  // Each entity repeats the one before ten times: a is 10 characters, b 100, and h 10^8. Ten uses
  // of h would expand to 10^9 characters from a few hundred, so the load must be refused before
  // that.
  std::u16string bomb =
      u"<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      u"<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      u"<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
      u"<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
      u"<a>&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;</a>";
  // Built from a list of code units, since a plain literal would end at the leading NUL.
  std::u16string junk = {0, 1, 0xFFFF, u'<', 0xD800, u'>'};
  for (const auto& text : {deep, bomb, junk}) {
    Document doc;
    EXPECT_EQ(doc.loadXML(text), S_FALSE);
  }
}

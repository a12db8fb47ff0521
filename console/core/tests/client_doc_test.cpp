// The document: settings, open and save against the service's own reader and
// writer, failures that keep what is there, undo across matrix edits and the
// status texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core_test_util.h"
#include "platform/archive.h"
#include "platform/special_folders.h"
#include "platform/text.h"
#include "vwtest.h"
#include "wallconsole/doc_commands.h"

using namespace cctest;

namespace {

// A file that can't be opened gives an empty string, so a comparison with expected text fails
// instead of stopping the run. Binary mode keeps the bytes as they are on disk.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The temporary stream closes at the end of the statement, so the whole file is on disk before the
// caller opens it. An existing file is truncated, which lets a test write the same path again and
// again.
void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Two walls are compared through the map text each one writes, so one comparison covers everything
// the service's writer puts into a file.
std::u16string MapText(const _PanelsInfo3& m) {
  CComBSTR text;
  m.WriteMapXml(&text);
  return std::u16string(text.view());
}

// A wall written by the service's model: two ports, a Cyrillic name.
_PanelsInfo3 ServiceWall() {
  _PanelsInfo3 m;
  m.Resize(2, 3);
  m.name = CComBSTR(u"\u0421\u0442\u0435\u043d\u0430");
  m.description = CComBSTR(u"lobby");
  for (DWORD r = 0; r < 2; ++r)
    for (DWORD c = 0; c < 3; ++c) {
      _OnePanelInfo3* p = m.GetPanel(r, c);
      // Columns 0 and 1 are on COM1 as group 0, column 2 on COM2 as group 1. Ids run row by row
      // from 1 to 6 and so are unique on each port: panel (1, 2) gets 1 * 3 + 2 + 1 = 6.
      p->port = CString(c < 2 ? u"COM1" : u"COM2");
      p->group = c < 2 ? 0 : 1;
      p->index = BYTE(r * 3 + c + 1);
      p->mode = 16 + c % 2;
    }
  // This is the one panel stored as selected; the round trip test counts on exactly one.
  m.GetPanel(1, 2)->flags = 3;
  return m;
}

TEST(ClientDoc, SettingsDefaultsNamesAndBroadcastOff) {
  vwtest::TempMachineRoot root;
  {
    // The settings are read in the constructor. This document meets a registry without stored
    // values and so shows the defaults; the second one has to be built after the writes below to
    // see them.
    CClientDoc doc(Registry());
    EXPECT_EQ(doc.m_settings.powerOnInterval, 6500u);
    EXPECT_EQ(doc.m_settings.powerOnBlockFrequency, 500u);
    EXPECT_EQ(doc.m_settings.customColorTemperature, 2900u);
    // The handheld's configurations default to the operator's documents
    // folder, which exists.
    std::string documents;
    ASSERT_EQ(platform::special_folder_path(CSIDL_PERSONAL, documents), S_OK);
    EXPECT_EQ(doc.m_settings.pocketConfigsDirectory, CString(platform::utf8_to_utf16(documents)));
    EXPECT_TRUE(std::filesystem::is_directory(documents));
    EXPECT_FALSE(doc.m_broadcast);
  }
  Registry().SetCUParameter(u"Settings", u"Custom color temperature", DWORD(6500));
  Registry().SetCUParameter(u"Settings", u"Broadcast", DWORD(1));
  Registry().SetCUParameter(u"Settings", u"Pocket configs directory", CString(u"/srv/pocket"));
  CClientDoc doc(Registry());
  EXPECT_EQ(doc.m_settings.customColorTemperature, 6500u);
  EXPECT_EQ(doc.m_settings.pocketConfigsDirectory, CString(u"/srv/pocket"));
  EXPECT_FALSE(doc.m_broadcast);  // stored as 1, still off after start
  doc.m_settings.autoFillId = 0;
  doc.m_settings.Save(Registry());
  // The fallback of 7 is a value that was never saved, so reading 0 proves that the zero itself
  // was stored and not just left out.
  EXPECT_EQ(Registry().GetCUParameter(u"Settings", u"AutoFill Id", DWORD(7)), 0u);
  EXPECT_EQ(Registry().GetCUParameter(u"Settings", u"PowerOn block", DWORD(7)), 1u);
}

TEST(ClientDoc, NewDocumentsAreNumbered) {
  CClientDoc doc(Registry());
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(std::u16string(doc.m_panels.name.view()), u"Unnamed1");
  // A second call on the same document object takes the next number and again leaves a 1x1 wall
  // with the send flag set.
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(std::u16string(doc.m_panels.name.view()), u"Unnamed2");
  EXPECT_EQ(doc.m_panels.GetRows(), 1u);
  EXPECT_EQ(doc.m_sendFlag, 1);
  EXPECT_EQ(doc.SizeText(), CString(u"Size: 1x1"));
}

TEST(ClientDoc, OpenAndSaveRoundTripAgainstTheServiceModel) {
  const std::string dir = vwtest::make_temp_dir("clientdoc");
  const _PanelsInfo3 wall = ServiceWall();
  ASSERT_EQ(wall.SaveXmlFile(dir + "/in.xml"), S_OK);
  CClientDoc doc(Registry());
  // The document starts with a 1x1 wall, so the three columns checked below can only come from the
  // file.
  doc.OnNewDocument();
  ASSERT_TRUE(doc.OnOpenDocument(dir + "/in.xml"));
  EXPECT_EQ(doc.m_panels.GetCols(), 3u);
  EXPECT_EQ(doc.m_panels.GetSelectionCount(), 1u);  // (1, 2) was stored selected
  // Group 1 with id 6 is panel (1, 2) of the service's wall. Finding it by address shows that
  // opening also fills the lookup index, not just the cells.
  EXPECT_NE(doc.m_panels.FindPanel(1, 6), nullptr);
  EXPECT_FALSE(doc.IsModified());
  // The flag is set by hand because the open has just left it clear; only then does the check
  // after the save prove that saving resets it.
  doc.SetModifiedFlag();
  ASSERT_TRUE(doc.OnSaveDocument(dir + "/out.xml"));
  EXPECT_FALSE(doc.IsModified());
  const std::string bytes = ReadAll(dir + "/out.xml");
  // With a start position of 0, rfind can match only at the very beginning, so this tests what the
  // file starts with. The declaration has to name UTF-8 because the wall's name is not ASCII.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
  _PanelsInfo3 back;
  ASSERT_EQ(back.LoadXmlFile(dir + "/out.xml"), S_OK);
  // The saved file goes back through the service's own reader, and its map text must equal that of
  // the wall the test began with, Cyrillic name included.
  EXPECT_EQ(MapText(back), MapText(wall));
}

TEST(ClientDoc, EightBitFileStillOpens) {
  const std::string dir = vwtest::make_temp_dir("clientdoc");
  // The name is stored with one byte per letter, and only the declared encoding tells how to read
  // it: 0xD1 has to arrive as U+0421. A reader that assumed UTF-8 would fail on these bytes.
  WriteAll(dir + "/old.xml",
           "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
           "<map rows=\"1\" cols=\"1\" name=\"\xD1\xF2\xE5\xED\xE0\" description=\"d\">"
           "<group port=\"COM3\"><panel id=\"4\" row=\"0\" col=\"0\"/></group></map>");
  CClientDoc doc(Registry());
  ASSERT_TRUE(doc.OnOpenDocument(dir + "/old.xml"));
  EXPECT_EQ(std::u16string(doc.m_panels.name.view()), u"\u0421\u0442\u0435\u043d\u0430");
  EXPECT_EQ(doc.m_panels.GetPanel(0, 0)->port, CString(u"COM3"));
}

TEST(ClientDoc, FailedOpenKeepsTheCurrentDocument) {
  const std::string dir = vwtest::make_temp_dir("clientdoc");
  // Each text fails at a different point: the first in the XML parser, the second because the map
  // has no cols attribute, the third only when its panel is read.
  const struct {
    const char* name;
    std::string text;
  } bad[] = {
      {"not well formed", "<map rows=\"1\" cols=\"1\"><group"},
      {"missing required attribute", "<map rows=\"1\"><group port=\"COM1\"/></map>"},
      {"panel without id", "<map rows=\"1\" cols=\"1\"><group port=\"COM1\"><panel row=\"0\" col=\"0\"/></group></map>"},
  };
  RecordingUi ui;
  CClientDoc doc(Registry(), &ui);
  doc.OnNewDocument();
  // Two rows set the current wall apart from the 1x1 walls the bad files declare and from a new
  // document, so the row count shows whether the old wall was kept.
  doc.m_panels.Resize(2, 2);
  for (const auto& b : bad) {
    WriteAll(dir + "/bad.xml", b.text);
    // Errors are cleared for each file, so the count of one below means one message per failed
    // open.
    ui.errors.clear();
    EXPECT_FALSE(doc.OnOpenDocument(dir + "/bad.xml")) << b.name;
    ASSERT_EQ(ui.errors.size(), 1u) << b.name;
    // The message names the file and why it was not taken.
    EXPECT_EQ(ui.errors[0], CString(u"Cannot open configuration.\n") + CString(platform::utf8_to_utf16(dir)) +
                                CString(u"/bad.xml: the file is not a wall configuration"));
    EXPECT_EQ(doc.m_panels.GetRows(), 2u) << b.name;
  }
  ui.errors.clear();
  // A file that is not there fails before any parsing, and the message then carries the system's
  // error text in place of the wall configuration one.
  EXPECT_FALSE(doc.OnOpenDocument(dir + "/missing.xml"));
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], CString(u"Cannot open configuration.\n") + CString(platform::utf8_to_utf16(dir)) +
                              CString(u"/missing.xml: The system cannot find the file specified."));
  EXPECT_EQ(doc.m_panels.GetRows(), 2u);
}

TEST(ClientDoc, DuplicateAddressAsksAndCancelKeepsTheDocument) {
  const std::string dir = vwtest::make_temp_dir("clientdoc");
  _PanelsInfo3 wall = ServiceWall();
  wall.GetPanel(1, 1)->index = 1;  // same port and id as (0, 0)
  ASSERT_EQ(wall.SaveXmlFile(dir + "/dup.xml"), S_OK);
  RecordingUi ui;
  CClientDoc doc(Registry(), &ui);
  doc.OnNewDocument();
  EXPECT_FALSE(doc.OnOpenDocument(dir + "/dup.xml"));
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0],
            CString(u"There are two or more panels with the same ID on one port.\n\nPort: COM1.\nID: 1."));
  EXPECT_EQ(doc.m_panels.GetRows(), 1u);
  // This answer accepts the wall with its repeated address. The user interface is asked to
  // disconnect exactly once, and the file's two rows replace the old one.
  ui.duplicateAnswer = kAnswerDisconnectOpen;
  EXPECT_TRUE(doc.OnOpenDocument(dir + "/dup.xml"));
  EXPECT_EQ(ui.disconnects, 1);
  EXPECT_EQ(doc.m_panels.GetRows(), 2u);
}

TEST(ClientDoc, ConnectedOpenAsksForMissingPortsAndUploads) {
  const std::string dir = vwtest::make_temp_dir("clientdoc");
  _PanelsInfo3 wall = ServiceWall();
  // COM7 is the one port the fake service lacks. The question below lists it alone, without the
  // wall's COM1 and COM2.
  wall.GetPanel(0, 0)->port = CString(u"COM7");
  ASSERT_EQ(wall.SaveXmlFile(dir + "/w.xml"), S_OK);
  RecordingUi ui;
  FakeService service;
  CClientDoc doc(Registry(), &ui);
  doc.OnNewDocument();
  doc.SetControl(cctest::Unowned(service));
  doc.SetTitle(CString(u"w.xml"));
  // Answering no does not cancel the open: it still succeeds and the three columns appear locally,
  // but nothing is sent to the service.
  ui.answer = kAnswerNo;  // the wall goes into the local model only
  ASSERT_TRUE(doc.OnOpenDocument(dir + "/w.xml"));
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0], CString(u"Unavailable ports:\nCOM7\nDo you want to load configuration anyway?"));
  EXPECT_TRUE(service.loaded.IsEmpty());
  EXPECT_EQ(doc.m_panels.GetCols(), 3u);

  // Starting afresh brings the wall back to one column, so the column count after the upload shows
  // whether the file reached the local model directly.
  doc.OnNewDocument();
  ui.answer = kAnswerYes;
  ASSERT_TRUE(doc.OnOpenDocument(dir + "/w.xml"));
  EXPECT_FALSE(service.loaded.IsEmpty());
  EXPECT_EQ(service.title, CString(u"w.xml"));
  EXPECT_EQ(doc.m_panels.GetCols(), 1u);  // follows the service's load event

  // The answer is still yes, so the open gets as far as the upload, and it is the service's
  // refusal that fails it.
  service.loadResult = E_FAIL;
  ui.errors.clear();
  const std::string before = doc.GetPathName();
  EXPECT_FALSE(doc.OnOpenDocument(dir + "/w.xml"));
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], CString(u"Cannot set current configuration."));
  EXPECT_EQ(doc.GetPathName(), before);
}

TEST(ClientDoc, ConnectedSaveWritesTheServicesText) {
  const std::string dir = vwtest::make_temp_dir("clientdoc");
  FakeService service;
  CClientDoc doc(Registry());
  doc.OnNewDocument();
  doc.SetControl(cctest::Unowned(service));
  ASSERT_TRUE(doc.OnSaveDocument(dir + "/s.xml"));
  // While a service is set, the file holds the service's own text converted from UTF-16 to UTF-8,
  // not one written from the local wall.
  EXPECT_EQ(ReadAll(dir + "/s.xml"), platform::utf16_to_utf8(service.text.str()));
  // A text the service cannot give: no file, and the document stays modified.
  service.saveResult = E_FAIL;
  doc.SetModifiedFlag();
  EXPECT_FALSE(doc.OnSaveDocument(dir + "/t.xml"));
  EXPECT_TRUE(doc.IsModified());
  // A non-zero result means the path does not exist: the failed save must not leave even an empty
  // file behind.
  EXPECT_NE(::access((dir + "/t.xml").c_str(), F_OK), 0);
}

TEST(ClientDoc, SaveIntoReadOnlyFolderKeepsOldFileAndModifiedFlag) {
  // mkdtemp writes the final name over the X characters, so the template has to be a writable
  // array and not a pointer to a literal.
  char tmpl[] = "/tmp/clientdoc-ro-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, path = dir + "/wall.xml";
  WriteAll(path, "old contents");
  // Without write permission on the folder, no entry can be created, renamed or removed in it. The
  // mode of the file itself is not changed.
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  RecordingUi ui;
  CClientDoc doc(Registry(), &ui);
  doc.OnNewDocument();
  doc.SetModifiedFlag();
  // Root writes anywhere: the save runs as an unprivileged user then.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::seteuid(65534), 0);
  }
  // The result is kept and checked only after the user id is restored, so no check can leave the
  // test while the process runs without its rights.
  const BOOL saved = doc.OnSaveDocument(path);
  if (root) {
    // Only the effective id was changed, so the process can take root back. The clean-up at the
    // end needs it to change and remove the folder.
    ASSERT_EQ(::seteuid(0), 0);
  }
  EXPECT_FALSE(saved);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(ReadAll(path), "old contents");
  EXPECT_EQ(ui.errors.size(), 1u);
  ::chmod(dir.c_str(), 0755);
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}

TEST(ClientDoc, UndoRedoAcrossMatrixEditsRestoresTheIndexMap) {
  CClientDoc doc(Registry());
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 2, 2);
  // The 2x2 wall becomes the starting point of the history. That is why CanUndo has to be false
  // after exactly two undos, one per edit.
  doc.UndoManager().Init();
  Select(doc.m_panels, {{0, 1}});
  ASSERT_TRUE(RowInsert(doc));  // a row before row 0: panel 2 moves to (1, 1)
  ASSERT_EQ(doc.m_panels.GetRows(), 3u);
  Select(doc.m_panels, {{2, 0}});
  ASSERT_TRUE(ColDelete(doc));  // column 0 goes: panel 2 moves to (1, 0)
  // The panel is looked up by address, not by cell, and again after each undo or redo, since a
  // restored wall need not keep its records in the same memory. Panel 2 goes (0, 1), (1, 1), (1,
  // 0), then back the same way.
  const _OnePanelInfo3* p = doc.m_panels.FindPanel(0, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->row, 1);
  EXPECT_EQ(p->col, 0);

  ASSERT_TRUE(doc.CanUndo());
  doc.Undo();
  p = doc.m_panels.FindPanel(0, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(doc.m_panels.GetCols(), 2u);
  EXPECT_EQ(p->row, 1);
  EXPECT_EQ(p->col, 1);
  doc.Undo();
  p = doc.m_panels.FindPanel(0, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(doc.m_panels.GetRows(), 2u);
  EXPECT_EQ(p->row, 0);
  EXPECT_EQ(p->col, 1);
  EXPECT_EQ(doc.m_panels.FindPanel(0, 4)->row, 1);
  // Four entries for four panels: the index holds nothing left over from the inserted row and
  // misses nothing from the deleted column.
  EXPECT_EQ(doc.m_panels.index.size(), 4u);
  EXPECT_FALSE(doc.CanUndo());
  doc.Redo();
  doc.Redo();
  p = doc.m_panels.FindPanel(0, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->row, 1);
  EXPECT_EQ(p->col, 0);
  EXPECT_EQ(doc.m_panels.GetSelectionCount(), 1u);
}

TEST(ClientDoc, SnapshotThatCannotBeReadKeepsTheWall) {
  CClientDoc doc(Registry());
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 2, 2);
  // The data ends after ten bytes, so reading runs into the end of the archive and throws. The
  // wall and its index must still be complete then, which means a snapshot may replace them only
  // once it has been read whole.
  const BYTE cut[] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 0};
  CMemFile f(cut, sizeof cut);
  CArchive ar(&f, CArchive::load);
  EXPECT_THROW(doc.Serialize(ar), CArchiveException);
  EXPECT_EQ(doc.m_panels.GetRows(), 2u);
  EXPECT_EQ(doc.m_panels.index.size(), 4u);
}

TEST(ClientDoc, StatusTexts) {
  RecordingUi ui;
  FakeService service;
  CClientDoc doc(Registry(), &ui);
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 3, 4);
  // These four cells fill rows 0 to 1 and columns 1 to 2 without a gap, so the text gives the
  // size. The next selection spans 3x2 cells but holds only two panels, so the text gives a count.
  Select(doc.m_panels, {{0, 1}, {0, 2}, {1, 1}, {1, 2}});
  EXPECT_EQ(doc.SelectionText(), CString(u" Selection: 2x2 "));
  Select(doc.m_panels, {{0, 1}, {2, 2}});
  EXPECT_EQ(doc.SelectionText(), CString(u" Selected: 2 "));
  doc.m_succeeded = 3;
  doc.m_failed = 1;
  EXPECT_EQ(doc.BatchSucceededText(), CString(u"Succeeded: 3"));
  // The share is taken of all finished calls: 1 failed out of 3 + 1 gives 25.0%.
  EXPECT_EQ(doc.BatchFailedText(), CString(u" Failed: 1 (25.0%)"));
  doc.SetStatusText(165);
  EXPECT_TRUE(doc.StatusText().IsEmpty());  // offline: nothing shown
  doc.SetControl(cctest::Unowned(service));
  doc.SetStatusText(165);
  EXPECT_EQ(doc.StatusText(), CString(u"Sending data..."));
}

// The connection pane shows the offline icon from the start, the attached
// one while a service is set, and is set again only when that changes.
TEST(ClientDoc, ConnectionPaneShowsTheAttachedOrOfflineIcon) {
  RecordingUi ui;
  FakeService service;
  CClientDoc doc(Registry(), &ui);
  doc.OnNewDocument();
  doc.SetControl(cctest::Unowned(service));
  doc.SetControl(cctest::Unowned(service));
  doc.SetControl(nullptr);
  // Three calls to SetControl add only two icons, because setting the same service a second time
  // changes nothing.
  EXPECT_EQ(ui.icons, (std::vector<UINT>{111, 110, 111}));
}

TEST(ClientDoc, WrapperSendsNothingWithoutTheSendFlagAndCheckpointsOffline) {
  CClientDoc doc(Registry());
  doc.OnNewDocument();
  int calls = 0;
  doc.m_sendFlag = 0;
  // With the flag at 0 the operation is not run at all, and the result 1 tells this apart from
  // both S_OK and an error.
  EXPECT_EQ(doc.WrapOperation([&] { return ++calls, LONG(S_OK); }), 1);
  EXPECT_EQ(calls, 0);
  doc.m_sendFlag = 1;
  // An error is handed back unchanged and leaves no trace: no modified flag and no undo step. Only
  // the successful call below brings both.
  EXPECT_EQ(doc.WrapOperation([&] { return ++calls, LONG(E_FAIL); }), E_FAIL);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_EQ(doc.WrapOperation([&] { return ++calls, LONG(S_OK); }), S_OK);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_TRUE(doc.CanUndo());
}

// An operation on the selected panels changes their records only: the views
// are told which panels, and redraw just their cells.
TEST(ClientDoc, AnOperationOfflineRedrawsTheSelectedPanels) {
  RecordingUi ui;
  CClientDoc doc(Registry(), &ui);
  doc.OnNewDocument();
  cctest::MakeWall(doc.m_panels, 3, 4);
  cctest::Select(doc.m_panels, {{0, 3}, {2, 1}});
  doc.m_sendFlag = 1;
  // Setting up the wall may have caused full redraws; from here on only those of the operation
  // count.
  ui.fullUpdates = 0;
  // The redraw hint has to come for a failed operation as well as for a successful one.
  for (const LONG result : {LONG(S_OK), LONG(E_FAIL)}) {
    ui.hintedUpdates.clear();
    doc.WrapOperation([&] { return result; });
    ASSERT_FALSE(ui.hintedUpdates.empty()) << result;
    for (const PanelUpdateHint& hint : ui.hintedUpdates) {
      const auto& at = hint.positions;
      ASSERT_EQ(at.size(), 2u);
      // Positions come in row order, (0, 3) before (2, 1), and there are none for panels outside
      // the selection.
      EXPECT_TRUE(at[0].row == 0 && at[0].col == 3 && at[1].row == 2 && at[1].col == 1);
    }
  }
  EXPECT_EQ(ui.fullUpdates, 0);
  EXPECT_TRUE(doc.IsModified());
}

}  // namespace

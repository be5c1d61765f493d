/*
 * Tests for the format catalogue and the file list records: profile codes, the built-in name
 * table, the collapsible format list rebuilt from settings, list heights, comma-separated choice
 * lists, profile sections read from INI files, and the per-file entry record. Each fixture test
 * gets a fresh temporary folder, and settings.ini and format.ini are paths inside it. A test
 * either writes INI text there directly or lets TSettingsStore write it, then reads it back
 * through TIniFile or a reopened store. The Codes helper flattens a TFormatList into one integer
 * per row, so a whole row order can be compared in a single assertion.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/BgrColor.h"
#include "app/FileEntry.h"
#include "app/FormatCatalogue.h"
#include "app/GlobalUnit.h"

namespace quenza {
namespace {

namespace fs = std::filesystem;

// Owns one uniquely named folder under the system temp directory and deletes it, with its
// contents, when destroyed; copying is deleted so only one object ever removes the folder.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quenza-catalogue-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX inside the buffer, so the buffer must be writable and
    // afterwards holds the created path; on failure Path_ stays empty and Ok() reports false.
    if (mkdtemp(pattern.data()) != nullptr) Path_ = pattern;
  }
  ~TTempFolder() {
    // The error_code overload of remove_all reports failures instead of throwing, so a folder that
    // cannot be removed never throws out of the destructor.
    std::error_code ec;
    if (!Path_.empty()) fs::remove_all(Path_, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  bool Ok() const { return !Path_.empty(); }
  std::string File(const std::string& name) const { return (fs::path(Path_) / name).string(); }

 private:
  std::string Path_;
};

// Binary mode writes the text byte for byte with no newline translation, replacing any earlier
// content of the file.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class CatalogueTest : public ::testing::Test {
 protected:
  // Temp is already constructed when SetUp runs; a failed mkdtemp stops the test here, before any
  // path inside a missing folder is used.
  void SetUp() override { ASSERT_TRUE(Temp.Ok()); }
  TTempFolder Temp;
  std::string SettingsPath() const { return Temp.File("settings.ini"); }
  std::string FormatPath() const { return Temp.File("format.ini"); }
};

// Format rows give their own code and headers give -1 minus their category, so the header of
// category 0 is -1 and that of category 3 is -4, while format code 0 stays 0 and cannot be
// confused with a header.
std::vector<int> Codes(const TFormatList& list) {
  std::vector<int> codes;
  for (const auto& row : list.Rows()) codes.push_back(row.Info.IsFormat ? row.Info.Code : -1 - row.Info.Code);
  return codes;
}

// Codes and sections

TEST(ProfileCodeTest, CodesSplitIntoCategoryAndEntry) {
  // The cases fit code = category * 100 + position, e.g. category 50 and position 49 give 5049;
  // CodeCategory and CodeEntry must split that back into 50 and 49.
  struct TCase { int Category, Position, Code; };
  for (const TCase& c : {TCase{0, 0, 0}, TCase{0, 2, 2}, TCase{1, 9, 109}, TCase{2, 6, 206},
                         TCase{50, 49, 5049}}) {
    EXPECT_EQ(ProfileCode(c.Category, c.Position), c.Code);
    EXPECT_EQ(CodeCategory(c.Code), c.Category) << c.Code;
    EXPECT_EQ(CodeEntry(c.Code), c.Position) << c.Code;
  }
  EXPECT_EQ(ProfileSectionName(103), "formatInfo103");
  EXPECT_EQ(ProfileSectionName(0), "formatInfo0");
}

TEST(NameTableTest, HoldsTheBuiltInNamesByCode) {
  TFormatNameTable table;
  for (int category = 0; category < kBuiltInCategoryCount; ++category) table.FillBuiltIn(category);
  struct TCase { int Code; const char* Name; };
  // The empty cases mark the first free code past each category: three names in category 0 (0 to
  // 2), ten in 1 (100 to 109), seven in 2 (200 to 206) and seven in 3 (300 to 306), which sum to
  // the 27 checked below.
  for (const TCase& c : {TCase{0, "Microsoft Xbox WMV Video (*.wmv)"},
                         TCase{2, "Microsoft Xbox MPEG-4 Video (*.mp4)"},
                         TCase{3, ""},
                         TCase{100, "MPEG-1 Video (*.mpg)"},
                         TCase{103, "H.264/MPEG-4 AVC Video (*.mp4)"},
                         TCase{109, "DV - PAL -Digital Video Format (*.dv)"},
                         TCase{110, ""},
                         TCase{200, "MP3 MPEG Layer-3 Audio (*.mp3)"},
                         TCase{206, "AC-3 Audio Codec (*.ac3)"},
                         TCase{207, ""},
                         TCase{300, "MP4 H.264 for the web (*.mp4)"},
                         TCase{301, "MP4 H.265/HEVC Video (*.mp4)"},
                         TCase{302, "WebM VP9 Video (*.webm)"},
                         TCase{303, "MKV AV1 Video (*.mkv)"},
                         TCase{304, "Opus Audio (*.opus)"},
                         TCase{305, "FLAC Lossless Audio (*.flac)"},
                         TCase{306, "MP4 AAC Audio (*.m4a)"},
                         TCase{307, ""},
                         TCase{400, ""}}) {
    EXPECT_EQ(table.NameOfCode(c.Code), c.Name) << c.Code;
  }
  EXPECT_EQ(BuiltInFormatNames(0).size() + BuiltInFormatNames(1).size() +
                BuiltInFormatNames(2).size() + BuiltInFormatNames(3).size(),
            27u);
  EXPECT_EQ(BuiltInCategoryName(1), "General Video formates");
  EXPECT_EQ(BuiltInCategoryName(3), "Modern formats");
  EXPECT_EQ(BuiltInCategoryName(4), "");
  EXPECT_TRUE(BuiltInFormatNames(-1).empty());
  // Places outside the table are ignored and read as empty.
  table.Set(51, 0, "x");
  // Both indexes run from 0 to 50: 51 on either side is ignored, a negative category reads as
  // empty, and (50, 50) is the last place that is stored.
  table.Set(0, 51, "x");
  EXPECT_EQ(table.Name(51, 0), "");
  EXPECT_EQ(table.Name(-1, 0), "");
  table.Set(50, 50, "last");
  EXPECT_EQ(table.Name(50, 50), "last");
  table.Clear();
  EXPECT_EQ(table.NameOfCode(0), "");
  EXPECT_EQ(table.Name(50, 50), "");
}

// The row list

TEST_F(CatalogueTest, EmptySettingsGiveFourCollapsedHeaders) {
  // The store is built on a path that does not exist yet, so every value is a default; the final
  // check shows that reading defaults does not create the file.
  TSettingsStore settings(SettingsPath());
  TFormatList list;
  list.Build(settings);
  ASSERT_EQ(list.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    const TFormatRow& row = list.Row(i);
    EXPECT_EQ(row.Text, BuiltInCategoryName(i));
    // Each header row is a non-format row, starts collapsed and carries its category as its code.
    EXPECT_EQ(row.Info, (TItemInfo{false, true, true, i}));
  }
  EXPECT_EQ(settings.FormatName(), "Microsoft Xbox AVI Video (*.avi)");
  // The default format name has no row because every category is collapsed, so FindRow gives -1.
  EXPECT_EQ(list.FindRow(settings.FormatName()), -1);
  EXPECT_FALSE(fs::exists(SettingsPath()));
}

TEST_F(CatalogueTest, StoredExpandedCategoryIsBuiltOpen) {
  TSettingsStore settings(SettingsPath());
  // Only category 2 is stored as expanded: headers 0 to 2 take rows 0 to 2, then codes 200 to 206
  // take rows 3 to 9, which puts AC-3 (206) at row 9 before header 3.
  ASSERT_TRUE(settings.SetCategoryCollapsed(2, false));
  TFormatList list;
  list.Build(settings);
  EXPECT_EQ(Codes(list), (std::vector<int>{-1, -2, -3, 200, 201, 202, 203, 204, 205, 206, -4}));
  EXPECT_FALSE(list.Row(2).Info.Collapsed);
  const TFormatRow& ac3 = list.Row(9);
  EXPECT_EQ(ac3.Text, "AC-3 Audio Codec (*.ac3)");
  EXPECT_EQ(ac3.Info, (TItemInfo{true, false, false, 206}));

  ASSERT_TRUE(settings.SetCategoryCollapsed(3, false));
  list.Build(settings);
  EXPECT_EQ(Codes(list), (std::vector<int>{-1, -2, -3, 200, 201, 202, 203, 204, 205, 206, -4, 300, 301, 302,
                                           303, 304, 305, 306}));
  EXPECT_EQ(list.Row(list.FindFormat(306)).Text, "MP4 AAC Audio (*.m4a)");
}

TEST_F(CatalogueTest, ExpandAndCollapseInsertAndRemoveExactlyTheCategoryRows) {
  TSettingsStore settings(SettingsPath());
  settings.SetCategoryCollapsed(0, false);
  TFormatList list;
  list.Build(settings);
  ASSERT_EQ(Codes(list), (std::vector<int>{-1, 0, 1, 2, -2, -3, -4}));

  // With category 0 open, rows 0 to 3 are its header and codes 0 to 2, so the header of category 1
  // is at row 4.
  const int video = list.FindHeader(1);
  ASSERT_EQ(video, 4);
  // Toggle on a collapsed header inserts exactly that category's ten rows right after it; toggling
  // again removes the same ten rows.
  EXPECT_TRUE(list.Toggle(video));
  EXPECT_EQ(Codes(list), (std::vector<int>{-1, 0, 1, 2, -2, 100, 101, 102, 103, 104, 105, 106,
                                           107, 108, 109, -3, -4}));
  EXPECT_FALSE(list.Row(video).Info.Collapsed);
  EXPECT_EQ(list.Row(video + 1).Text, "MPEG-1 Video (*.mpg)");
  EXPECT_FALSE(list.Expand(video)) << "already expanded";

  EXPECT_TRUE(list.Toggle(video));
  EXPECT_EQ(Codes(list), (std::vector<int>{-1, 0, 1, 2, -2, -3, -4}));
  EXPECT_TRUE(list.Row(video).Info.Collapsed);
  EXPECT_FALSE(list.Collapse(video)) << "already collapsed";

  // Collapsing the first header leaves the others alone.
  EXPECT_TRUE(list.Collapse(0));
  EXPECT_EQ(Codes(list), (std::vector<int>{-1, -2, -3, -4}));

  // Format rows and indexes outside the list are not toggled.
  list.Expand(2);
  const int mp3 = list.FindFormat(200);
  ASSERT_EQ(mp3, 3);
  const auto before = Codes(list);
  EXPECT_FALSE(list.Toggle(mp3));
  EXPECT_FALSE(list.Expand(mp3));
  EXPECT_FALSE(list.Collapse(mp3));
  EXPECT_FALSE(list.Toggle(-1));
  EXPECT_FALSE(list.Toggle(list.Count()));
  EXPECT_EQ(Codes(list), before);
}

// Expanding or collapsing changes only the list in memory; Build rereads the states from the
// settings, so a change survives a rebuild only after SaveCollapseStates has written it.
TEST_F(CatalogueTest, CollapseStatesSurviveARebuildOnlyWhenSaved) {
  TSettingsStore settings(SettingsPath());
  TFormatList list;
  list.Build(settings);
  list.Expand(list.FindHeader(1));
  list.Build(settings);
  EXPECT_EQ(list.Count(), 4) << "unsaved state is lost";

  list.Expand(list.FindHeader(1));
  list.Expand(list.FindHeader(0));
  list.Collapse(list.FindHeader(0));
  ASSERT_TRUE(list.SaveCollapseStates(settings));
  TSettingsStore reopened(SettingsPath());
  EXPECT_TRUE(reopened.CategoryCollapsed(0));
  EXPECT_FALSE(reopened.CategoryCollapsed(1));
  EXPECT_TRUE(reopened.CategoryCollapsed(2));
  EXPECT_TRUE(reopened.CategoryCollapsed(3));
  TFormatList rebuilt;
  rebuilt.Build(reopened);
  EXPECT_EQ(Codes(rebuilt), (std::vector<int>{-1, -2, 100, 101, 102, 103, 104, 105, 106, 107,
                                              108, 109, -3, -4}));
  // The states are kept under section lstformat with the category number as key, "0" for expanded
  // and "1" for collapsed.
  EXPECT_EQ(reopened.Ini().ReadString("lstformat", "1", "?"), "0");
  EXPECT_EQ(reopened.Ini().ReadString("lstformat", "2", "?"), "1");
}

TEST_F(CatalogueTest, SelectingAFormatStoresNameAndCode) {
  TSettingsStore settings(SettingsPath());
  settings.SetCategoryCollapsed(2, false);
  TFormatList list;
  list.Build(settings);
  const int ac3 = list.FindRow("AC-3 Audio Codec (*.ac3)");
  ASSERT_GE(ac3, 0);
  // A header and an index past the end select nothing and write nothing, as the two ValueExists
  // checks confirm.
  EXPECT_FALSE(list.SelectProfile(list.FindHeader(2), settings));
  EXPECT_FALSE(list.SelectProfile(list.Count(), settings));
  EXPECT_FALSE(settings.Ini().ValueExists("settings", "FormatCode"));
  EXPECT_FALSE(settings.Ini().ValueExists("settings", "FormatName"));
  ASSERT_TRUE(list.SelectProfile(ac3, settings));
  EXPECT_EQ(settings.FormatName(), "AC-3 Audio Codec (*.ac3)");
  EXPECT_EQ(settings.FormatCode(), 206);
  // The stored name selects its row again, surrounding blanks ignored.
  EXPECT_EQ(list.FindRow(settings.FormatName()), ac3);
  // FindRow ignores leading and trailing blanks but compares letters case-sensitively, so the
  // lower-case name is not found.
  EXPECT_EQ(list.FindRow("  AC-3 Audio Codec (*.ac3)\t"), ac3);
  EXPECT_EQ(list.FindRow("ac-3 audio codec (*.ac3)"), -1);
}

// Traced from the cases: both heights are 20 per row plus 20 up to 18 rows (380); from 19 rows the
// built height stays at 379, while the drop-down goes on adding 20 per row and stops at 422 from
// 21 rows.
TEST(ListHeightTest, BuiltAndDropDownHeights) {
  struct TCase { int Rows, Built, DropDown; };
  for (const TCase& c : {TCase{0, 20, 20}, TCase{3, 80, 80}, TCase{18, 380, 380},
                         TCase{19, 379, 400}, TCase{20, 379, 420}, TCase{21, 379, 422},
                         TCase{23, 379, 422}}) {
    EXPECT_EQ(BuiltListHeight(c.Rows), c.Built) << c.Rows;
    EXPECT_EQ(DropDownListHeight(c.Rows), c.DropDown) << c.Rows;
  }
}

// Choice lists

TEST(ChoiceListTest, SplitsAtEveryCommaWithoutTrimming) {
  struct TCase { const char* Value; std::vector<std::string> Items; };
  // Only an empty value or the exact lower-case "null" gives no items; "Null" is a real item,
  // blanks are kept, and every comma splits, so a trailing comma adds an empty last item.
  const std::vector<TCase> cases = {
      {"null", {}},
      {"", {}},
      {"320x240", {"320x240"}},
      {"as source,320x240,640x480", {"as source", "320x240", "640x480"}},
      {" 64, 128 ,", {" 64", " 128 ", ""}},
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {"Null", {"Null"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(SplitChoiceList(c.Value), c.Items) << c.Value;
}

// Profile sections

TEST_F(CatalogueTest, CatalogueProfileIsReadFromItsCodeSection) {
  // Section and key names are written in mixed case on purpose to show that lookups ignore case;
  // ExtOptions keeps the <CRLF> marker as literal text.
  WriteText(FormatPath(),
            "[formatInfo205]\nFormat=ogg\nFileExt=ogg\n"
            "[FORMATINFO206]\nformat=ac3\nFILEEXT=ac3\nAudioBitRate=64,128,192\n"
            "iAudioBitRate=2\nSampleRate=as source,44100,48000\niSampleRate=1\n"
            "paraAudioBitRate=192\nparaBitExact=1\nVideoPreset=None\n"
            "ExtOptions=f=ac3<CRLF>dialnorm=-20\n");
  const TIniFile catalogue(FormatPath());
  const TCatalogueProfile ac3 = ReadCatalogueProfile(catalogue, 206);
  EXPECT_EQ(ac3.Format, "ac3");
  EXPECT_EQ(ac3.FileExt, "ac3");
  EXPECT_EQ(SplitChoiceList(ac3.AudioBitRate), (std::vector<std::string>{"64", "128", "192"}));
  EXPECT_EQ(ac3.iAudioBitRate, 2);
  EXPECT_EQ(ac3.SampleRate, "as source,44100,48000");
  EXPECT_EQ(ac3.iSampleRate, 1);
  EXPECT_EQ(ac3.paraAudioBitRate, "192");
  EXPECT_EQ(ac3.paraBitExact, "1");
  EXPECT_EQ(ac3.VideoPreset, "None");
  EXPECT_EQ(ac3.ExtOptions, "f=ac3<CRLF>dialnorm=-20");
  // Missing keys take their defaults.
  EXPECT_EQ(ac3.VideoSize, "null");
  EXPECT_TRUE(SplitChoiceList(ac3.VideoEncoder).empty());
  EXPECT_EQ(ac3.iVideoSize, 0);
  EXPECT_EQ(ac3.paraSampleRate, "44100");
  EXPECT_EQ(ac3.paraVideoBitRate, "256");
  EXPECT_EQ(ac3.paraGop, "");
  EXPECT_EQ(ReadCatalogueProfile(catalogue, 205).VideoPreset, "");
  EXPECT_EQ(ReadCatalogueProfile(catalogue, 205).ExtOptions, "");

  // Code 103 has no section in this file: the test expects the fallbacks "null" for Format, "mp4"
  // for FileExt and "128" for paraAudioBitRate.
  const TCatalogueProfile missing = ReadCatalogueProfile(catalogue, 103);
  EXPECT_EQ(missing.Format, "null");
  EXPECT_EQ(missing.FileExt, "mp4");
  EXPECT_EQ(missing.paraAudioBitRate, "128");
  EXPECT_EQ(ReadCatalogueProfile(catalogue, 205).FileExt, "ogg");
}

TEST_F(CatalogueTest, ProfileChoicesUseTheConversionDefaults) {
  WriteText(SettingsPath(),
            "[formatInfo103]\nparaVideoSize=320x240\nparaVideoEncoder=libx264\n"
            "paraVideoBitRate=as source\nparaFrameRate=25\nparaZoom=pan\n"
            "paraAudioEncoder=libfaac\nparaChannel=1\nparaSampleRate=48000\n"
            "paraAudioBitRate=96.5\nparaVolume=256\n"
            "[formatInfo200]\nparaVideoEncoder=  \n"
            "[formatInfo204]\nparaVideoEncoder=\nparaAudioEncoder=pcm_s16le\n");
  const TIniFile ini(SettingsPath());

  // Every value saved for 103 comes back unchanged, including the non-numeric "as source" and
  // "96.5", so no key is parsed or checked on read.
  const TProfileChoices saved = ReadProfileChoices(ini, 103);
  EXPECT_EQ(saved.paraVideoSize, "320x240");
  EXPECT_EQ(saved.paraVideoEncoder, "libx264");
  EXPECT_EQ(saved.paraVideoBitRate, "as source");
  EXPECT_EQ(saved.paraFrameRate, "25");
  EXPECT_EQ(saved.paraZoom, "pan");
  EXPECT_EQ(saved.paraAudioEncoder, "libfaac");
  EXPECT_EQ(saved.paraChannel, "1");
  EXPECT_EQ(saved.paraSampleRate, "48000");
  EXPECT_EQ(saved.paraAudioBitRate, "96.5");
  EXPECT_EQ(saved.paraVolume, "256");
  EXPECT_FALSE(saved.IsAudioOnly());

  // Never saved: no video encoder, so audio-only with the audio-only encoder default.
  const TProfileChoices unsaved = ReadProfileChoices(ini, 1);
  EXPECT_EQ(unsaved.paraVideoSize, "null");
  EXPECT_EQ(unsaved.paraVideoEncoder, "");
  EXPECT_EQ(unsaved.paraVideoBitRate, "512");
  EXPECT_EQ(unsaved.paraFrameRate, "29.97");
  EXPECT_EQ(unsaved.paraZoom, "lbox");
  EXPECT_EQ(unsaved.paraChannel, "2");
  EXPECT_EQ(unsaved.paraSampleRate, "44100");
  EXPECT_EQ(unsaved.paraAudioBitRate, "128");
  EXPECT_EQ(unsaved.paraVolume, "3");
  EXPECT_TRUE(unsaved.IsAudioOnly());
  EXPECT_EQ(unsaved.paraAudioEncoder, "libfaac");

  EXPECT_TRUE(ReadProfileChoices(ini, 200).IsAudioOnly()) << "blank encoder";
  EXPECT_EQ(ReadProfileChoices(ini, 200).paraAudioEncoder, "libfaac");
  EXPECT_EQ(ReadProfileChoices(ini, 204).paraAudioEncoder, "pcm_s16le");

  EXPECT_EQ(ReadProfileZoom(ini, 103), "pan");
  EXPECT_EQ(ReadProfileZoom(ini, 206), "lbox");
}

TEST_F(CatalogueTest, EveryAccessRereadsTheFile) {
  // The TIniFile is created before the file exists and still sees text written later, so it does
  // not cache; the lower-case section and upper-case key also show that case is ignored.
  const TIniFile ini(SettingsPath());
  EXPECT_EQ(ReadProfileZoom(ini, 0), "lbox");
  WriteText(SettingsPath(), "[formatinfo0]\nPARAZOOM=full\n");
  EXPECT_EQ(ReadProfileZoom(ini, 0), "full");
}

// File list entry record

TEST(FileEntryTest, NewRecordHasNoEffectCropTrimOrWatermark) {
  // The neutral values are 255 for brightness and saturation and 0 for contrast and exposure;
  // anything else counts as a picture effect.
  auto record = MakeFileRecord("/v/clip.avi", "/out/clip_(new)_ipod.mp4", "lbox");
  EXPECT_EQ(record->SourceFile, "/v/clip.avi");
  EXPECT_EQ(record->DestFile, "/out/clip_(new)_ipod.mp4");
  EXPECT_EQ(record->ZoomMode, "lbox");
  EXPECT_EQ(record->Brightness, 255);
  EXPECT_EQ(record->Contrast, 0);
  EXPECT_EQ(record->Saturation, 255);
  EXPECT_EQ(record->Exposure, 0);
  EXPECT_EQ(record->TrimStart, 0);
  EXPECT_EQ(record->TrimLength, 0);
  EXPECT_EQ(record->CropUpPreview + record->CropLeftPreview + record->CropDownPreview +
                record->CropRightPreview,
            0);
  EXPECT_FALSE(record->ProcessAddedText);
  EXPECT_FALSE(record->ProcessAddedImage);
  EXPECT_FALSE(record->HasPictureEffect());
  EXPECT_FALSE(record->HasCrop());
  EXPECT_FALSE(record->HasTrim());
  EXPECT_FALSE(record->HasWatermarks());
}

TEST(FileEntryTest, AnyNonNeutralValueCountsAsAnEffectOrCrop) {
  struct TCase { int B, C, S, E; bool Effect; };
  for (const TCase& c : {TCase{255, 0, 255, 0, false}, TCase{254, 0, 255, 0, true},
                         TCase{255, 1, 255, 0, true}, TCase{255, 0, 0, 0, true},
                         TCase{255, 0, 255, -3, true}, TCase{0, 0, 0, 0, true}}) {
    TlvFilesRecord r;
    r.Brightness = c.B;
    r.Contrast = c.C;
    r.Saturation = c.S;
    r.Exposure = c.E;
    EXPECT_EQ(r.HasPictureEffect(), c.Effect) << c.B << " " << c.C << " " << c.S << " " << c.E;
  }
  for (int side = 0; side < 4; ++side) {
    TlvFilesRecord r;
    int* margins[] = {&r.CropTop, &r.CropLeft, &r.CropBottom, &r.CropRight};
    *margins[side] = 2;
    EXPECT_TRUE(r.HasCrop()) << side;
  }
  // Only the real crop margins count: a preview margin alone does not make HasCrop true.
  TlvFilesRecord previewOnly;
  previewOnly.CropUpPreview = 10;
  EXPECT_FALSE(previewOnly.HasCrop());
  TlvFilesRecord trimmed;
  // TrimLength alone makes HasTrim true, even with TrimStart left at 0.
  trimmed.TrimLength = 5000000;
  EXPECT_TRUE(trimmed.HasTrim());
}

// A negative side cuts nothing (the engine ignores bands of 0 or less); the others
// keep their values.
TEST(FileEntryTest, NegativeCropSidesCountAsNone) {
  struct TCase {
    int Top, Bottom, Left, Right;
    TCropBands Bands;
    bool Crops;
  };
  // CropBands lists top, bottom, left and right; the INT32_MIN case checks that the smallest int
  // is clamped to 0 like any other negative side.
  for (const TCase& c : {TCase{-2, 0, 0, 0, {0, 0, 0, 0}, false}, TCase{-2, -4, -8, -6, {0, 0, 0, 0}, false},
                         TCase{0, 0, -8, 8, {0, 0, 0, 8}, true}, TCase{4, 6, 8, 10, {4, 6, 8, 10}, true},
                         TCase{INT32_MIN, 2, 0, 0, {0, 2, 0, 0}, true}}) {
    TlvFilesRecord r;
    r.CropTop = c.Top;
    r.CropBottom = c.Bottom;
    r.CropLeft = c.Left;
    r.CropRight = c.Right;
    EXPECT_EQ(r.CropBands(), c.Bands) << c.Top << " " << c.Bottom << " " << c.Left << " " << c.Right;
    EXPECT_EQ(r.HasCrop(), c.Crops) << c.Top << " " << c.Bottom << " " << c.Left << " " << c.Right;
  }
}

// Stored colours are 0x00BBGGRR: red in the low byte.
TEST(FileEntryTest, BgrColoursConvertBothWays) {
  struct TCase {
    std::uint32_t Bgr;
    int R, G, B;
  };
  for (const TCase& c : {TCase{0x0000FF, 255, 0, 0}, TCase{0x00FF00, 0, 255, 0}, TCase{0xFF0000, 0, 0, 255},
                         TCase{0x123456, 0x56, 0x34, 0x12}}) {
    const QColor colour = ColorFromBgr(c.Bgr);
    EXPECT_EQ(colour, QColor(c.R, c.G, c.B)) << std::hex << c.Bgr;
    EXPECT_EQ(BgrFromColor(colour), c.Bgr) << std::hex << c.Bgr;
  }
  EXPECT_EQ(ColorFromBgr(0xAA123456), QColor(0x56, 0x34, 0x12)) << "the top byte is not used";
}

// Pts is in microseconds (10000000 is 10 s), and an item is shown from StartSec up to the end of
// second EndSec: with 10 to 12, 12999999 is shown and 13000000 is not.
TEST(FileEntryTest, WatermarkIsShownInItsWholeSeconds) {
  TlvFilesRecord record;
  TWmRec& item = record.AddWatermark();
  item.StartSec = 10;
  item.EndSec = 12;
  ASSERT_TRUE(record.HasWatermarks());
  EXPECT_EQ(record.Watermarks.front().get(), &item);
  struct TCase { std::int64_t Pts; bool Shown; };
  for (const TCase& c : {TCase{9999999, false}, TCase{10000000, true}, TCase{11500000, true},
                         TCase{12999999, true}, TCase{13000000, false}, TCase{0, false}}) {
    EXPECT_EQ(item.IsShownAt(c.Pts), c.Shown) << c.Pts;
  }
  // A newly added item is of the text kind until Kind is changed.
  EXPECT_TRUE(item.IsText());
  item.Kind = TWmRec::kImageKind;
  EXPECT_TRUE(item.IsImage());
}

// Items are held through pointers, so references returned by AddWatermark stay valid and keep
// their order after the record itself is moved.
TEST(FileEntryTest, ItemsKeepTheirOrderAndIdentityWhenTheRecordMoves) {
  auto record = MakeFileRecord("a", "b", "full");
  TWmRec& first = record->AddWatermark();
  first.Text = "one";
  first.Font.Bold = true;
  first.Font.Color = 0x0000FF;
  TWmRec& second = record->AddWatermark();
  second.ImageFile = "/p/logo.bmp";
  TlvFilesRecord moved = std::move(*record);
  ASSERT_EQ(moved.Watermarks.size(), 2u);
  EXPECT_EQ(moved.Watermarks[0].get(), &first);
  EXPECT_EQ(moved.Watermarks[1].get(), &second);
  EXPECT_EQ(moved.Watermarks[0]->Font.Color, 0x0000FFu);
  EXPECT_TRUE(moved.Watermarks[0]->Font.Bold);
  EXPECT_FALSE(moved.Watermarks[0]->Font.Italic);
}

TEST(FileEntryTest, ListRowTexts) {
  // Length is given in microseconds and shown as whole seconds rounded down, so 125999999 shows as
  // "125".
  EXPECT_EQ(LengthColumnText(125999999), "125");
  EXPECT_EQ(LengthColumnText(0), "0");
  // The destination column shows only the file name, and a bare name is kept as it is.
  EXPECT_EQ(DestinationColumnText("/out/dir/clip_(new)_ipod.mp4"), "clip_(new)_ipod.mp4");
  EXPECT_EQ(DestinationColumnText("clip.mp4"), "clip.mp4");
  EXPECT_EQ(ProgressColumnText(42), "42%");
  EXPECT_EQ(ProgressColumnText(100), "100%");
}

// Removing row 1 keeps the records of rows 0 and 2 at the same addresses with their values and
// watermarks; At past the end gives nullptr and Remove past the end gives false.
TEST(FileEntryTest, RemovingARowKeepsItsNeighbours) {
  TFileEntries entries;
  for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
    auto record = MakeFileRecord(name, std::string(name) + ".mp4", "lbox");
    record->AddWatermark().Text = name;
    entries.Add(std::move(record));
  }
  TlvFilesRecord* first = entries.At(0);
  TlvFilesRecord* third = entries.At(2);
  first->CropTop = 4;
  EXPECT_TRUE(entries.Remove(1));
  ASSERT_EQ(entries.Count(), 2u);
  EXPECT_EQ(entries.At(0), first);
  EXPECT_EQ(entries.At(1), third);
  EXPECT_EQ(entries.At(0)->CropTop, 4);
  EXPECT_EQ(entries.At(1)->SourceFile, "c.avi");
  EXPECT_EQ(entries.At(1)->Watermarks.at(0)->Text, "c.avi");
  EXPECT_EQ(entries.At(2), nullptr);
  EXPECT_FALSE(entries.Remove(2));
  entries.Clear();
  EXPECT_TRUE(entries.Empty());
  EXPECT_EQ(entries.At(0), nullptr);
}

}  // namespace
}  // namespace quenza

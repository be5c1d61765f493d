/*
 * Parses the profile-mode command line into a TOptions record, then either lists the catalogue's
 * built-in profiles or converts every input file with one output profile. RunProfileMode loads the
 * settings and format catalogue through TGlobalObject. It starts an offscreen Qt application only
 * when a text watermark needs its font measured, and gives each file the same trim, crop, effect
 * and watermark values before TJobBuilder turns it into a task. Progress and terminate callbacks
 * on the TFFmpegVCL feed TConversionRun and print progress lines or JSON events under one mutex.
 * After RunTasks returns, unfinished outputs are removed and a summary table or JSON line sets the
 * exit status.
 */
#include "cli/ProfileMode.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QColor>
#include <QGuiApplication>

#include "app/BgrColor.h"
#include "app/ConversionHook.h"
#include "app/ConversionRun.h"
#include "app/FileEntry.h"
#include "app/FormatCatalogue.h"
#include "app/GlobalUnit.h"
#include "app/JobBuilder.h"
#include "app/ProfileMapping.h"
#include "app/WatermarkPicture.h"
#include "cli/Console.h"
#include "engine/NumberText.h"
#include "app/Json.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/FFmpegVCL.h"

namespace quenza::cli {

namespace {

// Printed after every parse error by UsageError; it covers only the profile mode and the profile
// listing.
constexpr const char* kUsage =
    "Usage: quenza-convert [--profile CODE] [--output-dir DIR] [--trim-start S] [--trim-length S]\n"
    "                      [--crop TOP,BOTTOM,LEFT,RIGHT] [--zoom full|lbox|pan|center]\n"
    "                      [--brightness N] [--contrast N] [--saturation N] [--exposure N]\n"
    "                      [--text TEXT,X,Y[,OPACITY[,START,END[,FONT,SIZE,COLOUR,BACKGROUND]]]]...\n"
    "                      [--image FILE,X,Y[,OPACITY[,START,END[,WIDTH,HEIGHT]]]]...\n"
    "                      [--jobs N] [--threads N] [--settings FILE] [--catalogue FILE] [--json]\n"
    "                      [--verbose] FILE...\n"
    "       quenza-convert --list-profiles [--settings FILE] [--catalogue FILE]\n";

// The returned 2 becomes the process exit status, the code the help text gives for a usage error.
int UsageError(const std::string& msg) {
  std::fprintf(stderr, "quenza-convert: %s\n%s", msg.c_str(), kUsage);
  return 2;
}

// Splits at commas; "\," is a comma inside a field.
std::vector<std::string> SplitFields(const std::string& text) {
  // Starts with one empty field, so an empty text gives one empty field, "a,,b" gives three with
  // an empty middle, and a trailing comma adds an empty last field; "Hi\, you,10,20" gives "Hi,
  // you", "10" and "20".
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash escapes only a following comma; any other backslash is kept as an ordinary
    // character.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == ',') {
      fields.back() += ',';
      // Steps over the escaped comma so it does not also end the field.
      ++i;
    } else if (text[i] == ',') {
      fields.emplace_back();
    } else {
      fields.back() += text[i];
    }
  }
  return fields;
}

// The parsed value is checked against the inclusive range low to high before the cast to int, so
// only values inside that range are narrowed.
std::optional<int> IntArg(const std::string& text, int low, int high) {
  auto v = IntFromText(text);
  if (!v || *v < low || *v > high) return std::nullopt;
  return static_cast<int>(*v);
}

// Seconds (fractions allowed) to microseconds.
std::optional<std::int64_t> SecondsArg(const std::string& text) {
  auto v = DoubleFromText(text);
  if (!v || !(*v >= 0 && *v <= 1e9)) return std::nullopt;  // NaN too
  // Rounds to the nearest microsecond: "1.5" gives 1500000 and "0.0000004" gives 0; the 1e9-second
  // ceiling keeps the product, at most 1e15, well inside int64.
  return static_cast<std::int64_t>(std::llround(*v * 1e6));
}

// "#RRGGBB" or a colour name to 0x00BBGGRR.
std::optional<std::uint32_t> ColourArg(const std::string& text) {
  // QColor accepts "#RRGGBB" and named colours; any other text yields an invalid colour, reported
  // here as no value.
  QColor c(QString::fromStdString(text));
  if (!c.isValid()) return std::nullopt;
  return BgrFromColor(c);
}

// Sends the messages the job code would show in a dialog to stderr with the program prefix;
// TFolderRules reports through it.
class TConsoleMessages : public TMessageService {
 public:
  void ShowMessage(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "quenza-convert: %s: %s\n", title.c_str(), text.c_str());
  }
};

// The command line cannot ask; it takes the answer the question suggests and says so.
class TConsoleQuestions : public TQuestionService {
 public:
  bool AskYesNo(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "quenza-convert: %s: %s Yes\n", title.c_str(), text.c_str());
    // Every question the job builder asks is answered yes.
    return true;
  }
};

struct TTextArg {
  TWmRec Item;
  bool SizeFromFont = true;
};

// Optionals left empty keep the values from the settings file, because RunProfileMode calls a
// builder setter only for options that were given; a repeated option keeps its last value.
struct TOptions {
  std::optional<int> Profile;
  std::optional<std::string> OutputDir, Zoom, Settings, Catalogue;
  // Microseconds from SecondsArg; 0 when the option is absent.
  std::int64_t TrimStart = 0, TrimLength = 0;
  int Crop[4] = {0, 0, 0, 0};  // top, bottom, left, right
  int Brightness = kNeutralBrightness, Contrast = kNeutralContrast, Saturation = kNeutralSaturation,
      Exposure = kNeutralExposure;
  // In command-line order; each one is copied onto every file's record.
  std::vector<TWmRec> Watermarks;
  // Tasks RunTasks may run at once, 1 to 64.
  int Jobs = 1;
  std::optional<int> Threads;
  bool Json = false, ListProfiles = false, Verbose = false;
  std::vector<std::string> Files;
};

// Parses a text watermark: TEXT,X,Y[,OPACITY[,START,END[,FONT,SIZE,COLOUR,BACKGROUND]]].
std::optional<std::string> ParseText(const std::string& arg, TWmRec& w) {
  const auto f = SplitFields(arg);
  // Only 3, 4, 6 or 10 fields pass, so each optional group is all or nothing: START without END
  // makes 5 fields and is rejected.
  if (f.size() != 3 && f.size() != 4 && f.size() != 6 && f.size() != 10)
    return "--text needs TEXT,X,Y[,OPACITY[,START,END[,FONT,SIZE,COLOUR,BACKGROUND]]]";
  w.Kind = TWmRec::kTextKind;
  w.Text = f[0];
  if (w.Text.empty()) return "--text needs a text";
  auto x = IntArg(f[1], -100000, 100000), y = IntArg(f[2], -100000, 100000);
  if (!x || !y) return "--text: X and Y must be integers";
  w.TextLeft = *x;
  w.TextTop = *y;
  // Defaults set before the optional fields: 24-point white text, shown from second 0 to INT_MAX.
  w.Font.Size = 24;
  w.Font.Color = 0xFFFFFF;
  w.StartSec = 0;
  w.EndSec = INT_MAX;
  if (f.size() >= 4) {
    auto o = IntArg(f[3], 0, 255);
    if (!o) return "--text: OPACITY must be 0 to 255";
    // Without OPACITY the record keeps its own TextOpacity.
    w.TextOpacity = *o;
  }
  if (f.size() >= 6) {
    auto s = IntArg(f[4], 0, INT_MAX), e = IntArg(f[5], 0, INT_MAX);
    if (!s || !e) return "--text: START and END must be whole seconds";
    w.StartSec = *s;
    w.EndSec = *e;
  }
  if (f.size() == 10) {
    // An empty FONT field keeps the record's default font name.
    if (!f[6].empty()) w.Font.Name = f[6];
    auto size = IntArg(f[7], 1, 1000);
    if (!size) return "--text: SIZE must be 1 to 1000 points";
    w.Font.Size = *size;
    auto colour = ColourArg(f[8]);
    if (!colour) return "--text: unknown colour '" + f[8] + "'";
    w.Font.Color = *colour;
    // "none" or an empty BACKGROUND leaves BackColor and HasBackground as the record had them.
    if (f[9] != "none" && !f[9].empty()) {
      auto bg = ColourArg(f[9]);
      if (!bg) return "--text: unknown background colour '" + f[9] + "'";
      w.BackColor = *bg;
      w.HasBackground = true;
    }
  }
  // No value means success, with every given field stored in w.
  return std::nullopt;
}

// Parses an image watermark: FILE,X,Y[,OPACITY[,START,END[,WIDTH,HEIGHT]]]. Without a
// size the picture keeps its file's.
std::optional<std::string> ParseImage(const std::string& arg, TWmRec& w) {
  const auto f = SplitFields(arg);
  // Only 3, 4, 6 or 8 fields pass; WIDTH and HEIGHT come as a pair.
  if (f.size() != 3 && f.size() != 4 && f.size() != 6 && f.size() != 8)
    return "--image needs FILE,X,Y[,OPACITY[,START,END[,WIDTH,HEIGHT]]]";
  w.Kind = TWmRec::kImageKind;
  w.ImageFile = f[0];
  std::error_code ec;
  // The picture must be a regular file when the arguments are parsed; ec absorbs filesystem
  // errors, so an unreadable path is reported as no such file.
  if (!std::filesystem::is_regular_file(w.ImageFile, ec)) return "--image: no such file '" + w.ImageFile + "'";
  auto x = IntArg(f[1], -100000, 100000), y = IntArg(f[2], -100000, 100000);
  if (!x || !y) return "--image: X and Y must be integers";
  w.ImageLeft = *x;
  w.ImageTop = *y;
  w.StartSec = 0;
  w.EndSec = INT_MAX;
  if (f.size() >= 4) {
    auto o = IntArg(f[3], 0, 255);
    if (!o) return "--image: OPACITY must be 0 to 255";
    w.ImageOpacity = *o;
  }
  if (f.size() >= 6) {
    auto s = IntArg(f[4], 0, INT_MAX), e = IntArg(f[5], 0, INT_MAX);
    if (!s || !e) return "--image: START and END must be whole seconds";
    w.StartSec = *s;
    w.EndSec = *e;
  }
  if (f.size() == 8) {
    auto width = IntArg(f[6], 1, 100000), height = IntArg(f[7], 1, 100000);
    if (!width || !height) return "--image: WIDTH and HEIGHT must be 1 to 100000 pixels";
    w.ImageWidth = *width;
    w.ImageHeight = *height;
  }
  return std::nullopt;
}

// Returns a usage error text, or nothing.
std::optional<std::string> ParseArgs(int argc, char** argv, TOptions& o) {
  // Starts at 0 because main passes argv + 1, so argv[0] here is already the first real argument.
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument by advancing i; "--profile --json" therefore takes "--json" as
    // the code, fails IntArg and reports that a code is needed.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    // Builds messages of the form "--crop needs TOP,BOTTOM,LEFT,RIGHT".
    auto need = [&](const char* what) -> std::string {
      return a + " needs " + what;
    };
    if (a == "--profile") {
      auto v = value();
      // Only the range is checked here; whether a profile has that code is checked after the name
      // table is filled.
      auto code = v ? IntArg(*v, 0, 5099) : std::nullopt;
      if (!code) return need("a profile code (see --list-profiles)");
      o.Profile = code;
    } else if (a == "--output-dir") {
      auto v = value();
      if (!v || v->empty()) return need("a folder");
      o.OutputDir = v;
    } else if (a == "--trim-start" || a == "--trim-length") {
      auto v = value();
      auto us = v ? SecondsArg(*v) : std::nullopt;
      if (!us) return need("a number of seconds");
      (a == "--trim-start" ? o.TrimStart : o.TrimLength) = *us;
    } else if (a == "--crop") {
      auto v = value();
      // A missing value becomes an empty list, which fails the count check with the same message.
      const auto f = v ? SplitFields(*v) : std::vector<std::string>();
      if (f.size() != 4) return need("TOP,BOTTOM,LEFT,RIGHT");
      for (int k = 0; k < 4; ++k) {
        auto c = IntArg(f[static_cast<std::size_t>(k)], 0, 100000);
        if (!c) return need("four whole numbers of pixels, 0 or more");
        o.Crop[k] = *c;
      }
    } else if (a == "--zoom") {
      auto v = value();
      if (!v || (*v != "full" && *v != "lbox" && *v != "pan" && *v != "center"))
        return need("full, lbox, pan or center");
      o.Zoom = v;
    } else if (a == "--brightness" || a == "--saturation") {
      auto v = value();
      auto n = v ? IntArg(*v, 0, 512) : std::nullopt;
      if (!n) return need("a value from 0 to 512");
      (a == "--brightness" ? o.Brightness : o.Saturation) = *n;
    } else if (a == "--contrast") {
      auto v = value();
      auto n = v ? IntArg(*v, -100, 100) : std::nullopt;
      if (!n) return need("a value from -100 to 100");
      o.Contrast = *n;
    } else if (a == "--exposure") {
      auto v = value();
      auto n = v ? IntArg(*v, -255, 512) : std::nullopt;
      if (!n) return need("a value from -255 to 512");
      o.Exposure = *n;
    } else if (a == "--text" || a == "--image") {
      auto v = value();
      if (!v) return need("a description");
      TWmRec w;
      // A ParseText or ParseImage error text is returned as the usage error, and the half-filled
      // record is dropped.
      if (auto err = a == "--text" ? ParseText(*v, w) : ParseImage(*v, w)) return *err;
      o.Watermarks.push_back(std::move(w));
    } else if (a == "--jobs") {
      auto v = value();
      auto n = v ? IntArg(*v, 1, 64) : std::nullopt;
      if (!n) return need("a number from 1 to 64");
      o.Jobs = *n;
    } else if (a == "--threads") {
      auto v = value();
      auto n = v ? IntArg(*v, 0, kMaxCodecThreads) : std::nullopt;
      if (!n) return need("a number from 0 (automatic) to 64");
      o.Threads = n;
    } else if (a == "--settings" || a == "--catalogue") {
      auto v = value();
      if (!v || v->empty()) return need("a file");
      (a == "--settings" ? o.Settings : o.Catalogue) = v;
    } else if (a == "--json") {
      o.Json = true;
    } else if (a == "--verbose") {
      o.Verbose = true;
    } else if (a == "--list-profiles") {
      o.ListProfiles = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown argument '" + a + "'";
    } else {
      o.Files.push_back(a);
    }
  }
  // Listing profiles needs no files; any other run needs at least one. Files and options may be
  // mixed in any order.
  if (!o.ListProfiles && o.Files.empty()) return std::string("no input file");
  return std::nullopt;
}

// Walks each built-in category and position, turns the pair into a profile code, and reads that
// code's catalogue entry with its default choices; it always returns 0.
int ListProfiles(const TIniFile& catalogue, bool json) {
  for (int category = 0; category < kBuiltInCategoryCount; ++category) {
    const auto names = BuiltInFormatNames(category);
    // Category headings appear only in the text listing.
    if (!json) std::printf("%s\n", BuiltInCategoryName(category).c_str());
    for (std::size_t pos = 0; pos < names.size(); ++pos) {
      const int code = ProfileCode(category, static_cast<int>(pos));
      const TCatalogueProfile p = ReadCatalogueProfile(catalogue, code);
      const TProfileChoices d = CatalogueDefaultChoices(p);
      // Audio-only profiles show "-" for video.
      const std::string video =
          d.IsAudioOnly() ? std::string("-") : d.paraVideoEncoder + " " + d.paraVideoSize;
      const std::string audio = d.paraAudioEncoder + " " + d.paraSampleRate + " Hz";
      if (json) {
        // One JSON object per line for each profile.
        std::printf("%s\n", TJsonLine()
                                .Add("event", "profile")
                                .Add("code", code)
                                .Add("name", names[pos])
                                .Add("category", BuiltInCategoryName(category))
                                .Add("format", p.Format)
                                .Add("extension", p.FileExt)
                                .Add("video", video)
                                .Add("audio", audio)
                                .Text()
                                .c_str());
      } else {
        // Fixed column widths; a longer name or extension pushes the following columns right.
        std::printf("  %4d  %-42s  .%-4s  %-22s  %s\n", code, names[pos].c_str(), p.FileExt.c_str(),
                    video.c_str(), audio.c_str());
      }
    }
  }
  return 0;
}

// Maps a file's result to its display word through TConversionRun.
const char* ResultText(const TConversionRun::TFile& f) {
  return TConversionRun::ResultText(f.Result);
}

}  // namespace

int RunProfileMode(int argc, char** argv) {
  TOptions o;
  // Parse errors end the run before any settings, Qt or library work.
  if (auto err = ParseArgs(argc, argv, o)) return UsageError(*err);

  TGlobalObject global;
  // Defaults first, so --settings and --catalogue replace the default paths.
  global.InitDefaults();
  if (o.Settings) global.SetSettingsFile(*o.Settings);
  if (o.Catalogue) global.SetFormatFile(*o.Catalogue);
  std::error_code ec;
  // Checked before the listing because ListProfiles reads the same catalogue; a missing file exits
  // with 2.
  if (!std::filesystem::is_regular_file(global.FormatFile(), ec)) {
    std::fprintf(stderr, "quenza-convert: format catalogue '%s' not found\n", global.FormatFile().c_str());
    return 2;
  }
  TIniFile catalogue(global.FormatFile());
  // Listing returns before Qt and the media libraries are loaded.
  if (o.ListProfiles) return ListProfiles(catalogue, o.Json);

  // Fonts need a GUI application; it never opens a window.
  std::unique_ptr<QGuiApplication> gui;
  const bool hasText = std::any_of(o.Watermarks.begin(), o.Watermarks.end(),
                                   [](const TWmRec& w) { return w.IsText(); });
  // Qt gets its own argument list holding only the program name, so the converter's options never
  // reach Qt's parser.
  int qtArgc = 1;
  char qtName[] = "quenza-convert";
  char* qtArgv[] = {qtName, nullptr};
  if (hasText) {
    // A user-set platform stands; otherwise offscreen lets fonts work without a display server.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    gui = std::make_unique<QGuiApplication>(qtArgc, qtArgv);
    // The application object took the locale from the environment; the C library's own
    // number conversions keep the point, as Qt advises (data text does not rely on it).
    std::setlocale(LC_NUMERIC, "C");
    // Each text box is measured once here, before the watermarks are copied onto every file's
    // record.
    for (TWmRec& w : o.Watermarks)
      if (w.IsText()) {
        const QSize box = WatermarkTextBoxSize(w.Font, w.Text);
        w.TextWidth = box.width();
        w.TextHeight = box.height();
      }
  }

  TSettingsStore settings(global.SettingsFile());
  TConsoleMessages messages;
  TConsoleQuestions questions;
  // Folder rules report through the console messages; the builder gets the console questions,
  // which always answer yes.
  TFolderRules folders(settings, messages);
  TJobBuilder builder(settings, catalogue, folders, questions);
  // Only options given on the command line override the settings file.
  if (o.Profile) builder.SetProfileCode(*o.Profile);
  if (o.OutputDir) builder.SetOutputFolder(*o.OutputDir);
  if (o.Zoom) builder.SetZoomMode(*o.Zoom);
  if (o.Threads) builder.SetCodecThreads(*o.Threads);
  // The builder's current code: the settings file's choice unless --profile was given.
  const int code = builder.ProfileCode();
  TFormatNameTable names;
  for (int category = 0; category < kBuiltInCategoryCount; ++category) names.FillBuiltIn(category);
  // A code with no built-in name is rejected with exit status 2.
  if (names.NameOfCode(code).empty()) {
    std::fprintf(stderr, "quenza-convert: no profile with code %d (see --list-profiles)\n", code);
    return 2;
  }

  TMediaProcessScope media;
  // --verbose shows library messages from info level up; otherwise only errors.
  GetLogger().SetLogLevel(o.Verbose ? llInfo : llError);
  InstallConsoleLog();
  // From here on Ctrl-C stops cleanly: outputs opened while tasks are set up are
  // removed with the rest of what did not convert.
  InstallInterruptHandler();
  TFFmpegVCL conv;
  // The callbacks below run on the threads that raise them, as the note before the event setup
  // says, so they lock printLock themselves.
  conv.SetTriggerEventInMainThread(false);
  // A library load failure exits with 1 and the loader's own error text.
  if (!conv.LoadLibraries("")) {
    std::fprintf(stderr, "quenza-convert: %s\n", conv.LastError().c_str());
    return 1;
  }

  // Entries and tasks.
  TFileEntries entries;
  TConversionRun run;
  builder.BeginRun();
  // Each file gets its own record with the same options; entries owns the records, and the row
  // index links a run file to its entry.
  for (const std::string& file : o.Files) {
    auto record = MakeFileRecord(file, std::string(), std::string());
    record->TrimStart = o.TrimStart;
    record->TrimLength = o.TrimLength;
    record->CropTop = o.Crop[0];
    record->CropBottom = o.Crop[1];
    record->CropLeft = o.Crop[2];
    record->CropRight = o.Crop[3];
    record->Brightness = o.Brightness;
    record->Contrast = o.Contrast;
    record->Saturation = o.Saturation;
    record->Exposure = o.Exposure;
    // AddWatermark returns a new slot that each option watermark is copied into.
    for (const TWmRec& w : o.Watermarks) record->AddWatermark() = w;
    const std::size_t row = entries.Add(std::move(record));
    TJobBuilder::TEntryTask task;
    try {
      // An EConvertError ends the whole program with 1, even when earlier files already have
      // tasks.
      task = builder.AddEntryTask(conv, *entries.At(row));
    } catch (const EConvertError& e) {
      std::fprintf(stderr, "quenza-convert: %s\n", e.what());
      return 1;
    }
    // A negative TaskIndex means no task could be made; the file is recorded as failed, so it
    // counts in the summary while the other files still run.
    if (task.TaskIndex >= 0) {
      run.AddTask(static_cast<int>(row), task.TaskIndex, file, task.OutputFile, task.PartialFile);
    } else {
      run.AddFailed(static_cast<int>(row), file, task.Error);
      std::fprintf(stderr, "quenza-convert: %s: %s\n", file.c_str(), task.Error.c_str());
    }
  }

  TConversionHook hook;
  // Maps the hook's task index back to that file's record through the run; an unknown task gets
  // nullptr.
  conv.OnCustomHook = hook.MakeCustomHookEvent([&](int taskIndex) -> const TlvFilesRecord* {
    const int row = run.RowOfTask(taskIndex);
    return row < 0 ? nullptr : entries.At(static_cast<std::size_t>(row));
  });

  // Events; terminate events come from the delivery thread, progress from the workers.
  // The printers are guarded by printLock; the run guards itself.
  std::mutex printLock;
  // Set by the terminate event whose TaskIndex is negative; RunTasks is handed this flag.
  std::atomic<bool> allDone{false};
  // One printer per task, created on its first progress event.
  std::map<int, std::unique_ptr<TProgressPrinter>> printers;
  // Tells the printers when more than one file may convert at once.
  const bool several = o.Jobs > 1 && o.Files.size() > 1;
  // Each line is flushed at once so a program reading stdout sees events as they happen.
  auto EmitJson = [&](const TJsonLine& line) { std::printf("%s\n", line.Text().c_str()); std::fflush(stdout); };
  conv.SetProgressInterval(500);
  conv.OnProgress = [&](TCustomFFmpegVCL*, PProgressInfo p) {
    run.Progress(*p);
    const auto file = run.FileOfTask(p->TaskIndex);
    // Progress for a task the run does not know is dropped.
    if (!file) return;
    std::lock_guard<std::mutex> g(printLock);
    if (o.Json) {
      EmitJson(TJsonLine()
               .Add("event", "progress")
               .Add("input", file->Input)
               .Add("output", file->Output)
               .Add("percent", p->TotalDuration > 0
                                   ? std::min(100.0, 100.0 * static_cast<double>(p->CurrentDuration) / p->TotalDuration)
                                   : -1.0)
               .Add("time", static_cast<double>(p->CurrentDuration) / 1e6)
               .Add("size", static_cast<std::int64_t>(p->CurrentSize))
               .Add("fps", p->FPS));
      return;
    }
    auto& printer = printers[p->TaskIndex];
    if (!printer)
      printer = std::make_unique<TProgressPrinter>(
          "[" + std::filesystem::path(file->Input).filename().string() + "] ", several);
    printer->Update(p->TotalDuration, p->CurrentDuration, p->CurrentSize, p->BitRate, p->FPS);
  };
  conv.OnTerminate = [&](TCustomFFmpegVCL* sender, const TTerminateInfo& info) {
    run.Terminated(*sender, info);
    // A negative task index marks the end of all tasks; nothing is printed for it.
    if (info.TaskIndex < 0) {
      allDone = true;
      return;
    }
    std::lock_guard<std::mutex> g(printLock);
    // A task that never reported progress has no printer to finish.
    if (auto it = printers.find(info.TaskIndex); it != printers.end()) it->second->Finish();
    const auto file = run.FileOfTask(info.TaskIndex);
    if (o.Json && file)
      EmitJson(TJsonLine()
               .Add("event", "finished")
               .Add("input", file->Input)
               .Add("output", file->Output)
               .Add("result", ResultText(*file))
               .Add("message", file->Message));
  };

  // Begin comes before RunTasks so the run's timing covers every task; afterwards tasks are
  // cleared and outputs of unfinished files deleted before the totals are read.
  run.Begin();
  const bool interrupted = RunTasks(conv, o.Jobs, allDone);
  conv.ClearTasks();
  run.RemoveUnfinishedOutputs();
  const double total = run.TotalSeconds();

  const auto files = run.Files();
  const int failures = run.NotConverted();
  // The JSON summary is one line holding per-file objects along with the counts.
  if (o.Json) {
    std::vector<TJsonLine> list;
    for (const auto& f : files)
      list.push_back(TJsonLine()
                         .Add("input", f.Input)
                         .Add("output", f.Output)
                         .Add("result", ResultText(f))
                         .Add("message", f.Message)
                         .Add("seconds", f.Seconds));
    EmitJson(TJsonLine()
                 .Add("event", "summary")
                 .Add("profile", code)
                 .Add("converted", run.Converted())
                 .Add("failed", failures)
                 .Add("seconds", total)
                 .Add("files", list));
  } else {
    // The text table goes to stderr, like the other messages, leaving stdout empty outside JSON
    // mode.
    std::fprintf(stderr, "\n%-8s  %8s  %s\n", "result", "seconds", "input -> output");
    for (const auto& f : files) {
      std::fputs(FormatC("%-8s  %8.1f  %s -> %s\n", ResultText(f), f.Seconds, f.Input.c_str(),
                         f.Output.empty() ? "-" : f.Output.c_str())
                     .c_str(),
                 stderr);
      // Only failed files with a message get the indented second line.
      if (f.Result == TConversionRun::TResult::Failed && !f.Message.empty())
        std::fprintf(stderr, "          %s\n", f.Message.c_str());
    }
    // The profile as the window names it; --profile names its own.
    const std::string profileName = o.Profile ? names.NameOfCode(code) : settings.FormatName();
    std::fprintf(stderr, "%d converted, %d not converted (%s)\n", run.Converted(), failures, profileName.c_str());
  }
  // An interrupt gives 130 even when files also failed.
  if (interrupted) return 130;
  return failures ? 1 : 0;
}

}  // namespace quenza::cli

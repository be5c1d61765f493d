/*
 * Runs the command-line engine mode. It parses the arguments into inputs and options, then builds
 * either one task holding all inputs with a single output, or one task per input written into a
 * folder. It runs them and reports the results. Pairs given with -I attach to the next input and
 * -O pairs to the output; both become the option-list text the converter parses. Progress and
 * terminate callbacks feed a TConversionRun that keeps each file's result, while a printer per
 * task shows progress under a lock. The exit code is 2 for a usage error, 130 after an interrupt,
 * 1 for a failed setup or any file not converted, and 0 otherwise.
 */
#include "cli/EngineMode.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/ConversionRun.h"
#include "app/OutputFiles.h"
#include "cli/Console.h"
#include "engine/FFmpegException.h"
#include "engine/NumberText.h"
#include "engine/OptionParse.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegVCL.h"

namespace quenza::cli {

namespace {

constexpr const char* kUsage =
    "Usage: quenza-convert --engine [-I NAME=VALUE]... INPUT [[-I NAME=VALUE]... INPUT]...\n"
    "                      [-O NAME=VALUE]... -o OUTPUT [--join] [--threads N]\n"
    "       quenza-convert --engine --jobs N --output-dir DIR --format EXT [--threads N]\n"
    "                      [-O NAME=VALUE]... INPUT...\n";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An input file together with the -I pairs that came before it on the command line.
struct Input {
  Pairs options;
  std::string file;
};

// The name is trimmed and lower-cased, and the value is kept as written: " Vcodec =libx264" gives
// vcodec and libx264. Without '=', the value is empty. An empty name fails.
bool SplitPair(const char* arg, std::pair<std::string, std::string>& out) {
  std::string s(arg);
  size_t eq = s.find('=');
  std::string name = LowerCase(Trim(eq == std::string::npos ? s : s.substr(0, eq)));
  if (name.empty()) return false;
  out = {name, eq == std::string::npos ? std::string() : s.substr(eq + 1)};
  return true;
}

// Option pairs as the lines of an option list.
std::string OptionLines(const Pairs& pairs) {
  std::string text;
  // Each pair becomes one name=value line in the order given, so a repeated name appears twice.
  for (const auto& [name, value] : pairs) text += name + "=" + value + "\n";
  return text;
}

int UsageError(const std::string& msg) {
  std::fprintf(stderr, "quenza-convert: %s\n%s", msg.c_str(), kUsage);
  // Every usage error exits with code 2.
  return 2;
}

}  // namespace

int RunEngineMode(int argc, char** argv) {
  std::vector<Input> inputs;
  Pairs pending, outputOptions;
  std::string output, outputDir, format;
  bool join = false;
  int jobs = 0;
  int threads = 0;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    // value() consumes the following argument by advancing i. When no argument follows, it returns
    // null.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    // -I pairs wait in pending until the next input claims them; -O pairs go straight to the
    // output's list.
    if (!std::strcmp(a, "-I") || !std::strcmp(a, "-O")) {
      const char* v = value(a);
      if (!v) return UsageError(std::string(a) + " needs NAME=VALUE");
      std::pair<std::string, std::string> opt;
      if (!SplitPair(v, opt)) return UsageError(std::string("bad option '") + v + "'");
      (a[1] == 'I' ? pending : outputOptions).push_back(opt);
    } else if (!std::strcmp(a, "-o")) {
      const char* v = value(a);
      if (!v) return UsageError("-o needs a file name");
      if (!output.empty()) return UsageError("only one output file");
      output = v;
    } else if (!std::strcmp(a, "--join")) {
      join = true;
    } else if (!std::strcmp(a, "--jobs")) {
      const char* v = value(a);
      // atoi gives 0 for non-numbers, so "x" is rejected just like 0.
      if (!v || std::atoi(v) < 1) return UsageError("--jobs needs a number of at least 1");
      jobs = std::atoi(v);
    } else if (!std::strcmp(a, "--threads")) {
      const char* v = value(a);
      char* end = nullptr;
      const long n = v ? std::strtol(v, &end, 10) : -1;
      // strtol must consume the whole string, so "8k" and an empty value are both rejected.
      if (!v || !*v || *end || n < 0 || n > kMaxCodecThreads)
        return UsageError("--threads needs a number from 0 (automatic) to 64");
      threads = static_cast<int>(n);
    } else if (!std::strcmp(a, "--output-dir")) {
      const char* v = value(a);
      if (!v) return UsageError("--output-dir needs a folder");
      outputDir = v;
    } else if (!std::strcmp(a, "--format")) {
      const char* v = value(a);
      if (!v || !*v) return UsageError("--format needs a file extension");
      // A leading dot is dropped, so ".mp4" and "mp4" both give mp4.
      format = v[0] == '.' ? v + 1 : v;
    } else if (a[0] == '-' && a[1] != '\0') {
      return UsageError(std::string("unknown argument '") + a + "'");
    } else {
      // The pending -I pairs move to this input, and the list starts afresh for the next one.
      inputs.push_back({std::move(pending), a});
      pending.clear();
    }
  }
  // Any of --jobs, --output-dir or --format chooses the folder form. That form then needs the
  // other two, except --jobs, which defaults to 1.
  const bool batch = jobs > 0 || !outputDir.empty() || !format.empty();
  if (inputs.empty()) return UsageError("no input file");
  if (!pending.empty()) return UsageError("-I options after the last input");
  if (batch) {
    if (jobs < 1) jobs = 1;
    if (outputDir.empty()) return UsageError("--output-dir is missing");
    if (format.empty()) return UsageError("--format is missing");
    if (!output.empty() || join) return UsageError("-o and --join do not go with --output-dir");
    for (const Input& in : inputs)
      if (!in.options.empty()) return UsageError("-I options do not go with --output-dir");
  } else if (output.empty()) {
    return UsageError("no output file (-o)");
  }

  TMediaProcessScope media;
  InstallConsoleLog();
  // From here on Ctrl-C stops cleanly: the output of the single form is finished; in
  // the batch form outputs are written under a temporary name and what did not convert
  // is removed.
  InstallInterruptHandler();
  TFFmpegVCL conv;
  // With no main-thread event loop here, events are delivered off the main thread, which the
  // callbacks below allow for.
  conv.SetTriggerEventInMainThread(false);
  conv.SetCodecThreads(threads);
  // If the libraries fail to load, the run ends with code 1 before any task exists.
  if (!conv.LoadLibraries("")) {
    std::fprintf(stderr, "quenza-convert: %s\n", conv.LastError().c_str());
    return 1;
  }

  // Tasks.
  TConversionRun run;
  TOutputOptions outOpts;
  outOpts.ExtOptions = OptionLines(outputOptions);
  outOpts.Join = join;
  if (!batch) {
    TInputOptions inOpts;
    // The first input's -I pairs reach the task through AddTask. Later inputs are added to that
    // same task one by one.
    inOpts.ExtOptions = OptionLines(inputs[0].options);
    const int t = conv.AddTask(inputs[0].file, &inOpts);
    if (t < 0) {
      std::fprintf(stderr, "quenza-convert: %s\n", conv.LastError().c_str());
      return 1;
    }
    // Further inputs of the same task (join or extra streams).
    TFFmpeg* task = conv.Task(t);
    try {
      for (size_t i = 1; i < inputs.size(); ++i) {
        // The next input's index is the current count, so inputs keep their command-line order.
        // Past kMaxInputFiles the run stops with an error.
        const int index = task->InputFileCount();
        if (index >= kMaxInputFiles) throw FFmpegException("Too many input files");
        // The options are stored at the input's index before ApplyInputOptions reads them and
        // before the file is added.
        task->InputOptions[index].ExtOptions = OptionLines(inputs[i].options);
        ApplyInputOptions(*task, task->InputOptions[index], inputs[i].file);
        if (!task->AddInputFile(inputs[i].file)) throw FFmpegException(task->LastErrorText());
        // Each added input gets its own probe, attached to the context just opened for it.
        task->Probes[index] = std::make_unique<TAVProbe>();
        task->Probes[index]->AttachContext(task->InputContext(index));
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quenza-convert: %s\n", e.what());
      return 1;
    }
    if (!conv.SetOutputFile(t, output, &outOpts)) {
      std::fprintf(stderr, "quenza-convert: %s\n", conv.LastError().c_str());
      return 1;
    }
    // The single task is file 0 of the run.
    run.AddTask(0, t, inputs[0].file, output);
  } else {
    std::error_code ec;
    // The folder is created together with all its parents; an existing folder is accepted.
    std::filesystem::create_directories(outputDir, ec);
    // The temporary name says nothing of the format: the extension asked for does.
    TOutputOptions batchOpts = outOpts;
    const TOptionLines lines = ParseExtOptions(outOpts.ExtOptions);
    // An explicit -O f=... keeps its muxer. Otherwise the muxer comes from the extension: --format
    // mkv asks MuxerForFile about output.mkv.
    if (std::none_of(lines.begin(), lines.end(), [](const auto& line) { return line.first == "f"; }))
      batchOpts.FileFormat = MuxerForFile("output." + format);
    // An output replaces a file of its name only once it converted.
    run.SetReplace(TReplace::Allowed);
    std::map<std::string, std::string> outputOf;  // output -> the input it came from
    for (size_t i = 0; i < inputs.size(); ++i) {
      const Input& in = inputs[i];
      // The output keeps the input's stem inside the output folder: /in/a.mov with --output-dir
      // out and --format mp4 gives out/a.mp4.
      const std::string out =
          (std::filesystem::path(outputDir) / (std::filesystem::path(in.file).stem().string() + "." + format)).string();
      std::string error;
      // Example: a.mov and a.avi both map to a.mp4, so the second becomes a failure and gets no
      // task.
      if (const auto same = outputOf.find(out); same != outputOf.end()) {
        // Two inputs of the same name would write one file at once.
        error = "Output file '" + out + "' is the output of '" + same->second + "' already";
        run.AddFailed(static_cast<int>(i), in.file, error);
        std::fprintf(stderr, "quenza-convert: %s: %s\n", in.file.c_str(), error.c_str());
        continue;
      }
      const int t = conv.AddTask(in.file);
      // The task writes to partial, and the run is given both names.
      const std::string partial = PartialOutputName(out);
      if (t < 0) {
        error = conv.LastError();
      } else if (!conv.SetOutputFile(t, partial, &batchOpts)) {
        error = conv.LastError();
        // The task is removed so that it does not stay among the tasks to run without an output.
        conv.RemoveTask(t);
      } else {
        // Only outputs of tasks that were set up are recorded. A name whose first claimant failed
        // is therefore still free for a later input.
        outputOf[out] = in.file;
        run.AddTask(static_cast<int>(i), t, in.file, out, partial);
        continue;
      }
      // Failures keep their input's index i, just like the inputs that got a task.
      run.AddFailed(static_cast<int>(i), in.file, error);
      std::fprintf(stderr, "quenza-convert: %s: %s\n", in.file.c_str(), error.c_str());
    }
  }

  // Events. Terminate events come from the delivery thread; the printers are guarded
  // by printLock, the run guards itself.
  std::mutex printLock;
  std::atomic<bool> allDone{false};
  std::map<int, std::unique_ptr<TProgressPrinter>> printers;
  const bool single = !batch;
  conv.SetProgressInterval(500);
  // Each task's printer is made on its first progress event. The folder form labels it with the
  // input's file name and prints whole lines, since parallel tasks would overwrite one shared
  // line. The single form redraws one line in place without a label.
  conv.OnProgress = [&](TCustomFFmpegVCL*, PProgressInfo p) {
    run.Progress(*p);
    std::lock_guard<std::mutex> g(printLock);
    auto& printer = printers[p->TaskIndex];
    if (!printer) {
      const auto file = run.FileOfTask(p->TaskIndex);
      std::string label =
          single || !file ? "" : "[" + std::filesystem::path(file->Input).filename().string() + "] ";
      printer = std::make_unique<TProgressPrinter>(label, !single);
    }
    printer->Update(p->TotalDuration, p->CurrentDuration, p->CurrentSize, p->BitRate, p->FPS);
  };
  conv.OnTerminate = [&](TCustomFFmpegVCL* sender, const TTerminateInfo& info) {
    run.Terminated(*sender, info);
    // A negative task index marks the end of all tasks and releases the wait in RunTasks.
    if (info.TaskIndex < 0) {
      allDone = true;
      return;
    }
    std::lock_guard<std::mutex> g(printLock);
    // A task that never reported progress has no printer and nothing to finish.
    if (auto it = printers.find(info.TaskIndex); it != printers.end()) it->second->Finish();
  };

  run.Begin();
  // The folder form passes jobs as the thread count of RunTasks; the single form passes 1.
  const bool interrupted = RunTasks(conv, batch ? jobs : 1, allDone);
  conv.ClearTasks();
  // Only the folder form writes partial outputs, so only it removes what did not finish.
  if (batch) run.RemoveUnfinishedOutputs();

  const auto files = run.Files();
  for (const auto& f : files)
    if (f.Result == TConversionRun::TResult::Failed && f.TaskIndex >= 0)
      std::fprintf(stderr, "quenza-convert: %s: %s\n", f.Input.c_str(), f.Message.c_str());
  const int failures = run.NotConverted();
  if (batch) {
    // The table lists every input with its result, its time and its output, or "-" when it has
    // none.
    std::fprintf(stderr, "\n%-8s  %8s  %s\n", "result", "seconds", "input -> output");
    for (const auto& f : files)
      std::fputs(FormatC("%-8s  %8.1f  %s -> %s\n", TConversionRun::ResultText(f.Result), f.Seconds,
                         f.Input.c_str(), f.Output.empty() ? "-" : f.Output.c_str())
                     .c_str(),
                 stderr);
    std::fprintf(stderr, "%d converted, %d not converted\n", run.Converted(), failures);
  }
  // An interrupt decides the exit code even when every file converted.
  if (interrupted) return 130;
  return failures ? 1 : 0;
}

}  // namespace quenza::cli

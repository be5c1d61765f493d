// Run bookkeeping: the task-to-row map, results and each file's own time, with real
// conversions several at a time; the worker priorities of the "priority" setting.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/ConversionRun.h"
#include "app/OutputFiles.h"
#include "media/FFmpegVCL.h"
#include "support/ConverterSuite.h"
#include "support/ReadOnlyFolder.h"
#include "support/TempFolder.h"
#include "support/TestMedia.h"

namespace quenza {
namespace {

using test::MakeMedia;
using test::MediaSpec;

TEST(app_RunRules, PriorityOfTheSetting) {
  EXPECT_EQ(PriorityFromSetting(0), TCustomFFmpeg::tpIdle);
  EXPECT_EQ(PriorityFromSetting(1), TCustomFFmpeg::tpNormal);
  EXPECT_EQ(PriorityFromSetting(2), TCustomFFmpeg::tpLower);
  EXPECT_EQ(PriorityFromSetting(3), TCustomFFmpeg::tpLowest);
  EXPECT_FALSE(PriorityFromSetting(4));
  EXPECT_FALSE(PriorityFromSetting(-1));
}

TEST(app_RunRules, MapResultsAndRemovalOfUnfinishedOutputs) {
  test::TTempFolder temp("quenza-run");
  ASSERT_TRUE(temp.Ok());
  TConversionRun run;
  run.AddTask(0, 0, "a.mp4", temp.File("a_(new).mp4"));
  run.AddFailed(1, "b.mp4", "cannot open");
  run.AddTask(2, 1, "c.mp4", temp.File("c_(new).mp4"));
  run.AddTask(4, 2, "d.mp4", temp.File("d_(new).mp4"));
  EXPECT_EQ(run.TaskMap(), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(run.RowOfTask(1), 2);
  EXPECT_EQ(run.RowOfTask(7), -1);
  for (const char* name : {"a_(new).mp4", "c_(new).mp4", "d_(new).mp4"}) test::WriteText(temp.File(name), "x");

  run.Begin();
  TProgressInfo p;
  p.TaskIndex = 1;
  p.CurrentDuration = 250;
  p.TotalDuration = 1000;
  EXPECT_EQ(run.Progress(p), 25);
  p.TotalDuration = 0;  // a length not known: no percentage
  EXPECT_EQ(run.Progress(p), std::nullopt);
  EXPECT_EQ(run.Terminated(TTerminateInfo{0, true, false, ""}, 1.5), 0);
  EXPECT_EQ(run.Terminated(TTerminateInfo{1, false, false, ""}, 0.5), 2);
  EXPECT_EQ(run.Terminated(TTerminateInfo{9, true, false, ""}, 0.5), -1);
  run.Finished();  // task 2 never ran

  const auto files = run.Files();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].Result, TConversionRun::TResult::Done);
  EXPECT_EQ(files[0].Percent, 100);
  EXPECT_DOUBLE_EQ(files[0].Seconds, 1.5);
  EXPECT_EQ(files[1].Result, TConversionRun::TResult::Failed);
  EXPECT_EQ(files[1].Message, "cannot open");
  EXPECT_EQ(files[2].Result, TConversionRun::TResult::Stopped);
  EXPECT_EQ(files[2].Percent, 25);
  EXPECT_EQ(files[3].Result, TConversionRun::TResult::Stopped);
  EXPECT_EQ(run.Converted(), 1);
  EXPECT_EQ(run.NotConverted(), 3);

  const auto removed = run.RemoveUnfinishedOutputs();
  EXPECT_EQ(removed.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(temp.File("a_(new).mp4")));
  EXPECT_FALSE(std::filesystem::exists(temp.File("c_(new).mp4")));
  EXPECT_FALSE(std::filesystem::exists(temp.File("d_(new).mp4")));
}

class app_RunConversions : public test::TConverterSuite {
 protected:
  static std::string Clip(double seconds) {
    MediaSpec s;
    s.container = "mp4";
    s.videoCodec = "libx264";
    s.width = 96;
    s.height = 64;
    s.duration = seconds;
    return MakeMedia(s);
  }
  // Adds a task converting the clip into the folder; the task index.
  int Add(TFFmpegVCL& conv, const std::string& clip, const std::string& out) {
    const int t = conv.AddTask(clip);
    EXPECT_GE(t, 0) << conv.LastError();
    TOutputOptions o;
    o.ExtOptions = "vcodec=mpeg4";
    o.CustomHook = true;
    EXPECT_TRUE(conv.SetOutputFile(t, out, &o)) << conv.LastError();
    return t;
  }
  // Adds a task converting the clip into the temporary name of out, in out's format.
  int AddPartial(TFFmpegVCL& conv, const std::string& clip, const std::string& out) {
    const int t = conv.AddTask(clip);
    EXPECT_GE(t, 0) << conv.LastError();
    TOutputOptions o;
    o.ExtOptions = "vcodec=mpeg4";
    o.FileFormat = MuxerForFile(out);
    o.CustomHook = true;
    EXPECT_TRUE(conv.SetOutputFile(t, PartialOutputName(out), &o)) << conv.LastError();
    return t;
  }
  // Runs the converter's tasks threadCount at a time until the final event.
  static void Run(TFFmpegVCL& conv, TConversionRun& run, int threadCount) {
    std::atomic<bool> over{false};
    conv.OnTerminate = [&](TCustomFFmpegVCL* sender, const TTerminateInfo& info) {
      run.Terminated(*sender, info);
      if (info.TaskIndex < 0) over = true;
    };
    run.Begin();
    conv.StartTask(threadCount);
    while (!over) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    conv.ClearTasks();
  }

  test::TTempFolder temp_{"quenza-runconv"};
};

// Three files of different lengths, two at a time, each frame held for a fixed time by
// the hook: every file's seconds cover at least its own frames' hold time, however the
// runs overlap, and no file's time exceeds the whole run.
TEST_F(app_RunConversions, EachFileIsTimedFromItsOwnStartToItsOwnEnd) {
  TFFmpegVCL conv;
  conv.SetTriggerEventInMainThread(false);
  const double lengths[] = {1.0, 0.4, 0.8};  // 25, 10 and 20 frames
  TConversionRun run;
  for (int i = 0; i < 3; ++i) {
    const std::string out = temp_.File("out" + std::to_string(i) + ".avi");
    run.AddTask(i, Add(conv, Clip(lengths[i]), out), "in" + std::to_string(i), out);
  }
  conv.OnCustomHook = [](TCustomFFmpegVCL*, PHookInfo info) {
    info->Update = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  Run(conv, run, 2);

  const auto files = run.Files();
  ASSERT_EQ(files.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const auto& f = files[static_cast<std::size_t>(i)];
    EXPECT_EQ(f.Result, TConversionRun::TResult::Done) << f.Message;
    const double held = lengths[i] * 25 * 0.020;
    EXPECT_GE(f.Seconds, held * 0.95) << "file " << i;
    EXPECT_LE(f.Seconds, run.TotalSeconds()) << "file " << i;
  }
}

// Each output is written under its temporary name and takes its final name only when it
// converted: a file stopped half-way and one whose final name was taken meanwhile leave
// nothing under their final names (the file that took the name is left alone), and no
// temporary is left behind.
TEST_F(app_RunConversions, OutputsTakeTheirNamesOnlyWhenConverted) {
  TFFmpegVCL conv;
  conv.SetTriggerEventInMainThread(false);
  const std::string clip = Clip(1.0);
  std::vector<std::string> outs;
  TConversionRun run;
  for (int i = 0; i < 3; ++i) {
    outs.push_back(temp_.File("out" + std::to_string(i) + ".avi"));
    run.AddTask(i, AddPartial(conv, clip, outs[i]), "in", outs[i], PartialOutputName(outs[i]));
  }
  std::atomic<bool> stopHere{false}, stopAsked{false};
  std::atomic<bool> partialSeen{false}, finalSeen{false};
  conv.OnCustomHook = [&](TCustomFFmpegVCL*, PHookInfo info) {
    info->Update = false;
    if (info->FrameNumber != 5) return;
    const std::string& out = outs[static_cast<std::size_t>(info->TaskIndex)];
    partialSeen = partialSeen || std::filesystem::exists(PartialOutputName(out));
    finalSeen = finalSeen || std::filesystem::exists(out);
    if (info->TaskIndex == 1) {
      // Held until the stop is on its way, so that the file cannot end first.
      stopHere = true;
      for (int i = 0; i < 500 && !stopAsked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (info->TaskIndex == 2) {
      test::WriteText(out, "the user's own file");
    }
  };
  std::atomic<bool> over{false};
  conv.OnTerminate = [&](TCustomFFmpegVCL* sender, const TTerminateInfo& info) {
    run.Terminated(*sender, info);
    if (info.TaskIndex < 0) over = true;
  };
  run.Begin();
  conv.StartTask(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!stopHere && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(stopHere);
  EXPECT_TRUE(conv.StopTask(1, false));
  stopAsked = true;
  while (!over && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(over);
  conv.ClearTasks();

  EXPECT_TRUE(partialSeen);
  EXPECT_FALSE(finalSeen) << "a final name appeared while its file converted";
  const auto files = run.Files();
  EXPECT_EQ(files[0].Result, TConversionRun::TResult::Done) << files[0].Message;
  EXPECT_EQ(files[1].Result, TConversionRun::TResult::Stopped);
  EXPECT_EQ(files[2].Result, TConversionRun::TResult::Failed);
  EXPECT_EQ(files[2].Message, "Cannot give the converted file its name " + outs[2] + ": File exists");
  EXPECT_NEAR(static_cast<double>(test::ReadMediaInfo(outs[0]).durationUs) / 1e6, 1.0, 0.1);
  EXPECT_FALSE(std::filesystem::exists(outs[1]));
  // Tidying up after the run touches none of the final names.
  EXPECT_TRUE(run.RemoveUnfinishedOutputs().empty());
  EXPECT_EQ(test::ReadText(outs[2]), "the user's own file");
  for (const auto& f : files) {
    EXPECT_EQ(f.Partial, "");
    EXPECT_FALSE(std::filesystem::exists(PartialOutputName(f.Output))) << f.Output;
  }
}

// The output folder became read-only during the conversion: the file cannot take its
// name, which makes it failed with the reason; its temporary stays out of the final name
// (and is named, to be removed once that is possible).
TEST_F(app_RunConversions, AFolderThatBecameReadOnlyFailsTheFile) {
  const std::string folder = temp_.File("locked");
  std::filesystem::create_directories(folder);
  const std::string out = folder + "/clip_(new).avi";
  TFFmpegVCL conv;
  conv.SetTriggerEventInMainThread(false);
  TConversionRun run;
  run.AddTask(0, AddPartial(conv, Clip(0.5), out), "in", out, PartialOutputName(out));
  std::unique_ptr<test::TReadOnlyFolder> locked;
  conv.OnCustomHook = [&](TCustomFFmpegVCL*, PHookInfo info) {
    info->Update = false;
    if (info->FrameNumber == 3) locked = std::make_unique<test::TReadOnlyFolder>(folder);
  };
  Run(conv, run, 1);
  ASSERT_TRUE(locked);
  if (!locked->Ok()) GTEST_SKIP() << "the folder cannot be made read-only here";
  const auto file = run.Files().at(0);
  EXPECT_EQ(file.Result, TConversionRun::TResult::Failed);
  EXPECT_EQ(file.Message.rfind("Cannot give the converted file its name " + out + ": ", 0), 0u) << file.Message;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(file.Partial, PartialOutputName(out));
  locked.reset();
  EXPECT_EQ(run.RemoveUnfinishedOutputs(), (std::vector<std::string>{PartialOutputName(out)}));
  EXPECT_FALSE(std::filesystem::exists(PartialOutputName(out)));
  EXPECT_EQ(run.Files().at(0).Partial, "");
}

// The worker thread runs with the policy and nice value of the setting; the hook runs
// on that thread.
TEST_F(app_RunConversions, WorkerThreadPriority) {
  struct Case {
    int setting;
    int policy;
    int nice;
  };
  const Case cases[] = {{0, SCHED_IDLE, -1}, {2, SCHED_OTHER, 5}, {3, SCHED_OTHER, 15}};
  for (const Case& c : cases) {
    TFFmpegVCL conv;
    conv.SetTriggerEventInMainThread(false);
    conv.ThreadPriority = *PriorityFromSetting(c.setting);
    Add(conv, Clip(0.2), temp_.File("prio" + std::to_string(c.setting) + ".avi"));
    std::atomic<int> policy{-2}, nice{-100};
    conv.OnCustomHook = [&](TCustomFFmpegVCL*, PHookInfo info) {
      info->Update = false;
      const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
      policy = sched_getscheduler(tid);
      errno = 0;
      nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    };
    TConversionRun run;
    run.AddTask(0, 0, "in", "out");
    Run(conv, run, 1);
    EXPECT_EQ(run.Converted(), 1);
    EXPECT_EQ(policy, c.policy) << "setting " << c.setting;
    if (c.nice >= 0) {
      EXPECT_EQ(nice, c.nice) << "setting " << c.setting;
    }
  }
}

}  // namespace
}  // namespace quenza

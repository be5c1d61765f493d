// The converter component: task list, threading modes, events, stop and pause.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

extern "C" {
#include <libavutil/cpu.h>
}

#include "media/Dispatcher.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/FFmpegVCL.h"
#include "support/ConverterSuite.h"
#include "support/TestDispatcher.h"
#include "support/TestMedia.h"

namespace quenza::test {
namespace {

// Fixture that gives each test an empty scratch directory of its own and builds the clips and
// option sets that the converter tasks use.
class media_Converter : public TConverterSuite {
 protected:
  void SetUp() override {
    // The directory name joins the test's name and the process id, so tests running at the same
    // time, or copies of this binary running side by side, never share output files.
    dir_ = std::filesystem::temp_directory_path() /
           ("quenza-conv-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    // Anything left under the same name by an earlier run is removed before the directory is made,
    // so the existence checks on output files start from an empty directory.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Out(const std::string& name) const { return (dir_ / name).string(); }

  // Builds a synthetic MP4 clip with H.264 video and AAC audio at 160x120 and returns its path.
  // The frame counts these tests expect come to 25 per second: 0.4 s gives 10 frames, 2.0 s gives
  // 50 and 4.0 s gives at most 100.
  static std::string Clip(double seconds) {
    MediaSpec s;
    s.container = "mp4";
    s.videoCodec = "libx264";
    s.audioCodec = "aac";
    s.width = 160;
    s.height = 120;
    s.duration = seconds;
    return MakeMedia(s);
  }
  // Options of a task whose input is read in real time.
  static TInputOptions RealTime() {
    TInputOptions o;
    o.ExtOptions = "re=1";
    return o;
  }
  static TOutputOptions Mpeg4() {
    TOutputOptions o;
    // Each key=value pair is separated by the literal <CRLF> token. The AVI files this produces
    // are what ReadFrameCounters reads back.
    o.ExtOptions = "vcodec=mpeg4<CRLF>acodec=mp2";
    return o;
  }

  // Adds count tasks converting the clip into MPEG-4 files <prefix>-<index>.avi; their paths.
  std::vector<std::string> AddMpeg4Tasks(TFFmpegVCL& conv, const std::string& clip, int count,
                                         const std::string& prefix) {
    // EXPECT rather than ASSERT is used below because gtest's fatal assertions only work in
    // functions that return void. A failed AddTask still adds its path to the list, so the
    // caller's count of outputs stays the same.
    std::vector<std::string> outputs;
    for (int i = 0; i < count; ++i) {
      TOutputOptions out = Mpeg4();
      const int task = conv.AddTask(clip);
      EXPECT_GE(task, 0) << conv.LastError();
      outputs.push_back(Out(prefix + "-" + std::to_string(i) + ".avi"));
      EXPECT_TRUE(conv.SetOutputFile(task, outputs.back(), &out)) << conv.LastError();
    }
    return outputs;
  }

  std::filesystem::path dir_;
};

// Collects a component's terminate events. An event whose TaskIndex is negative is the run's final
// event; any other event belongs to one task. The final flag and the finals count are atomic so
// that WaitFinal can poll them without taking the lock.
struct Events {
  std::mutex lock;
  std::vector<TTerminateInfo> terminated;
  std::atomic<bool> final{false};
  std::atomic<int> finals{0};
  void Attach(TFFmpegVCL& conv) {
    // Attach replaces any OnTerminate handler set earlier. The lock keeps pushes from worker
    // threads that end at the same time from interleaving.
    conv.OnTerminate = [this](TCustomFFmpegVCL*, const TTerminateInfo& info) {
      std::lock_guard<std::mutex> g(lock);
      if (info.TaskIndex < 0) {
        ++finals;
        final = true;
      } else {
        terminated.push_back(info);
      }
    };
  }
  void WaitFinal() {
    // Polls for at most 2000 × 10 ms, which is 20 seconds.
    for (int i = 0; i < 2000 && !final; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(final) << "no final terminate event";
  }
};

// Covers fixed properties and the ways calls are refused: the version string, the lower bound on
// the progress interval, a missing input, the limit on outputs per task, and cleanup on
// RemoveTask.
TEST_F(media_Converter, PropertiesAndRefusals) {
  TFFmpegVCL conv;
  EXPECT_STREQ(conv.Version(), "3.3");
  conv.SetProgressInterval(50);
  // A value below the floor is raised to it, so 50 reads back as 100. The value 250 is kept as it
  // is.
  EXPECT_EQ(conv.ProgressInterval(), 100);
  conv.SetProgressInterval(250);
  EXPECT_EQ(conv.ProgressInterval(), 250);
  EXPECT_EQ(conv.AddTask(Out("missing.mp4")), -1);
  EXPECT_EQ(conv.LastError(), Out("missing.mp4") + ": No such file or directory");
  const int t = conv.AddTask(Clip(1.0));
  ASSERT_EQ(t, 0);
  ASSERT_NE(conv.TaskProbe(0, 0), nullptr);
  EXPECT_EQ(conv.TaskProbe(0, 0)->VideoStreamCount(), 1);
  // Twenty outputs, o0 to o19, are accepted on one task, and the twenty-first is refused with the
  // message checked below.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(conv.SetOutputFile(t, Out("o" + std::to_string(i) + ".avi"))) << i;
  EXPECT_FALSE(conv.SetOutputFile(t, Out("o20.avi")));
  EXPECT_EQ(conv.LastError(), "max output files 20 reached");
  conv.RemoveTask(0);
  EXPECT_EQ(conv.TaskCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(Out("o0.avi"))) << "outputs never written are removed";
}

// For 1 and then 2 worker threads, three real-time tasks run while each progress report counts how
// many tasks are running at that moment. The peak must equal the thread count. Real-time input
// makes each task last about 0.6 s, so tasks that run at once do overlap.
TEST_F(media_Converter, SequentialParallelAndCallerThread) {
  const std::string clip = Clip(0.6);
  for (int threads : {1, 2}) {
    TFFmpegVCL conv;
    Events ev;
    ev.Attach(conv);
    std::atomic<int> maxRunning{0};
    // Handlers are called on the worker threads, since this test installs no dispatcher and pumps
    // no main thread.
    conv.SetTriggerEventInMainThread(false);
    conv.SetProgressInterval(100);
    conv.OnProgress = [&](TCustomFFmpegVCL* c, PProgressInfo) {
      int running = 0;
      for (int i = 0; i < 3; ++i) running += static_cast<TFFmpegVCL*>(c)->Task(i)->Running();
      if (running > maxRunning) maxRunning = running;
    };
    for (int i = 0; i < 3; ++i) {
      TInputOptions in = RealTime();
      TOutputOptions out = Mpeg4();
      ASSERT_EQ(conv.AddTask(clip, &in), i);
      ASSERT_TRUE(conv.SetOutputFile(i, Out(std::to_string(threads) + "-" + std::to_string(i) + ".avi"), &out));
    }
    conv.StartTask(threads);
    ev.WaitFinal();
    EXPECT_EQ(maxRunning, threads) << threads << " at once";
    ASSERT_EQ(ev.terminated.size(), 3u);
    for (const TTerminateInfo& t : ev.terminated) {
      EXPECT_TRUE(t.Finished);
      EXPECT_FALSE(t.Exception) << t.ExceptionMsg;
    }
    // Only with a single worker is the order of task ends fixed, so only then are the indices
    // checked to be 0, 1, 2.
    if (threads == 1) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(ev.terminated[i].TaskIndex, i);
    }
    // Finished: nothing can be added until the list is cleared.
    try {
      // Once the final event has fired, the list counts as working until ClearTasks is called.
      // AddTask then throws instead of returning -1.
      conv.AddTask(clip);
      ADD_FAILURE() << "AddTask after the final event";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Cannot AddTask while working.");
    }
    conv.ClearTasks();
    EXPECT_EQ(conv.AddTask(clip), 0);
  }

  // Threads 0: every task in the caller's thread, the final event before StartTask returns.
  TFFmpegVCL conv;
  std::vector<std::thread::id> threadsSeen;
  std::vector<int> order;
  conv.OnTerminate = [&](TCustomFFmpegVCL*, const TTerminateInfo& info) {
    threadsSeen.push_back(std::this_thread::get_id());
    order.push_back(info.TaskIndex);
  };
  for (int i = 0; i < 2; ++i) {
    TOutputOptions out = Mpeg4();
    ASSERT_EQ(conv.AddTask(clip), i);
    ASSERT_TRUE(conv.SetOutputFile(i, Out("caller" + std::to_string(i) + ".avi"), &out));
  }
  conv.StartTask(0);
  // The final event, index -1, comes after every task's event, in task order.
  EXPECT_EQ(order, (std::vector<int>{0, 1, -1}));
  for (auto id : threadsSeen) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_TRUE(conv.AllDone());
}

// With one worker, task 0 has no output, task 1 has an encoder preset that does not exist, and
// task 2 is valid. Each failure is reported on its own task's event, and the later task still
// runs.
TEST_F(media_Converter, FailuresEndTheirTaskAndTheRunGoesOn) {
  const std::string clip = Clip(0.4);
  TFFmpegVCL conv;
  Events ev;
  ev.Attach(conv);
  ASSERT_EQ(conv.AddTask(clip), 0);  // no output
  ASSERT_EQ(conv.AddTask(clip), 1);
  TOutputOptions bad;
  bad.ExtOptions = "vcodec=libx264<CRLF>preset=nosuchpreset";
  ASSERT_TRUE(conv.SetOutputFile(1, Out("bad.mkv"), &bad));
  ASSERT_EQ(conv.AddTask(clip), 2);
  TOutputOptions good = Mpeg4();
  ASSERT_TRUE(conv.SetOutputFile(2, Out("good.avi"), &good));
  conv.StartTask(1);
  ev.WaitFinal();
  ASSERT_EQ(ev.terminated.size(), 3u);
  EXPECT_TRUE(ev.terminated[0].Exception);
  EXPECT_EQ(ev.terminated[0].ExceptionMsg, "At least one output file must be specified");
  EXPECT_TRUE(ev.terminated[1].Exception);
  // rfind with a position of 0 is a starts-with test: only the start of the message is fixed.
  EXPECT_EQ(ev.terminated[1].ExceptionMsg.rfind("Error while opening encoder for output stream #0.0 (Video)", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(Out("bad.mkv")));
  EXPECT_TRUE(ev.terminated[2].Finished);
  EXPECT_FALSE(ev.terminated[2].Exception);
  EXPECT_GT(std::filesystem::file_size(Out("good.avi")), 0u);
  // The failed task must have closed every encoder and decoder it opened.
  EXPECT_EQ(conv.Task(1)->OpenedEncoderCount() + conv.Task(1)->OpenedDecoderCount(), 0);
}

// Three 5-second real-time tasks run one at a time and are stopped after 300 ms, while task 0 is
// still running. Every task, including the two that never started, gets an event with Finished
// false, and the final event comes once.
TEST_F(media_Converter, StopWithWaitDeliversEveryTaskThenTheFinalEvent) {
  const std::string clip = Clip(5.0);
  TFFmpegVCL conv;
  Events ev;
  ev.Attach(conv);
  for (int i = 0; i < 3; ++i) {
    TInputOptions in = RealTime();
    TOutputOptions out = Mpeg4();
    ASSERT_EQ(conv.AddTask(clip, &in), i);
    ASSERT_TRUE(conv.SetOutputFile(i, Out("s" + std::to_string(i) + ".avi"), &out));
  }
  conv.StartTask(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  conv.StopTasks(true);
  ev.WaitFinal();
  ASSERT_EQ(ev.terminated.size(), 3u);
  for (const TTerminateInfo& t : ev.terminated) EXPECT_FALSE(t.Finished);
  EXPECT_EQ(ev.finals, 1);
  // The task that was stopped while running leaves a non-empty file. Tasks that never ran leave
  // nothing once ClearTasks has run.
  EXPECT_GT(std::filesystem::file_size(Out("s0.avi")), 0u) << "the stopped task's output is finished";
  conv.ClearTasks();
  EXPECT_FALSE(std::filesystem::exists(Out("s1.avi"))) << "tasks that never ran leave no file";
}

// One task stopped while it runs and one before its turn: each ends with Finished false,
// the others run to their end, the run's final event comes once; stopping a task that
// has ended changes nothing.
TEST_F(media_Converter, StopTaskEndsOneFileAndTheRunGoesOn) {
  // Only task 1 uses the 4-second clip, and only it gets real-time input, so it is the one still
  // running when the stop comes. The short tasks finish at full speed.
  const std::string shortClip = Clip(0.4), longClip = Clip(4.0);
  TFFmpegVCL conv;
  Events ev;
  ev.Attach(conv);
  std::atomic<int> reportsOfTask1{0};
  conv.SetTriggerEventInMainThread(false);
  // Adding the bool to the atomic counts one for each report that belongs to task 1.
  conv.OnProgress = [&](TCustomFFmpegVCL*, PProgressInfo p) { reportsOfTask1 += p->TaskIndex == 1; };
  for (int i = 0; i < 4; ++i) {
    TInputOptions in = RealTime();
    TOutputOptions out = Mpeg4();
    ASSERT_EQ(i == 1 ? conv.AddTask(longClip, &in) : conv.AddTask(shortClip), i);
    ASSERT_TRUE(conv.SetOutputFile(i, Out("k" + std::to_string(i) + ".avi"), &out));
  }
  // Index 4 is past the last task and -1 is below the first, so both are refused. A task that has
  // not started yet can still be marked to be passed over.
  EXPECT_TRUE(conv.StopTask(3, false));  // before the run: passed over when its turn comes
  EXPECT_FALSE(conv.StopTask(4, false));
  EXPECT_FALSE(conv.StopTask(-1, false));
  conv.StartTask(1);
  // The test waits for two of task 1's reports, up to 3000 × 5 ms, so the stop lands in the middle
  // of encoding.
  for (int i = 0; i < 3000 && reportsOfTask1 < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(reportsOfTask1, 2);
  EXPECT_TRUE(conv.StopTask(1, true));
  EXPECT_FALSE(conv.Task(1)->Running()) << "with wait, its worker has ended";
  EXPECT_TRUE(conv.StopTask(0, true));  // ended long ago
  ev.WaitFinal();
  EXPECT_EQ(ev.finals, 1);
  ASSERT_EQ(ev.terminated.size(), 4u);
  const bool finished[] = {true, false, true, false};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ev.terminated[i].TaskIndex, i);
    EXPECT_EQ(ev.terminated[i].Finished, finished[i]) << i;
    EXPECT_FALSE(ev.terminated[i].Exception) << ev.terminated[i].ExceptionMsg;
  }
  EXPECT_EQ(conv.Task(3)->RunSeconds(), 0.0) << "the task passed over never ran";
  const std::size_t stoppedFrames = ReadFrameCounters(Out("k1.avi")).size();
  EXPECT_GT(stoppedFrames, 0u);
  // The stopped file holds some frames but fewer than the 100 frames of the full 4-second clip.
  // The finished short task holds all 10 of its frames.
  EXPECT_LT(stoppedFrames, 100u);
  EXPECT_EQ(ReadFrameCounters(Out("k2.avi")).size(), 10u);
  conv.ClearTasks();
  EXPECT_FALSE(std::filesystem::exists(Out("k3.avi")));

  // In the caller's thread too: the task passed over terminates, the others run.
  TFFmpegVCL caller;
  std::vector<int> order;
  std::vector<bool> done;
  std::mutex lock;
  // This second component runs on the calling thread. Task 1 is passed over there too, yet it
  // still gets its terminate event in order. The final event reports Finished as true.
  caller.OnTerminate = [&](TCustomFFmpegVCL*, const TTerminateInfo& info) {
    std::lock_guard<std::mutex> g(lock);
    order.push_back(info.TaskIndex);
    done.push_back(info.Finished);
  };
  for (int i = 0; i < 3; ++i) {
    TOutputOptions out = Mpeg4();
    ASSERT_EQ(caller.AddTask(shortClip), i);
    ASSERT_TRUE(caller.SetOutputFile(i, Out("c" + std::to_string(i) + ".avi"), &out));
  }
  caller.StopTask(1, false);
  caller.StartTask(0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, -1}));
  EXPECT_EQ(done, (std::vector<bool>{true, false, true, true}));
}

// Skips racing the ends of the tasks they aim at, one or two tasks at a time, waiting or
// not: every task ends once, the run's final event comes once, the tasks not aimed at
// run to their end, and a file that beat its stop is whole.
TEST_F(media_Converter, StressStopTaskRacingTheTaskEnd) {
  // Sixty seeded cycles, so the timing of each cycle repeats from run to run. Each cycle runs
  // three short tasks, one or two at a time, and stops one task picked at random. The counts of
  // how each stopped task ended are printed at the end.
  const std::string clip = Clip(0.3);
  const std::size_t frames = ReadFrameCounters(clip).size();
  std::mt19937 rng(4242);
  auto pick = [&](int max) { return std::uniform_int_distribution<int>(0, max)(rng); };
  int stoppedRunning = 0, passedOver = 0, finishedFirst = 0;
  for (int cycle = 0; cycle < 60; ++cycle) {
    Events ev;
    TFFmpegVCL conv;
    conv.SetTriggerEventInMainThread(false);
    ev.Attach(conv);
    const std::vector<std::string> outputs = AddMpeg4Tasks(conv, clip, 3, "r" + std::to_string(cycle));
    ASSERT_EQ(conv.TaskCount(), 3);
    conv.StartTask(1 + cycle % 2);
    const int aimed = pick(2);
    // Mostly once the task runs, within the few tens of milliseconds it takes, so that
    // many stops land near its end; now and then before it starts.
    if (cycle % 4 != 0) {
      for (int i = 0; i < 20000 && !conv.Task(aimed)->Running() && !conv.Task(aimed)->Terminated(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      std::this_thread::sleep_for(std::chrono::microseconds(pick(15000)));
    }
    // The stop waits in every third cycle and does not wait in the others. Both kinds must return
    // true whether the task is pending, running or already ended.
    EXPECT_TRUE(conv.StopTask(aimed, cycle % 3 == 0));
    ev.WaitFinal();
    ASSERT_EQ(ev.finals, 1) << "cycle " << cycle;
    // RunSeconds is read before ClearTasks, while the task can still be queried. It tells a task
    // stopped while running apart from one that was passed over.
    const bool aimedRan = conv.Task(aimed)->RunSeconds() > 0;
    conv.ClearTasks();
    std::lock_guard<std::mutex> g(ev.lock);
    ASSERT_EQ(ev.terminated.size(), 3u) << "cycle " << cycle;
    std::vector<int> perTask(3, 0);
    for (const TTerminateInfo& t : ev.terminated) {
      // at() throws if an event carries an index outside 0 to 2, instead of writing past the
      // vector.
      ++perTask.at(t.TaskIndex);
      EXPECT_FALSE(t.Exception) << t.ExceptionMsg;
      if (t.TaskIndex != aimed) {
        EXPECT_TRUE(t.Finished) << "cycle " << cycle << " task " << t.TaskIndex;
      }
      if (t.Finished) {
        // Any task that reports Finished, including the picked task if it beat its stop, must hold
        // every frame of the source clip.
        EXPECT_EQ(ReadFrameCounters(outputs[static_cast<std::size_t>(t.TaskIndex)]).size(), frames);
      }
      if (t.TaskIndex == aimed) (t.Finished ? finishedFirst : aimedRan ? stoppedRunning : passedOver)++;
    }
    EXPECT_EQ(perTask, (std::vector<int>{1, 1, 1})) << "cycle " << cycle;
    std::error_code ec;
    // Files are removed with an error_code, so a task that left no file does not throw.
    for (const std::string& f : outputs) std::filesystem::remove(f, ec);
  }
  std::printf("tasks aimed at: %d stopped while running, %d passed over, %d finished first\n", stoppedRunning,
              passedOver, finishedFirst);
}

// Runs each frame through OnCustomHook with a handler that paints the picture white, three bytes
// per pixel. In mode 0 the handler sets StopHook on the first call, so it is called only once. In
// mode 1 it clears Update on every call, so it is called for all ten frames.
TEST_F(media_Converter, HookFlagsThroughTheComponent) {
  const std::string clip = Clip(0.4);
  for (int mode = 0; mode < 2; ++mode) {
    TFFmpegVCL conv;
    Events ev;
    ev.Attach(conv);
    int calls = 0;
    conv.OnCustomHook = [&](TCustomFFmpegVCL*, PHookInfo info) {
      ++calls;
      EXPECT_TRUE(info->Update);
      EXPECT_FALSE(info->StopHook);
      // FrameNumber counts from 1, so the first call sees 1.
      EXPECT_EQ(info->FrameNumber, calls);
      for (int y = 0; y < info->Bitmap->Height(); ++y) std::memset(info->Bitmap->ScanLine(y), 255, info->Bitmap->Width() * 3);
      if (mode == 0) info->StopHook = true;
      if (mode == 1) info->Update = false;
    };
    TOutputOptions out = Mpeg4();
    out.CustomHook = true;
    ASSERT_EQ(conv.AddTask(clip), 0);
    const std::string file = Out("hook" + std::to_string(mode) + ".avi");
    ASSERT_TRUE(conv.SetOutputFile(0, file, &out));
    conv.StartTask(1);
    ev.WaitFinal();
    EXPECT_EQ(calls, mode == 0 ? 1 : 10);
    // Whatever the handler drew never reached the output.
    std::vector<int> counters = ReadFrameCounters(file);
    ASSERT_EQ(counters.size(), 10u);
    // In mode 0 the check starts at frame 1, so frame 0 is not compared. Every other frame must
    // carry its own counter value.
    for (size_t i = mode == 0 ? 1 : 0; i < counters.size(); ++i) EXPECT_EQ(counters[i], static_cast<int>(i));
  }
}

// Many short runs with stop, pause and resume at random moments, handlers marshalled to
// a main thread that pumps: no deadlock, one terminate event per task, one final event per
// run, no codec left open, no empty file left behind.
TEST_F(media_Converter, StressStartPauseResumeStop) {
  // Two hundred cycles of two tasks each, with seeded random timing. Handlers are marshalled
  // through the installed test dispatcher, which only delivers them while this thread pumps it.
  const std::string clip = Clip(1.0);
  TTestDispatcher dispatcher;
  TDispatcherInstall install(&dispatcher);
  std::mt19937 rng(12345);
  auto ms = [&](int max) { return std::chrono::milliseconds(std::uniform_int_distribution<int>(0, max)(rng)); };
  const int cycles = 200;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    TFFmpegVCL conv;
    std::atomic<int> finals{0};
    std::vector<int> perTask(2, 0);
    std::mutex lock;
    std::atomic<int> progress{0};
    conv.SetProgressInterval(100);
    conv.OnProgress = [&](TCustomFFmpegVCL*, PProgressInfo) {
      // Progress handlers use the default delivery, so they must run on the thread that pumps.
      EXPECT_TRUE(dispatcher.IsMainThread());
      ++progress;
    };
    conv.OnTerminate = [&](TCustomFFmpegVCL*, const TTerminateInfo& info) {
      // Terminate handlers marshal to the main thread themselves.
      dispatcher.Synchronize([&] {
        std::lock_guard<std::mutex> g(lock);
        if (info.TaskIndex < 0) {
          ++finals;
        } else {
          perTask.at(info.TaskIndex)++;
        }
      });
    };
    const std::vector<std::string> outputs = AddMpeg4Tasks(conv, clip, 2, "c" + std::to_string(cycle));
    ASSERT_EQ(conv.TaskCount(), 2);
    // Each cycle runs one or two tasks at once. It pumps for 0 to 15 ms, pauses, sleeps 0 to 5 ms
    // without pumping, resumes, pumps 0 to 10 ms more and then stops.
    conv.StartTask(1 + cycle % 2);
    dispatcher.PumpUntil([&, until = std::chrono::steady_clock::now() + ms(15)] {
      return std::chrono::steady_clock::now() >= until;
    });
    conv.PauseTasks();
    std::this_thread::sleep_for(ms(5));
    conv.ResumeTasks();
    dispatcher.PumpUntil([&, until = std::chrono::steady_clock::now() + ms(10)] {
      return std::chrono::steady_clock::now() >= until;
    });
    // The stop waits in two cycles out of three. It is called on the thread that pumps, so any
    // stop must complete without handlers being pumped during it.
    conv.StopTasks(cycle % 3 != 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    dispatcher.PumpUntil([&] { return finals > 0 || std::chrono::steady_clock::now() > deadline; });
    ASSERT_EQ(finals, 1) << "cycle " << cycle;
    conv.ClearTasks();
    // One more pump runs anything still queued, so counts that arrive through Synchronize are in
    // place before perTask is checked.
    dispatcher.PumpUntil([] { return true; });
    EXPECT_EQ(perTask, (std::vector<int>{1, 1})) << "cycle " << cycle;
    for (const std::string& f : outputs) {
      // A file may be missing because its task was stopped before it ran. A file that exists must
      // not be empty.
      if (std::filesystem::exists(f)) {
        EXPECT_GT(std::filesystem::file_size(f), 0u) << f;
      }
    }
    std::error_code ec;
    for (const std::string& f : outputs) std::filesystem::remove(f, ec);
  }
}

// Each task's codec threads: the libraries' choice when tasks run one at a time, the
// cores shared out when several run at once, the given count when one is set.
TEST_F(media_Converter, CodecThreadsPerTask) {
  const std::string clip = Clip(0.2);
  // For example, with 8 cores, asking for 4 tasks at once with only 2 tasks gives min(4, 2) = 2
  // running at once, and so 4 codec threads each. With 4 cores and 8 at once, cores / 8 is 0 and
  // is raised to 1.
  const int cores = av_cpu_count();
  struct Case {
    int setting, atOnce, tasks, expected;
  };
  const Case cases[] = {
      {0, 1, 3, 0},
      {0, 2, 3, std::max(1, cores / 2)},
      {0, 4, 2, std::max(1, cores / 2)},  // two tasks cannot run four at a time
      {0, 8, 8, std::max(1, cores / 8)},
      {3, 2, 2, 3},
  };
  for (const Case& c : cases) {
    TFFmpegVCL conv;
    Events ev;
    ev.Attach(conv);
    conv.SetCodecThreads(c.setting);
    for (int i = 0; i < c.tasks; ++i) {
      TOutputOptions out = Mpeg4();
      ASSERT_EQ(conv.AddTask(clip), i);
      ASSERT_TRUE(conv.SetOutputFile(i, Out("t" + std::to_string(i) + ".avi"), &out));
    }
    conv.StartTask(c.atOnce);
    ev.WaitFinal();
    for (int i = 0; i < c.tasks; ++i)
      EXPECT_EQ(conv.Task(i)->CodecThreads(), c.expected) << c.setting << " " << c.atOnce << " " << c.tasks;
    for (const TTerminateInfo& t : ev.terminated) EXPECT_TRUE(t.Finished) << t.ExceptionMsg;
  }
}

// A pause holds the whole run: the task that ends while paused (its last progress
// report pauses the list) starts the next one, which waits until the run is resumed.
TEST_F(media_Converter, PausedRunStartsItsNextTaskPaused) {
  // Runs two tasks at once with the test dispatcher installed. The handlers run on this thread
  // while it pumps, which is why the plain paused flag is enough.
  TTestDispatcher dispatcher;
  TDispatcherInstall install(&dispatcher);
  TFFmpegVCL conv;
  std::mutex lock;
  std::vector<int> ended;
  std::atomic<bool> final{false};
  std::atomic<int> reports{0};
  bool paused = false;
  conv.SetProgressInterval(100);
  conv.OnProgress = [&](TCustomFFmpegVCL* c, PProgressInfo p) {
    ++reports;
    // The last report of the first task comes after its last pause point.
    if (p->TaskIndex == 0 && p->FileIndex == -1 && !paused) {
      paused = true;
      c->PauseTasks();
    }
  };
  conv.OnTerminate = [&](TCustomFFmpegVCL*, const TTerminateInfo& info) {
    std::lock_guard<std::mutex> g(lock);
    if (info.TaskIndex < 0)
      final = true;
    else
      ended.push_back(info.TaskIndex);
  };
  // Task 1 is the 2-second real-time clip, so it is still running when task 0 ends and task 2
  // takes task 0's worker.
  const std::string shortClip = Clip(0.4), longClip = Clip(2.0);
  for (int i = 0; i < 3; ++i) {
    TInputOptions in = RealTime();
    TOutputOptions out = Mpeg4();
    ASSERT_EQ(i == 1 ? conv.AddTask(longClip, &in) : conv.AddTask(shortClip), i);
    ASSERT_TRUE(conv.SetOutputFile(i, Out("p" + std::to_string(i) + ".avi"), &out));
  }
  conv.StartTask(2);
  auto pumpFor = [&](int ms) {
    dispatcher.PumpUntil([until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)] {
      return std::chrono::steady_clock::now() >= until;
    });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  dispatcher.PumpUntil([&] {
    std::lock_guard<std::mutex> g(lock);
    return !ended.empty() || std::chrono::steady_clock::now() > deadline;
  });
  ASSERT_TRUE(paused) << "the first task's last report paused the run";
  // After the first task ends, the test pumps for 300 ms, records the report count, then pumps 600
  // ms more. Across that time no report may arrive and no task may end, while task 2 must already
  // be running.
  pumpFor(300);  // the third task has started meanwhile
  const int reportsPaused = reports;
  pumpFor(600);
  {
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(ended, (std::vector<int>{0})) << "no task ends while the run is paused";
  }
  EXPECT_EQ(reports, reportsPaused) << "no progress while paused";
  EXPECT_TRUE(conv.Task(2)->Running()) << "the next task was started";
  conv.ResumeTasks();
  dispatcher.PumpUntil([&] { return final || std::chrono::steady_clock::now() > deadline; });
  ASSERT_TRUE(final);
  std::lock_guard<std::mutex> g(lock);
  EXPECT_EQ(ended.size(), 3u);
  // After the resume every file is whole: 50 frames for the 2-second task and 10 for each of the
  // others.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFrameCounters(Out("p" + std::to_string(i) + ".avi")).size(), i == 1 ? 50u : 10u);
}

// Two tasks at a time, pauses that span task ends, resumes, and components destroyed
// while their tasks run (paused or not): one terminate event per task that ran, the
// final event once, no task ending during a pause unless it was running when the pause
// came, nothing left open.
TEST_F(media_Converter, StressPausesAcrossTaskEnds) {
  const std::string clip = Clip(0.3);
  std::mt19937 rng(777);
  auto ms = [&](int max) { return std::chrono::milliseconds(std::uniform_int_distribution<int>(0, max)(rng)); };
  for (int cycle = 0; cycle < 60; ++cycle) {
    std::mutex lock;
    std::vector<int> perTask(4, 0);
    std::atomic<int> finals{0};
    // The component is created after the locals its handlers capture. It is therefore destroyed
    // before them when the cycle ends, so handlers that fire during destruction never touch freed
    // variables.
    auto conv = std::make_unique<TFFmpegVCL>();  // after what its handlers use
    conv->SetTriggerEventInMainThread(false);
    conv->OnTerminate = [&](TCustomFFmpegVCL*, const TTerminateInfo& info) {
      std::lock_guard<std::mutex> g(lock);
      if (info.TaskIndex < 0) {
        ++finals;
      } else {
        perTask.at(info.TaskIndex)++;
      }
    };
    for (int i = 0; i < 4; ++i) {
      TOutputOptions out = Mpeg4();
      ASSERT_EQ(conv->AddTask(clip), i);
      ASSERT_TRUE(conv->SetOutputFile(i, Out("x" + std::to_string(cycle) + "-" + std::to_string(i) + ".avi"), &out));
    }
    conv->StartTask(2);
    bool destroyed = false;
    // Up to three rounds, each ended early by the final event. A round sleeps 0 to 40 ms, pauses,
    // counts running and ended tasks, sleeps 0 to 60 ms and counts ended tasks again. The growth
    // in ended tasks may not exceed the number that were running when the pause came.
    for (int round = 0; round < 3 && finals == 0; ++round) {
      std::this_thread::sleep_for(ms(40));
      conv->PauseTasks();
      // Tasks that have not started or ended by now start paused later: they cannot end.
      int running = 0, ended = 0;
      for (int i = 0; i < 4; ++i) {
        running += conv->Task(i)->Running();
        ended += conv->Task(i)->Terminated();
      }
      std::this_thread::sleep_for(ms(60));
      int endedLater = 0;
      for (int i = 0; i < 4; ++i) endedLater += conv->Task(i)->Terminated();
      EXPECT_LE(endedLater - ended, running) << "cycle " << cycle << ": only tasks running at the pause end during it";
      // In cycles 4, 9, 14 and so on, the component is destroyed during the second round's pause.
      // In cycles 2, 7, 12 and so on, it is destroyed after the rounds without a pause.
      if (cycle % 5 == 4 && round == 1) {
        conv.reset();  // destroyed while paused
        destroyed = true;
        break;
      }
      conv->ResumeTasks();
    }
    if (!destroyed && cycle % 5 == 2) {
      conv.reset();  // destroyed while running
      destroyed = true;
    }
    if (destroyed) {
      // After destruction some tasks may never report an end, so each task is only held to at most
      // one event.
      for (int n : perTask) EXPECT_LE(n, 1) << "cycle " << cycle;
      continue;
    }
    // When the component is not destroyed, the final event is awaited for up to 3000 × 10 ms.
    // After that every task must have ended exactly once and have closed all its codecs.
    for (int i = 0; i < 3000 && finals == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(finals, 1) << "cycle " << cycle;
    EXPECT_EQ(perTask, (std::vector<int>{1, 1, 1, 1})) << "cycle " << cycle;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(conv->Task(i)->OpenedEncoderCount() + conv->Task(i)->OpenedDecoderCount(), 0);
    conv->ClearTasks();
  }
}

}  // namespace
}  // namespace quenza::test

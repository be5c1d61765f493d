// The saved list survives being killed mid-save: a process that saves two lists in turn
// is killed (SIGKILL) at random moments, 200 times; the file on disk is then always one
// of the two lists, whole, never a mix and never empty.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "app/QueueFile.h"
#include "support/QueueSamples.h"
#include "support/TempFolder.h"

extern char** environ;

namespace quenza {
namespace {

namespace fs = std::filesystem;

// Starts the writer and waits (up to 10 s) until it says it is writing.
pid_t StartWriter(const std::string& path) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string exe = QUENZA_QUEUE_WRITER, target = path;
  char* argv[] = {exe.data(), target.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  pollfd p{out[0], POLLIN, 0};
  char said[8] = {};
  const bool ready = pid > 0 && ::poll(&p, 1, 10000) == 1 && ::read(out[0], said, 7) == 7;
  ::close(out[0]);
  if (!ready && pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

TEST(app_QueueKill, AKilledSaveLeavesTheOldListOrTheNewOne) {
  test::TTempFolder temp;
  const std::string path = temp.File("quenza/queue.json");
  const std::string lists[2] = {QueueToJson(test::SampleQueue(120, 1)).toStdString(),
                                QueueToJson(test::SampleQueue(120, 2)).toStdString()};
  ASSERT_EQ(WriteFileAtomically(path, QByteArray::fromStdString(lists[0])), std::nullopt);

  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> moment(0, 40000);  // microseconds after it began
  int seen[2] = {0, 0};
  for (int kill = 0; kill < 200; ++kill) {
    const pid_t pid = StartWriter(path);
    ASSERT_GT(pid, 0) << "kill " << kill;
    // A random moment: this wait is the test's choice of when, not a wait for an event.
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    const std::string now = test::ReadText(path);
    const int which = now == lists[0] ? 0 : now == lists[1] ? 1 : -1;
    ASSERT_NE(which, -1) << "kill " << kill << ": " << now.size() << " bytes that are neither list";
    ++seen[which];
  }
  std::printf("kills after which the file held the first list: %d, the second: %d\n", seen[0], seen[1]);
  // The kills fell while both lists were being written.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  // A start reads the list and takes away the temporaries the kills left.
  const TQueueLoad load = LoadQueueFile(path, 0);
  EXPECT_EQ(load.Log, "");
  EXPECT_EQ(load.Rows.size(), 120u);
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(temp.File("quenza"))) ++files;
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace quenza

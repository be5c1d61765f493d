// One window per user, with the real program: a second start hands its files to the
// window already open and ends; starts at the same moment make exactly one window with
// all their files; a socket left by a crash is replaced. The window's rows are read
// from the list it saves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/QueueFile.h"
#include "support/TempFolder.h"
#include "support/TestMedia.h"

extern char** environ;

namespace quenza::test {
namespace {

namespace fs = std::filesystem;

std::string Clip(const char* container) {
  MediaSpec s;
  s.container = container;
  s.videoCodec = "mpeg4";
  s.audioCodec = "mp2";
  s.width = 160;
  s.height = 120;
  s.duration = 1.0;
  return MakeMedia(s);
}

// Waits (with a deadline) until done is true.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return done();
    QThread::msleep(20);
  }
  return true;
}

class ui_OneWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.Ok());
    fs::create_directories(Media());
    fs::create_directories(Temp.File("run"));
    fs::permissions(Temp.File("run"), fs::perms::owner_all);
    for (const char* name : {"a.mp4", "b.mp4", "x.mp4", "y.mp4", "z.mp4"})
      fs::copy_file(Clip("mp4"), Media() + "/" + name);
    fs::copy_file(Clip("matroska"), Media() + "/c.mkv");
  }
  void TearDown() override {
    // Only the starts not reaped yet: a reaped one's number may belong to another process.
    for (pid_t pid : Started)
      if (Running(pid)) {
        ::kill(pid, SIGKILL);
        Reap(pid);
      }
  }

  std::string Media() const { return Temp.File("media"); }
  std::string SocketPath() const { return Temp.File("run/quenza-" + std::to_string(::geteuid()) + ".socket"); }

  // Starts quenza with the files, in folder (the media folder by default).
  pid_t Start(std::vector<std::string> files) {
    std::vector<std::string> env = {"HOME=" + Temp.Path(),
                                    "XDG_CONFIG_HOME=" + Temp.File("config"),
                                    "XDG_STATE_HOME=" + Temp.File("state"),
                                    "XDG_RUNTIME_DIR=" + Temp.File("run"),
                                    "QT_QPA_PLATFORM=offscreen",
                                    "SDL_AUDIODRIVER=dummy",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + Temp.File("no-bus"),
                                    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + Temp.File("no-bus")};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("PATH=", 0) == 0 || std::string(*e).rfind("LD_", 0) == 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = QUENZA_EXE;
    std::vector<char*> argv = {exe.data()};
    for (std::string& f : files) argv.push_back(f.data());
    argv.push_back(nullptr);
    const std::string log = Temp.File("quenza-" + std::to_string(Started.size()) + ".log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, Media().c_str());
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    Started.push_back(pid);
    return pid;
  }
  std::string Log(std::size_t start) const { return ReadText(Temp.File("quenza-" + std::to_string(start) + ".log")); }

  // The source files of the saved list's rows.
  std::vector<std::string> Rows() const {
    const TQueueParse p = QueueFromJson(QByteArray::fromStdString(ReadText(Temp.File("state/quenza/queue.json"))));
    std::vector<std::string> sources;
    for (const TQueueRow& r : p.Rows) sources.push_back(fs::path(r.Entry.SourceFile).filename().string());
    return sources;
  }
  bool RowsAre(std::vector<std::string> want, bool sorted = false) const {
    std::vector<std::string> got = Rows();
    if (sorted) std::sort(got.begin(), got.end());
    return got == want;
  }

  // Whether the start still runs; once it has ended (and is reaped), its exit status.
  bool Running(pid_t pid, int* status = nullptr) {
    if (const auto it = Statuses.find(pid); it != Statuses.end()) {
      if (status) *status = it->second;
      return false;
    }
    int s = 0;
    if (::waitpid(pid, &s, WNOHANG) == 0) return true;
    Statuses[pid] = s;
    if (status) *status = s;
    return false;
  }
  void Reap(pid_t pid) {
    int s = 0;
    ::waitpid(pid, &s, 0);
    Statuses[pid] = s;
  }
  // Waits for the start to end by itself; its exit code, or -1.
  int Ended(pid_t pid, int timeoutMs = 30000) {
    int status = -1;
    if (!WaitUntil([&] { return !Running(pid, &status); }, timeoutMs)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TTempFolder Temp{"quenza-one-window"};
  std::vector<pid_t> Started;
  std::map<pid_t, int> Statuses;  // the starts reaped
};

TEST_F(ui_OneWindow, ASecondStartHandsItsFilesToTheOpenWindow) {
  const pid_t first = Start({Media() + "/a.mp4"});
  ASSERT_TRUE(WaitUntil([&] { return RowsAre({"a.mp4"}); })) << Log(0);
  // Relative names, read in the second start's own folder.
  const pid_t second = Start({"b.mp4", "c.mkv"});
  EXPECT_EQ(Ended(second), 0) << Log(1);
  ASSERT_TRUE(WaitUntil([&] { return RowsAre({"a.mp4", "b.mp4", "c.mkv"}); })) << Log(0);
  EXPECT_TRUE(Running(first));
  // A start without files only brings the window forward.
  EXPECT_EQ(Ended(Start({})), 0) << Log(2);
  EXPECT_TRUE(Running(first));
  EXPECT_TRUE(RowsAre({"a.mp4", "b.mp4", "c.mkv"}));
}

TEST_F(ui_OneWindow, StartsAtTheSameMomentMakeOneWindow) {
  const std::vector<pid_t> pids = {Start({"x.mp4"}), Start({"y.mp4"}), Start({"z.mp4"})};
  ASSERT_TRUE(WaitUntil([&] { return RowsAre({"x.mp4", "y.mp4", "z.mp4"}, true); })) << Log(0) << Log(1) << Log(2);
  // Two of them handed their files over and ended; one is the window.
  int ended = 0;
  for (pid_t pid : pids) {
    int status = 0;
    if (WaitUntil([&] { return !Running(pid, &status); }, 5000)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      ++ended;
    }
  }
  EXPECT_EQ(ended, 2);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Log(i).find("its own window"), std::string::npos) << Log(i);
}

// A program killed with the socket still there: the next start replaces it and is the
// window others hand their files to.
TEST_F(ui_OneWindow, ASocketLeftByACrashIsReplaced) {
  const std::string path = SocketPath();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the file stays; nobody listens
  ASSERT_TRUE(fs::is_socket(path));

  const pid_t first = Start({"a.mp4"});
  ASSERT_TRUE(WaitUntil([&] { return RowsAre({"a.mp4"}); })) << Log(0);
  EXPECT_EQ(Ended(Start({"b.mp4"})), 0) << Log(1);
  EXPECT_TRUE(WaitUntil([&] { return RowsAre({"a.mp4", "b.mp4"}); })) << Log(0);
  EXPECT_TRUE(Running(first));

  // Killed now: the next start takes over again.
  ::kill(first, SIGKILL);
  Reap(first);
  const pid_t next = Start({"c.mkv"});
  ASSERT_TRUE(WaitUntil([&] { return RowsAre({"a.mp4", "b.mp4", "c.mkv"}); })) << Log(2);
  EXPECT_TRUE(Running(next));
}

}  // namespace
}  // namespace quenza::test

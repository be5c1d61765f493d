/*
 * Implements the one-window channel over a Unix socket. DefaultInstancePaths picks a private
 * folder and derives the socket and lock paths from it, and TInstanceLock serialises starts with
 * flock. HandFilesOver is the starting side: it writes the encoded file list and waits for the
 * fixed answer, with every send and receive wait bounded by one shared deadline. TInstanceServer
 * is the running window's side; it keeps one THandoverReader per connection in Readers_, and a
 * reader is erased when its socket disconnects.
 */
#include "ui/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quenza {

namespace {

using TClock = std::chrono::steady_clock;

// A folder only this user may write into (and, for our own folder, enter).
bool PrivateFolder(const std::string& folder, bool ours) {
  // lstat rejects a symlink instead of following it, and the folder must belong to the effective
  // user.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Our own folder may have no group or other bits at all (0700 passes). A runtime folder only
  // needs no group or other write bits: 0755 passes, 0775 fails.
  return (st.st_mode & (ours ? 077 : 022)) == 0;
}

// sun_path must also hold the terminating NUL, so the path must be strictly shorter than the
// field.
bool FitsSocketAddress(const std::string& path) { return path.size() < sizeof(sockaddr_un::sun_path); }

int MillisecondsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  // A deadline that has passed gives 0, so poll returns at once instead of waiting.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Closes its descriptor when the scope ends, so every early return in HandFilesOver closes the
// socket.
class TFd {
 public:
  explicit TFd(int fd) : Fd_(fd) {}
  ~TFd() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

// Waits until fd is ready for events or the deadline passes.
bool WaitFor(int fd, short events, TClock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (n > 0) return true;
    // After EINTR the wait is retried with the time left recomputed; a timeout or any other error
    // gives false.
    if (n == 0 || errno != EINTR) return false;
  }
}

}  // namespace

TInstancePaths DefaultInstancePaths() {
  TInstancePaths paths;
  const std::string uid = std::to_string(::geteuid());
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  // Under XDG_RUNTIME_DIR the uid goes into the socket name; in the /tmp fallback the uid is in
  // the folder name instead.
  std::string socketName = "quenza-" + uid + ".socket";
  if (runtime && runtime[0] == '/' && PrivateFolder(runtime, false)) {
    folder = runtime;
  } else {
    folder = "/tmp/quenza-" + uid;
    socketName = "quenza.socket";
    // EEXIST is accepted because an earlier start may have made the folder. PrivateFolder then
    // checks that it is still this user's alone.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      paths.Problem = "cannot make " + folder + ": " + std::strerror(errno);
      return paths;
    }
    if (!PrivateFolder(folder, true)) {
      paths.Problem = folder + " is not a folder of this user's alone";
      return paths;
    }
  }
  const std::string socket = folder + "/" + socketName;
  if (!FitsSocketAddress(socket)) {
    paths.Problem = "the socket path " + socket + " is too long";
    return paths;
  }
  paths.Socket = socket;
  paths.Lock = folder + "/quenza-" + uid + ".lock";
  return paths;
}

TInstanceLock::TInstanceLock(const std::string& path, int timeoutMs)
    : Fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  if (Fd_ < 0) return;
  const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (::flock(Fd_, LOCK_EX | LOCK_NB) == 0) {
      Held_ = true;
      return;
    }
    // Only a busy lock or an interrupted call is retried, every 10 ms. Any other error, the
    // deadline, or a failed open leaves Held_ false.
    if ((errno != EWOULDBLOCK && errno != EINTR) || TClock::now() >= deadline) return;
    // Another start holds it for the moment it takes to look for the window.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TInstanceLock::~TInstanceLock() {
  if (Fd_ >= 0) ::close(Fd_);  // closing lets the lock go
}

std::string AbsoluteFileName(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  std::string folder(4096, '\0');
  // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles from 4096 until
  // the path fits. Any other failure returns the name unchanged.
  while (!::getcwd(folder.data(), folder.size())) {
    if (errno != ERANGE) return name;
    folder.resize(folder.size() * 2);
  }
  // Trims the buffer to the real length of the path.
  folder.resize(std::strlen(folder.c_str()));
  // Avoids a double slash at the root: "/" and "a" give "/a".
  return (folder == "/" ? folder : folder + "/") + name;
}

THandover HandFilesOver(const std::string& socketPath, const std::vector<std::string>& files, int timeoutMs) {
  if (!FitsSocketAddress(socketPath)) return THandover::NoWindow;
  const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) return THandover::NoWindow;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies the terminating NUL too; FitsSocketAddress already checked that there is room for it.
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return errno == ENOENT || errno == ECONNREFUSED ? THandover::NoWindow : THandover::NoAnswer;

  const std::string message = EncodeFileHandover(files);
  for (std::size_t sent = 0; sent < message.size();) {
    if (!WaitFor(fd.Get(), POLLOUT, deadline)) return THandover::NoAnswer;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. With MSG_DONTWAIT after poll, no send
    // blocks past the deadline.
    const ssize_t n = ::send(fd.Get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return THandover::NoAnswer;
    sent += static_cast<std::size_t>(n);
  }
  const std::string expected = kHandoverAnswer;
  std::string answer;
  // Reads until at least as many bytes as the expected answer have arrived, then compares them
  // all. Extra bytes in the last chunk make the answer unequal, so the result is NoAnswer.
  while (answer.size() < expected.size()) {
    if (!WaitFor(fd.Get(), POLLIN, deadline)) return THandover::NoAnswer;
    char buffer[64];
    const ssize_t n = ::recv(fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // 0 means the peer closed before answering.
    if (n <= 0) return THandover::NoAnswer;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer == expected ? THandover::Taken : THandover::NoAnswer;
}

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent), Server_(new QLocalServer(this)) {
  connect(Server_, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
}

TInstanceServer::~TInstanceServer() {
  // The sockets go with the server; their last signals find nobody here.
  for (auto& entry : Readers_) entry.first->disconnect(this);
  delete Server_;
}

bool TInstanceServer::Listen(const std::string& socketPath, std::string& problem) {
  struct stat st {};
  // lstat means a symlink at the path is neither followed nor removed. Anything that is not a
  // socket is left alone and reported.
  if (::lstat(socketPath.c_str(), &st) == 0) {
    // Left by a program that crashed: nobody answered there.
    if (!S_ISSOCK(st.st_mode)) {
      problem = socketPath + " is not a socket";
      return false;
    }
    // Removing the file lets listen bind the path again. This is only run under the lock, after
    // HandFilesOver found nobody listening there.
    if (::unlink(socketPath.c_str()) != 0) {
      problem = "cannot remove the old socket " + socketPath + ": " + std::strerror(errno);
      return false;
    }
  }
  // Limits access to the socket to this user.
  Server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!Server_->listen(QString::fromLocal8Bit(socketPath.c_str()))) {
    problem = "cannot listen at " + socketPath + ": " + Server_->errorString().toStdString();
    return false;
  }
  return true;
}

void TInstanceServer::Accept() {
  // Drains every pending connection, because one newConnection signal can stand for several
  // connections.
  while (QLocalSocket* socket = Server_->nextPendingConnection()) {
    Readers_[socket] = std::make_unique<THandoverReader>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      Readers_.erase(socket);
      socket->deleteLater();
    });
    // A peer that says nothing useful is not kept waiting for.
    QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
    // Data may have arrived before readyRead was connected, so the first read is done here.
    Read(socket);
  }
}

void TInstanceServer::Read(QLocalSocket* socket) {
  const auto it = Readers_.find(socket);
  // Unknown sockets, and readers already Complete or Bad, ignore any further data.
  if (it == Readers_.end() || it->second->Status() != THandoverReader::TStatus::NeedMore) return;
  const QByteArray data = socket->readAll();
  switch (it->second->Feed(data.constData(), static_cast<std::size_t>(data.size()))) {
    case THandoverReader::TStatus::NeedMore: return;
    // A malformed message drops the connection without any answer.
    case THandoverReader::TStatus::Bad: socket->abort(); return;
    case THandoverReader::TStatus::Complete: break;
  }
  QStringList files;
  for (const std::string& f : it->second->Files())
    files << QString::fromLocal8Bit(f.data(), static_cast<qsizetype>(f.size()));
  // The reader stays Complete, so later readyRead calls on this socket return early and the files
  // are emitted only once.
  socket->write(kHandoverAnswer);
  socket->disconnectFromServer();
  emit FilesReceived(files);
}

}  // namespace quenza

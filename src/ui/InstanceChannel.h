#pragma once
// One window per user. A start of the program first looks for the window already
// running for the same user and hands it its files (app/FileHandover.h) over a local
// socket: $XDG_RUNTIME_DIR/quenza-<uid>.socket, or, without a usable XDG_RUNTIME_DIR,
// /tmp/quenza-<uid>/quenza.socket in a folder only the user may enter. Looking and
// becoming the window others hand their files to are done under one lock (flock of a
// file beside the socket, which the kernel gives back when a process dies), so two
// starts at once make exactly one window. A socket left behind by a program that
// crashed answers nobody and is replaced.
//
//   paths = DefaultInstancePaths();  lock = TInstanceLock(paths.Lock)
//   HandFilesOver(...) == Taken: exit;  NoWindow: make the application, then
//   TInstanceServer::Listen under the same lock.
//
// Threads: main thread.

#include <QObject>
#include <QStringList>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/FileHandover.h"

class QLocalServer;
class QLocalSocket;

namespace quenza {

struct TInstancePaths {
  std::string Socket, Lock;
  std::string Problem;  // why there is no channel (then Socket and Lock are empty)
};
// The user's socket and lock; makes the private folder when it is needed.
TInstancePaths DefaultInstancePaths();

// An exclusive flock on the file, waited for up to timeoutMs; let go on destruction.
class TInstanceLock {
 public:
  TInstanceLock(const std::string& path, int timeoutMs);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;
  bool Held() const { return Held_; }

 private:
  int Fd_ = -1;
  bool Held_ = false;
};

// A name as the running window must read it: relative names are made absolute from this
// process's working folder (the bytes are kept as they are).
std::string AbsoluteFileName(const std::string& name);

enum class THandover {
  Taken,     // the running window has the files
  NoWindow,  // nobody listens (no socket, or one left by a crash)
  NoAnswer,  // something listens but did not take the files in time
};
THandover HandFilesOver(const std::string& socketPath, const std::vector<std::string>& files, int timeoutMs);

// The running window's end: takes the files other starts hand over. Needs the
// application object.
class TInstanceServer : public QObject {
  Q_OBJECT

 public:
  explicit TInstanceServer(QObject* parent = nullptr);
  ~TInstanceServer() override;

  // Listens at socketPath, replacing a socket file nobody answers at; call it under the
  // lock after HandFilesOver said NoWindow. False with the reason otherwise.
  bool Listen(const std::string& socketPath, std::string& problem);

 signals:
  // Another start handed these files over (possibly none: it only asked for the window).
  void FilesReceived(const QStringList& files);

 private:
  void Accept();
  void Read(QLocalSocket* socket);

  QLocalServer* Server_ = nullptr;
  std::map<QLocalSocket*, std::unique_ptr<THandoverReader>> Readers_;
};

}  // namespace quenza

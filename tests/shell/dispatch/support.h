// What the dispatch and state tests share: the window layer, a main dialog that is not shown, a
// snapshot of everything the replies and state messages may change, loopback peers, and the
// frames a peer received.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "shell/viewer_dlg.h"

namespace dispatchtest {

using Bytes = std::vector<BYTE>;

void InitUi();

// Field name -> value of every channel's configuration, flags, pane states, relay byte and login
// key, and the dialog-wide record cause.
using Snapshot = std::map<std::string, std::string>;
Snapshot Take(CViewerDlg& dlg);
// The differences, one per line, for failure messages.
std::string Diff(const Snapshot& want, const Snapshot& got);
std::string Key(int channel, const char* field);

// Queues one reply of the connection kind for the channel, as its connection would.
void QueueReply(ConnectionHost& dlg, ConnectionKind kind, int channel, const char* code, const Bytes& body);
// Queues one control reply for the channel and runs the dispatcher.
void Reply(CViewerDlg& dlg, int channel, const char* code, const Bytes& body);

struct Frame {
  std::string code;
  Bytes body;
};
// The TextFrames in bytes a client sent (parsed by the reader under test's own rules is fine
// here: what is checked is which frames the dispatcher chose to send).
std::vector<Frame> ParseTextFrames(const Bytes& bytes);

// A listener on 127.0.0.1; accepted peers greet with a harmless frame so the client's connect
// completes, and what they receive can be read back.
class Peer {
 public:
  Peer();
  ~Peer();
  int port() const { return port_; }
  // Accepts one connection within the time-out and greets it; false when none came.
  bool Accept(int timeoutMs, bool greet = true);
  bool Accepted() const { return conn_ >= 0; }
  // What arrived within the time, appended to everything read before.
  const Bytes& Read(int ms);
  // True once the client has closed its side (read returns 0) within the time.
  bool WaitClosed(int ms);

 private:
  // Appends what arrives within the time; true when the client closed its side (or the read failed).
  bool Gather(int ms);
  int listen_ = -1;
  int conn_ = -1;
  int port_ = 0;
  Bytes got_;
};

// vuro-sim as a child process with its admin port, ended by its pid.
class SimProcess {
 public:
  struct Ports {
    int ctrl = 0, video = 0, vcrecv = 0, vcsend = 0;
  };
  // channels: one "--channel" value each.
  SimProcess(const std::vector<std::string>& channels, const std::string& logPath);
  ~SimProcess();
  bool Ready() const { return ready_; }
  const Ports& PortsOf(int channel) const { return ports_[size_t(channel)]; }
  // One admin command; true when answered "ok".
  bool Admin(const std::string& command);

 private:
  int pid_ = -1;
  bool ready_ = false;
  int adminPort_ = 0;
  int adminFd_ = -1;
  std::vector<Ports> ports_;
};

// Points the channel's server slot at a simulated server, with this login, and connects its
// control connection as wanted; the login follows from the server's greeting.
void ConnectToSim(CViewerDlg& dlg, int channel, const SimProcess::Ports& ports, const char* user,
                  const char* password);

// Closes every message box that opens and keeps its caption and text ("caption: text").
class BoxWatcher {
 public:
  BoxWatcher() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        box->close();
      }
    });
    timer_.start();
  }
  std::vector<std::string> seen;

 private:
  QTimer timer_;
};

// One line of the simulator's frame log.
struct LogLine {
  long long micros = 0;
  int channel = 0;
  std::string port, dir, code;
  Bytes bytes;  // the whole frame as logged
};
std::vector<LogLine> ReadSimLog(const std::string& path);
// The body of a logged text frame in the layout of its port (typed on the video port).
Bytes LoggedBody(const LogLine& line);

// The test's scratch folder (the isolated test root, or /tmp).
std::string ScratchPath(const std::string& name);

}  // namespace dispatchtest

// A session manager of the X session management protocol, for the tests: what a desktop's session
// does to the programs in it when the user logs out, on a local socket only.
//
// usage: vuro-test-session LIFETIME_S
// Prints "SESSION_MANAGER <network ids>" once it listens (the value a client needs in its
// environment), then a line per event: "registered ID", "saved ID" (a save-yourself done), "die ID"
// (told to die), "closed ID". Standard input, one command a line: "logout" asks every client to save
// for a shut-down that lets it interact, and tells each one that is done to die, as a desktop's
// logout does; "quit" ends it. It ends by itself after LIFETIME_S seconds or at the end of input.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Client {
  SmsConn conn = nullptr;
  std::string id;
  bool shuttingDown = false;
};

std::vector<IceConn> g_iceConns;
std::vector<Client*> g_clients;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Only connections over the local socket are let in.
Bool LocalOnly(char* hostName) { return hostName && std::strncmp(hostName, "local/", 6) == 0 ? True : False; }

void Forget(Client* c) {
  for (auto it = g_clients.begin(); it != g_clients.end(); ++it)
    if (*it == c) {
      g_clients.erase(it);
      break;
    }
  delete c;
}

Status OnRegister(SmsConn conn, SmPointer data, char* previousId) {
  auto* c = static_cast<Client*>(data);
  if (previousId) std::free(previousId);
  char* id = SmsGenerateClientID(conn);
  if (!id) return 0;
  c->id = id;
  SmsRegisterClientReply(conn, id);
  std::free(id);
  Say("registered " + c->id);
  // The protocol's first save of a new client.
  SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
  return 1;
}

void OnInteractRequest(SmsConn conn, SmPointer, int) { SmsInteract(conn); }
void OnInteractDone(SmsConn, SmPointer, Bool) {}
void OnSaveRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void OnPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }

void OnSaveDone(SmsConn conn, SmPointer data, Bool) {
  auto* c = static_cast<Client*>(data);
  Say("saved " + c->id);
  if (!c->shuttingDown) {
    SmsSaveComplete(conn);
    return;
  }
  Say("die " + c->id);
  SmsDie(conn);
}

void OnClose(SmsConn conn, SmPointer data, int count, char** reasons) {
  auto* c = static_cast<Client*>(data);
  SmFreeReasons(count, reasons);
  IceConn ice = SmsGetIceConnection(conn);
  SmsCleanUp(conn);
  IceSetShutdownNegotiation(ice, False);
  IceCloseConnection(ice);
  Say("closed " + c->id);
  Forget(c);
}

void OnSetProperties(SmsConn, SmPointer, int n, SmProp** props) {
  for (int i = 0; i < n; ++i) SmFreeProperty(props[i]);
  std::free(props);
}

void OnDeleteProperties(SmsConn, SmPointer, int n, char** names) {
  for (int i = 0; i < n; ++i) std::free(names[i]);
  std::free(names);
}

void OnGetProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

Status OnNewClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**) {
  auto* c = new Client;
  c->conn = conn;
  g_clients.push_back(c);
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
          SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
          SmsGetPropertiesProcMask;
  cb->register_client = {OnRegister, c};
  cb->interact_request = {OnInteractRequest, c};
  cb->interact_done = {OnInteractDone, c};
  cb->save_yourself_request = {OnSaveRequest, c};
  cb->save_yourself_phase2_request = {OnPhase2Request, c};
  cb->save_yourself_done = {OnSaveDone, c};
  cb->close_connection = {OnClose, c};
  cb->set_properties = {OnSetProperties, c};
  cb->delete_properties = {OnDeleteProperties, c};
  cb->get_properties = {OnGetProperties, c};
  return 1;
}

// A connection whose peer went without a goodbye.
void DropConnection(IceConn ice) {
  for (Client* c : std::vector<Client*>(g_clients))
    if (SmsGetIceConnection(c->conn) == ice) {
      Say("closed " + c->id);
      SmsCleanUp(c->conn);
      Forget(c);
    }
  IceSetShutdownNegotiation(ice, False);
  IceCloseConnection(ice);
}

void Logout() {
  for (Client* c : g_clients) {
    c->shuttingDown = true;
    SmsSaveYourself(c->conn, SmSaveBoth, True, SmInteractStyleAny, False);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int lifetime = argc > 1 ? std::atoi(argv[1]) : 120;
  char error[256] = {};
  if (!SmsInitialize("vuro-test", "1.0", OnNewClient, nullptr, LocalOnly, sizeof error, error)) {
    std::fprintf(stderr, "session manager: %s\n", error);
    return 1;
  }
  int count = 0;
  IceListenObj* listeners = nullptr;
  if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
    std::fprintf(stderr, "session manager: %s\n", error);
    return 1;
  }
  // The local socket only: a network listener is closed at once (its descriptor stays taken, on
  // /dev/null, for the library that owns it).
  std::vector<IceListenObj> local;
  for (int i = 0; i < count; ++i) {
    char* id = IceGetListenConnectionString(listeners[i]);
    if (std::strncmp(id, "local/", 6) == 0) {
      IceSetHostBasedAuthProc(listeners[i], LocalOnly);
      local.push_back(listeners[i]);
    } else {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, IceGetListenConnectionNumber(listeners[i]));
      close(null);
    }
    std::free(id);
  }
  if (local.empty()) {
    std::fprintf(stderr, "session manager: no local socket\n");
    return 1;
  }
  char* ids = IceComposeNetworkIdList(int(local.size()), local.data());
  Say(std::string("SESSION_MANAGER ") + ids);
  std::free(ids);

  const time_t end = std::time(nullptr) + lifetime;
  std::string input;
  bool inputOpen = true;
  while (inputOpen && std::time(nullptr) < end) {
    // The connections polled now; one accepted below waits for the next round.
    const std::vector<IceConn> polled = g_iceConns;
    std::vector<pollfd> fds;
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    for (IceListenObj l : local) fds.push_back({IceGetListenConnectionNumber(l), POLLIN, 0});
    for (IceConn c : polled) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
    if (poll(fds.data(), fds.size(), 200) <= 0) continue;
    size_t k = 0;
    if (fds[k++].revents) {
      char buf[256];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) inputOpen = false;
      if (n > 0) input.append(buf, size_t(n));
      for (size_t nl; (nl = input.find('\n')) != std::string::npos; input.erase(0, nl + 1)) {
        const std::string line = input.substr(0, nl);
        if (line == "logout") Logout();
        if (line == "quit") inputOpen = false;
      }
    }
    for (IceListenObj l : local)
      if (fds[k++].revents) {
        IceAcceptStatus status;
        if (IceConn c = IceAcceptConnection(l, &status); c && status == IceAcceptSuccess) g_iceConns.push_back(c);
      }
    std::vector<IceConn> gone;
    for (IceConn c : polled) {
      if (!fds[k++].revents) continue;
      const IceProcessMessagesStatus s = IceProcessMessages(c, nullptr, nullptr);
      if (s == IceProcessMessagesIOError) {
        DropConnection(c);
        gone.push_back(c);
      } else if (s == IceProcessMessagesConnectionClosed) {
        gone.push_back(c);
      }
    }
    for (IceConn c : gone)
      for (auto it = g_iceConns.begin(); it != g_iceConns.end(); ++it)
        if (*it == c) {
          g_iceConns.erase(it);
          break;
        }
  }
  IceFreeListenObjs(count, listeners);
  return 0;
}

// The time constants of the connections, in one place so that tests can shorten them. The program
// never changes them.
#pragma once

struct ConnectionTiming {
  int connectPollMs = 500;        // pause before each connect poll
  int connectPolls = 21;          // polls before a server that does not speak counts as failed
  int connectStartPauseMs = 500;  // connect attempts begin at least this far apart
  int closeStartStepMs = 500;     // the close thread's starter: its wait steps, and its pause when one runs
  // A quiet connection reports an idle tick after the time these many reads this far apart take
  // (255 ms); the receive thread waits that time for its socket, not in steps.
  int receiveAttempts = 52;
  int receiveRetryMs = 5;
  // The benchmarks' reference: the receive thread looks at its socket every receiveRetryMs, as it
  // once did, waking about 200 times a second whether data comes or not.
  bool receiveInSteps = false;
  int receiveErrorPauseMs = 100;  // pause after a receive error, before closing
  int sendPollMs = 5;             // the pause before each voice block the voice send thread sends
  // A socket that takes nothing of what is sent for longer than this has a peer that does not
  // read: the connection is broken (250 looks at the socket 5 ms apart).
  int sendStallMs = 1250;
  int idleLimitSeconds = 30;      // a connection silent for longer closes itself
  int loginLimitSeconds = 30;     // the same bound for a connection whose login has not completed
  int idlePauseMs = 100;          // pause of the idle rule between its two clock readings
  int ownerWaitMs = 500;          // receive thread's wait for the main dialog's pointer
  int reconnectMs = 3000;         // the channel windows' reconnect timers
  int socketSendBuffer = 102400;  // the sockets' send buffer, in bytes
  // Seconds field (0-59) of the local time, read by the idle rule; null means the real clock.
  int (*secondsOfMinute)() = nullptr;
};

// The values in force. Tests change them before they create connections, never while threads run.
ConnectionTiming& NetTiming();

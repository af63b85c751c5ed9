// One received text frame on its way from a receive thread to the UI thread, and the queues that
// carry them.
#pragma once

#include "platform/core/types.h"
#include "common/locked_list.h"

struct ReplyMessage {
  DWORD channel = 0;     // channel index 0-15 of the connection's window
  BYTE* code = nullptr;  // 4-byte heap block: the command code
  BYTE* body = nullptr;  // heap copy of the body and one NUL, or null for an empty body
  DWORD length = 0;      // body length in bytes
};

// The main dialog's four reply queues, one per connection kind. The blocks of an entry belong to the
// queue until a dispatcher takes the entry and frees them with FreeReplyMessage.
using CLockedReplyList = CLockedList<ReplyMessage>;

// Releases the code and body blocks and clears the pointers.
inline void FreeReplyMessage(ReplyMessage* m) {
  delete[] m->code;
  delete[] m->body;
  m->code = nullptr;
  m->body = nullptr;
}

#include "platform/audio/wave.h"

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/gain.h"
#include "platform/audio/pulse.h"

namespace {

// How long a device thread sleeps between looks at its stop flag when it has nothing to do.
constexpr auto kIdleWait = std::chrono::milliseconds(20);

void StoreFlags(WAVEHDR* h, DWORD flags) { std::atomic_ref<DWORD>(h->dwFlags).store(flags, std::memory_order_release); }
DWORD LoadFlags(const WAVEHDR* h) {
  return std::atomic_ref<DWORD>(const_cast<WAVEHDR*>(h)->dwFlags).load(std::memory_order_acquire);
}
void MarkDone(WAVEHDR* h) { StoreFlags(h, (LoadFlags(h) | WHDR_DONE) & ~WHDR_INQUEUE); }

bool FormatSupported(const WAVEFORMATEX* f) {
  return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
         f->wBitsPerSample == 16 && f->nBlockAlign == f->nChannels * 2 && f->nSamplesPerSec >= 1000 &&
         f->nSamplesPerSec <= 192000;
}

// About 32 ms of sound: the unit of every read and write, so that a stop is seen that often.
size_t ChunkBytes(const WAVEFORMATEX* f) { return size_t(f->nSamplesPerSec) * 32 / 1000 * f->nBlockAlign; }

// What both directions share: the stream, the thread and the queue of headers it works through.
struct Device {
  pa_simple* stream = nullptr;
  int channels = 2;
  size_t chunkBytes = 0;
  DWORD_PTR callback = 0;
  DWORD_PTR instance = 0;
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  std::deque<WAVEHDR*> queue;     // waiting for the device, in order
  std::deque<WAVEHDR*> returned;  // done, their callbacks not yet delivered
  bool stop = false;
  bool closing = false;
  bool failed = false;  // the server went away: nothing more is read or played

  ~Device() { ClosePulseStream(stream); }
};

struct WaveIn : Device {
  HWAVEIN handle = nullptr;
  bool started = false;
};

struct WaveOut : Device {
  HWAVEOUT handle = nullptr;
  bool flush = false;  // reset: drop what is staged and what the server holds
};

// Open devices by handle, so that a closed or made-up handle is refused instead of followed.
template <typename D, typename H>
class Registry {
 public:
  H Add(std::shared_ptr<D> d) {
    std::lock_guard<std::mutex> g(m_);
    H h = reinterpret_cast<H>(++next_);
    map_[h] = std::move(d);
    return h;
  }
  std::shared_ptr<D> Find(H h) {
    std::lock_guard<std::mutex> g(m_);
    auto it = map_.find(h);
    return it == map_.end() ? nullptr : it->second;
  }
  void Remove(H h) {
    std::lock_guard<std::mutex> g(m_);
    map_.erase(h);
  }

 private:
  std::mutex m_;
  std::map<H, std::shared_ptr<D>> map_;
  uintptr_t next_ = 0;
};

// Never destroyed: the process may end by exit() (the toolkit's, when the display goes) while a
// device's thread still reads or writes its stream, and the registry holds the device. Destroyed
// with the other static objects, it would free the stream under that thread.
Registry<WaveIn, HWAVEIN>& WaveIns() {
  static auto* r = new Registry<WaveIn, HWAVEIN>;
  return *r;
}
Registry<WaveOut, HWAVEOUT>& WaveOuts() {
  static auto* r = new Registry<WaveOut, HWAVEOUT>;
  return *r;
}

template <typename H>
void Notify(const Device& d, H handle, UINT message, DWORD_PTR p1) {
  if (!d.callback) return;
  using Proc = void (*)(H, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
  reinterpret_cast<Proc>(d.callback)(handle, message, d.instance, p1, 0);
}

// Hands the returned headers to the callback, one at a time and without the lock, so that the
// callback may queue them again.
template <typename H>
void DeliverReturned(Device& d, H handle, UINT message) {
  for (;;) {
    WAVEHDR* h;
    {
      std::lock_guard<std::mutex> g(d.m);
      if (d.returned.empty()) return;
      h = d.returned.front();
      d.returned.pop_front();
    }
    Notify(d, handle, message, DWORD_PTR(h));
  }
}

// Under the device lock: hands every queued header back, marked done.
void ReturnQueued(Device& d) {
  while (!d.queue.empty()) {
    MarkDone(d.queue.front());
    d.returned.push_back(d.queue.front());
    d.queue.pop_front();
  }
}

MMRESULT CheckOpenArguments(const void* out, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                            DWORD flags) {
  if (!out) return MMSYSERR_INVALPARAM;
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  if (flags != CALLBACK_NULL && flags != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
  if (flags == CALLBACK_FUNCTION && !callback) return MMSYSERR_INVALPARAM;
  if (!FormatSupported(format)) return WAVERR_BADFORMAT;
  return MMSYSERR_NOERROR;
}

MMRESULT Prepare(WAVEHDR* h, UINT size) {
  if (!h || size < sizeof(WAVEHDR) || !h->lpData) return MMSYSERR_INVALPARAM;
  StoreFlags(h, LoadFlags(h) | WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(WAVEHDR* h, UINT size) {
  if (!h || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  const DWORD f = LoadFlags(h);
  if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  StoreFlags(h, f & ~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

// Queues a prepared header that is not queued already.
MMRESULT Enqueue(Device& d, WAVEHDR* h, UINT size) {
  if (!h || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> g(d.m);
  if (d.closing) return MMSYSERR_INVALHANDLE;
  const DWORD f = LoadFlags(h);
  if (!(f & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  h->dwBytesRecorded = 0;
  StoreFlags(h, (f & ~WHDR_DONE) | WHDR_INQUEUE);
  d.queue.push_back(h);
  d.cv.notify_all();
  return MMSYSERR_NOERROR;
}

// Marks the device closing and ends its thread; refused while headers are queued, and on the
// device's own thread (a callback cannot wait for itself).
MMRESULT StopDevice(Device& d) {
  {
    std::lock_guard<std::mutex> g(d.m);
    if (d.closing) return MMSYSERR_INVALHANDLE;
    if (!d.queue.empty()) return WAVERR_STILLPLAYING;
    if (std::this_thread::get_id() == d.thread.get_id()) return MMSYSERR_ERROR;
    d.closing = true;
    d.stop = true;
  }
  d.cv.notify_all();
  if (d.thread.joinable()) d.thread.join();
  return MMSYSERR_NOERROR;
}

// The capture thread: reads the stream in chunks and fills the queued buffers in order. Before the
// start, and while no buffer is queued, what the server delivers is read and thrown away, so a
// start begins with fresh sound.
void CaptureLoop(WaveIn* d) {
  std::vector<int16_t> chunk(d->chunkBytes / 2);
  const int frames = int(d->chunkBytes / (2 * d->channels));
  for (;;) {
    DeliverReturned(*d, d->handle, WIM_DATA);
    {
      std::unique_lock<std::mutex> lk(d->m);
      if (d->stop) break;
      if (d->failed) {
        d->cv.wait_for(lk, kIdleWait);
        continue;
      }
    }
    int error = 0;
    if (pa_simple_read(d->stream, chunk.data(), d->chunkBytes, &error) < 0) {
      std::lock_guard<std::mutex> g(d->m);
      d->failed = true;
      continue;
    }
    ApplyVolume(chunk.data(), frames, d->channels, CaptureVolume());
    std::lock_guard<std::mutex> g(d->m);
    if (!d->started) continue;
    const char* from = reinterpret_cast<const char*>(chunk.data());
    size_t left = d->chunkBytes;
    while (left > 0 && !d->queue.empty()) {
      WAVEHDR* h = d->queue.front();
      const size_t room = h->dwBufferLength > h->dwBytesRecorded ? h->dwBufferLength - h->dwBytesRecorded : 0;
      const size_t n = room < left ? room : left;
      std::memcpy(h->lpData + h->dwBytesRecorded, from, n);
      h->dwBytesRecorded += DWORD(n);
      from += n;
      left -= n;
      if (h->dwBytesRecorded >= h->dwBufferLength) {
        d->queue.pop_front();
        MarkDone(h);
        d->returned.push_back(h);
      }
    }
  }
  DeliverReturned(*d, d->handle, WIM_DATA);
}

// The playback thread: takes the queued blocks in order into its own staging copy (the header is
// done from then on) and writes the copy to the stream in chunks, scaled by the playback volume.
// The stream's write blocks while the server's quarter second is full, which paces the thread.
void PlaybackLoop(WaveOut* d) {
  std::vector<char> staged;
  size_t sent = 0;
  std::vector<int16_t> chunk(d->chunkBytes / 2);
  for (;;) {
    DeliverReturned(*d, d->handle, WOM_DONE);
    bool flush = false;
    bool finishing = false;
    {
      std::unique_lock<std::mutex> lk(d->m);
      if (d->flush) {
        d->flush = false;
        flush = true;
        staged.clear();
        sent = 0;
      } else if (d->stop) {
        finishing = true;
      } else if (sent >= staged.size()) {
        staged.clear();
        sent = 0;
        if (d->queue.empty()) {
          d->cv.wait_for(lk, kIdleWait);
          continue;
        }
        WAVEHDR* h = d->queue.front();
        d->queue.pop_front();
        // Whole frames only: the stream takes nothing else.
        const size_t frameBytes = size_t(d->channels) * 2;
        if (!d->failed) staged.assign(h->lpData, h->lpData + h->dwBufferLength / frameBytes * frameBytes);
        MarkDone(h);
        d->returned.push_back(h);
        continue;
      }
    }
    int error = 0;
    if (flush) {
      if (!d->failed) pa_simple_flush(d->stream, &error);
      continue;
    }
    if (finishing) {
      // What the program queued before closing still plays; a reset has dropped it already.
      while (!d->failed && sent < staged.size()) {
        const size_t n = std::min(d->chunkBytes, staged.size() - sent);
        if (pa_simple_write(d->stream, staged.data() + sent, n, &error) < 0) break;
        sent += n;
      }
      if (!d->failed) pa_simple_drain(d->stream, &error);
      break;
    }
    const size_t n = std::min(d->chunkBytes, staged.size() - sent);
    std::memcpy(chunk.data(), staged.data() + sent, n);
    ApplyVolume(chunk.data(), int(n / (2 * d->channels)), d->channels, PlaybackVolume());
    if (pa_simple_write(d->stream, chunk.data(), n, &error) < 0) {
      std::lock_guard<std::mutex> g(d->m);
      d->failed = true;
      staged.clear();
      sent = 0;
      continue;
    }
    sent += n;
  }
  DeliverReturned(*d, d->handle, WOM_DONE);
}

// Opens the stream and starts the device's thread; the handle stays null when no server takes it.
template <typename D, typename H>
MMRESULT OpenDevice(Registry<D, H>& registry, bool playback, void (*loop)(D*), UINT openMessage, H* device,
                    UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  const MMRESULT r = CheckOpenArguments(device, deviceId, format, callback, flags);
  if (device) *device = nullptr;
  if (r != MMSYSERR_NOERROR) return r;
  auto d = std::make_shared<D>();
  d->channels = format->nChannels;
  d->chunkBytes = ChunkBytes(format);
  d->callback = flags == CALLBACK_FUNCTION ? callback : 0;
  d->instance = instance;
  d->stream = OpenPulseStream(playback, format->nChannels, int(format->nSamplesPerSec), d->chunkBytes);
  if (!d->stream) return MMSYSERR_BADDEVICEID;
  d->handle = registry.Add(d);
  d->thread = std::thread(loop, d.get());
  *device = d->handle;
  Notify(*d, d->handle, openMessage, 0);
  return MMSYSERR_NOERROR;
}

// Runs f on the open device of a handle; MMSYSERR_INVALHANDLE for any other handle.
template <typename D, typename H, typename F>
MMRESULT OnDevice(Registry<D, H>& registry, H device, F f) {
  std::shared_ptr<D> d = registry.Find(device);
  return d ? f(*d) : MMSYSERR_INVALHANDLE;
}

template <typename D, typename H>
MMRESULT CloseDevice(Registry<D, H>& registry, H device, UINT closeMessage) {
  auto d = registry.Find(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  const MMRESULT r = StopDevice(*d);
  if (r != MMSYSERR_NOERROR) return r;
  registry.Remove(device);
  Notify(*d, device, closeMessage, 0);
  return MMSYSERR_NOERROR;
}

}  // namespace

DWORD WaveHeaderFlags(const WAVEHDR* header) { return header ? LoadFlags(header) : 0; }

MMRESULT waveInOpen(HWAVEIN* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags) {
  return OpenDevice(WaveIns(), false, CaptureLoop, WIM_OPEN, device, deviceId, format, callback, instance, flags);
}

MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT headerSize) {
  return OnDevice(WaveIns(), device, [&](WaveIn&) { return Prepare(header, headerSize); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT headerSize) {
  return OnDevice(WaveIns(), device, [&](WaveIn&) { return Unprepare(header, headerSize); });
}

MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT headerSize) {
  return OnDevice(WaveIns(), device, [&](WaveIn& d) { return Enqueue(d, header, headerSize); });
}

MMRESULT waveInStart(HWAVEIN device) {
  return OnDevice(WaveIns(), device, [](WaveIn& d) {
    std::lock_guard<std::mutex> g(d.m);
    d.started = true;
    return MMSYSERR_NOERROR;
  });
}

MMRESULT waveInStop(HWAVEIN device) {
  return OnDevice(WaveIns(), device, [](WaveIn& d) {
    std::lock_guard<std::mutex> g(d.m);
    d.started = false;
    if (!d.queue.empty() && d.queue.front()->dwBytesRecorded > 0) {
      MarkDone(d.queue.front());
      d.returned.push_back(d.queue.front());
      d.queue.pop_front();
    }
    d.cv.notify_all();
    return MMSYSERR_NOERROR;
  });
}

MMRESULT waveInReset(HWAVEIN device) {
  return OnDevice(WaveIns(), device, [](WaveIn& d) {
    std::lock_guard<std::mutex> g(d.m);
    d.started = false;
    ReturnQueued(d);
    d.cv.notify_all();
    return MMSYSERR_NOERROR;
  });
}

MMRESULT waveInClose(HWAVEIN device) { return CloseDevice(WaveIns(), device, WIM_CLOSE); }

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
  return OpenDevice(WaveOuts(), true, PlaybackLoop, WOM_OPEN, device, deviceId, format, callback, instance, flags);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
  return OnDevice(WaveOuts(), device, [&](WaveOut&) { return Prepare(header, headerSize); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
  return OnDevice(WaveOuts(), device, [&](WaveOut&) { return Unprepare(header, headerSize); });
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
  return OnDevice(WaveOuts(), device, [&](WaveOut& d) { return Enqueue(d, header, headerSize); });
}

MMRESULT waveOutReset(HWAVEOUT device) {
  return OnDevice(WaveOuts(), device, [](WaveOut& d) {
    std::lock_guard<std::mutex> g(d.m);
    ReturnQueued(d);
    d.flush = true;
    d.cv.notify_all();
    return MMSYSERR_NOERROR;
  });
}

MMRESULT waveOutClose(HWAVEOUT device) { return CloseDevice(WaveOuts(), device, WOM_CLOSE); }

MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume) {
  return OnDevice(WaveOuts(), device, [&](WaveOut&) {
    SetPlaybackVolume(volume);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT waveOutGetVolume(HWAVEOUT device, DWORD* volume) {
  return OnDevice(WaveOuts(), device, [&](WaveOut&) {
    if (!volume) return MMSYSERR_INVALPARAM;
    *volume = PlaybackVolume();
    return MMSYSERR_NOERROR;
  });
}

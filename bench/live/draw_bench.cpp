// What one drawn picture costs the display thread, step by step: the upload into the surface (the
// whole picture copied, or kept and only its half-size picture made, from pixels or from the
// decoder's planes), the on-screen texts, and the present (the stretch to a 273 x 220 pane, or to
// a full screen), for 32-bit and 16-bit surfaces. Runs without a screen
// (QT_QPA_PLATFORM=offscreen):
//   cmake --preset bench && cmake --build --preset bench --target vuro_draw_bench
//   build/bench/bench/live/vuro_draw_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <vector>

#include "platform/core/datetime.h"
#include "platform/ui/app.h"
#include "video/mpeg4_wnd.h"

namespace {

struct Pane {
  explicit Pane(int depth) {
    w.m_config.channelIndex = 0;
    w.Create(nullptr, nullptr, 0, CRect(0, 0, 273, 220), nullptr, 0);
    w.m_display.Destroy();
    w.m_display.CreateWithFormat(&w, 720, 576, PixelFormatForDepth(depth));
    w.m_video.m_pixelCode = depth == 16 ? PIXEL_RGB565 : PIXEL_XRGB32;
    picture.resize(720 * 576 * 4);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = BYTE(i * 13);
    w.m_osdOn = 1;
    w.m_osdChannel = 1;
    w.m_osdDateTime = 1;
    w.m_osdConnectUser = 1;
    w.m_osdState = PANE_RECONNECTING;
    w.m_config.serverTime = COleDateTime(2024, 3, 9, 8, 5, 4).m_dt;
    w.m_config.cameraName = CString("Camera 1");
  }
  CMPEG4Wnd w;
  std::vector<BYTE> picture;
};

void Upload(benchmark::State& st) {
  Pane p(int(st.range(0)));
  RECT area{0, 0, 720, 576};
  DWORD n = DWORD(720 * 576 * (st.range(0) == 16 ? 2 : 4));
  for (auto _ : st) p.w.m_display.UploadImageOriented(&area, p.picture.data(), n, UPLOAD_ROWS_REVERSED);
}

// As a live picture arrives: not in the caches. The pictures taken in turn are more than the
// last-level cache holds. kept: as the display thread uploads a picture that stays until the
// next; the pane shows it halved, so only the half-size picture is made.
void UploadColdAs(benchmark::State& st, bool kept) {
  Pane p(int(st.range(0)));
  RECT area{0, 0, 720, 576};
  DWORD n = DWORD(720 * 576 * (st.range(0) == 16 ? 2 : 4));
  std::vector<std::vector<BYTE>> pictures(12, p.picture);
  size_t i = 0;
  for (auto _ : st) {
    if (kept)
      p.w.m_display.UploadImageKept(&area, pictures[i].data(), n, UPLOAD_ROWS_REVERSED);
    else
      p.w.m_display.UploadImageOriented(&area, pictures[i].data(), n, UPLOAD_ROWS_REVERSED);
    i = (i + 1) % pictures.size();
  }
}
void UploadCold(benchmark::State& st) { UploadColdAs(st, false); }
void UploadColdKept(benchmark::State& st) { UploadColdAs(st, true); }

// A D1 picture for a 4 x 4 pane, from the decoder's planes (cold, as they arrive): made into the
// display's pixels whole and then halved on the upload (as every picture was), or halved straight
// from the planes (as the display thread does now).
void PlanesColdAs(benchmark::State& st, bool whole) {
  Pane p(int(st.range(0)));
  RECT area{0, 0, 720, 576};
  const PixelCode code = st.range(0) == 16 ? PIXEL_RGB565 : PIXEL_XRGB32;
  DWORD n = DWORD(720 * 576 * (st.range(0) == 16 ? 2 : 4));
  std::vector<BYTE> planes(720 * 576 * 3 / 2);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = BYTE(i * 7 + (i >> 9));
  std::vector<std::vector<BYTE>> pictures(12, planes), pixels(12, std::vector<BYTE>(PICTURE_BUFFER_SIZE));
  size_t i = 0;
  for (auto _ : st) {
    if (whole) {
      ConvertPlanesToPixels(pictures[i].data(), 720, 576, code, pixels[i].data());
      p.w.m_display.UploadImageKept(&area, pixels[i].data(), n, UPLOAD_ROWS_REVERSED);
    } else {
      p.w.m_display.UploadPlanes(pictures[i].data(), UPLOAD_ROWS_REVERSED);
    }
    i = (i + 1) % pictures.size();
  }
}
void PlanesColdWholeThenHalved(benchmark::State& st) { PlanesColdAs(st, true); }
void PlanesColdHalved(benchmark::State& st) { PlanesColdAs(st, false); }

// What a live picture of a 4 x 4 pane costs from the decoder's planes (cold) to the pane-size
// picture handed to the window: the upload, a band of texts drawn on it and the present.
void PlanesColdToPane(benchmark::State& st) {
  Pane p(int(st.range(0)));
  RECT all{0, 0, 720, 576}, band{0, 4, 720, 24};
  std::vector<BYTE> planes(720 * 576 * 3 / 2);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = BYTE(i * 7 + (i >> 9));
  std::vector<std::vector<BYTE>> pictures(12, planes);
  size_t i = 0;
  for (auto _ : st) {
    p.w.m_display.UploadPlanes(pictures[i].data(), UPLOAD_ROWS_REVERSED);
    if (CDC* dc = p.w.m_display.GetDC(&band, 1)) {
      dc->FillSolidRect(8, 6, 200, 14, 0xFFFFFF);
      p.w.m_display.ReleaseDC(dc);
    }
    p.w.m_display.Present(nullptr, all);
    i = (i + 1) % pictures.size();
  }
}

// A D1 picture stretched to a full screen of 1600 x 1200 (the present, after the upload).
void PresentFullScreen(benchmark::State& st) {
  Pane p(int(st.range(0)));
  p.w.SetWindowPos(nullptr, 0, 0, 1600, 1200, SWP_NOZORDER | SWP_SHOWWINDOW);
  QApplication::processEvents();
  if (p.w.m_display.ClientSize().cx != 1600) st.SkipWithError("the pane did not take the screen's size");
  RECT area{0, 0, 720, 576};
  for (auto _ : st) p.w.m_display.Present(nullptr, area);
}

void Texts(benchmark::State& st) {
  Pane p(int(st.range(0)));
  for (auto _ : st) {
    CDC* dc = p.w.m_display.GetDC();
    RECT osd{4, 4, 716, 572};
    p.w.DrawOsd(dc, osd);
    p.w.m_display.ReleaseDC(dc);
  }
}

void Present(benchmark::State& st) {
  Pane p(int(st.range(0)));
  RECT area{0, 0, 720, 576};
  for (auto _ : st) p.w.m_display.Present(nullptr, area);
}

void WholeFrame(benchmark::State& st) {
  Pane p(int(st.range(0)));
  for (auto _ : st) p.w.DrawFrame(p.picture.data(), 2, 0, 0);
}

BENCHMARK(Upload)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(UploadCold)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(UploadColdKept)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlanesColdWholeThenHalved)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlanesColdHalved)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlanesColdToPane)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(PresentFullScreen)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(Texts)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(Present)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(WholeFrame)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static char arg0[] = "draw_bench";
  static char* qargv[] = {arg0, nullptr};
  InitWindowLayer(1, qargv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

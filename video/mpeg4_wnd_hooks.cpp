// Channel window operations that belong to another part of the program (the motion area). Each
// stands here as a call site until its part lands and takes it over.
#include "video/mpeg4_wnd.h"

void CMPEG4Wnd::EditMotionArea(int action) { (void)action; }  // motion area
void CMPEG4Wnd::DrawMotionGrid(CDC* dc, const RECT& rect) { (void)dc; (void)rect; }  // motion area

// Motion area: until its selection lands, the release only gives back the capture that the right
// button's press took, so a right click cannot keep the mouse.
void CMPEG4Wnd::MotionAreaMouse(UINT message, WPARAM wParam, LPARAM lParam) {
  (void)wParam;
  (void)lParam;
  if (message == WM_RBUTTONUP && GetCapture() == this) ReleaseCapture();
}

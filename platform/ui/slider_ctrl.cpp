/*
 * Turns a QSlider's signals into WM_HSCROLL messages for the parent window. SliderWidget notes
 * which action the user took, waits for the value to change, and passes the matching code to
 * CSliderCtrl::Notify, which adds the position. Changes made through SetPos and SetRange raise
 * quiet_, so Notify drops them.
 */
#include "platform/ui/slider_ctrl.h"

#include <QMouseEvent>
#include <QSlider>

CWnd* FindWndByWidget(QWidget* w);

class SliderWidget : public QSlider {
 public:
  SliderWidget(CSliderCtrl* owner, QWidget* parent) : QSlider(Qt::Horizontal, parent), owner_(owner) {
    setFocusPolicy(Qt::StrongFocus);
    // What the user does, by the codes a trackbar sends: a drag is tracked, a click on the channel
    // or a key is one step.
    connect(this, &QSlider::actionTriggered, this, [this](int action) {
      // actionTriggered comes before the value changes, so the code is only noted here and sent
      // from valueChanged, when GetPos already returns the new position.
      switch (action) {
        case SliderSingleStepAdd: pending_ = TB_LINEDOWN; break;
        case SliderSingleStepSub: pending_ = TB_LINEUP; break;
        case SliderPageStepAdd: pending_ = TB_PAGEDOWN; break;
        case SliderPageStepSub: pending_ = TB_PAGEUP; break;
        case SliderToMinimum: pending_ = TB_TOP; break;
        case SliderToMaximum: pending_ = TB_BOTTOM; break;
        case SliderMove: pending_ = TB_THUMBTRACK; break;
        default: pending_ = -1; break;
      }
    });
    connect(this, &QSlider::valueChanged, this, [this](int) {
      if (pending_ < 0 || !Alive()) return;
      const UINT code = UINT(pending_);
      // Cleared before the call, since the parent's handler may move the slider again or destroy
      // the control.
      pending_ = -1;
      owner_->Notify(code);
    });
    connect(this, &QSlider::sliderReleased, this, [this] {
      if (Alive()) owner_->Notify(TB_THUMBPOSITION);
    });
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    QSlider::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !Alive()) return;
    owner_->Notify(TB_ENDTRACK);
    // The parent may have destroyed the control while handling TB_ENDTRACK, so owner_ is checked
    // again before use.
    if (!Alive()) return;
    owner_->WindowProc(WM_LBUTTONUP, 0,
                       MAKELPARAM(unsigned(e->position().x()) & 0xFFFF, unsigned(e->position().y()) & 0xFFFF));
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    QSlider::keyReleaseEvent(e);
    if (!e->isAutoRepeat() && Alive()) owner_->Notify(TB_ENDTRACK);
  }

 private:
  // The control may be gone while its widget waits for deletion.
  bool Alive() { return FindWndByWidget(this) == owner_; }
  CSliderCtrl* owner_;
  int pending_ = -1;
};

namespace {

QSlider* Slider(const CWnd* w) { return qobject_cast<QSlider*>(w->Widget()); }

}  // namespace

CSliderCtrl::~CSliderCtrl() { DestroyWindow(); }

QWidget* CSliderCtrl::MakeWidget(QWidget* parent, DWORD style) {
  auto* s = new SliderWidget(this, parent);
  s->setSingleStep(1);
  s->setPageStep(1);
  if (style & TBS_AUTOTICKS) {
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(1);
  }
  return s;
}

void CSliderCtrl::Notify(UINT code) {
  // A step at the end of the range changes no value and leaves pending_ set; without this test a
  // later SetPos would be reported under that stale code.
  if (quiet_) return;
  // The code fills the low word and the position the high word: code 5 at position 3 gives
  // 0x00030005. Positions are cut to 16 bits.
  if (CWnd* p = GetParent())
    p->WindowProc(WM_HSCROLL, WPARAM((code & 0xFFFF) | ((unsigned(GetPos()) & 0xFFFF) << 16)), LPARAM(m_hWnd));
}

void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw) {
  QSlider* s = Slider(this);
  if (!s) return;
  // Narrowing the range can move the value and emit valueChanged, so the parent is kept out of it
  // here too.
  quiet_ = true;
  s->setRange(minimum, maximum);
  quiet_ = false;
  if (redraw) s->update();
}

int CSliderCtrl::GetRangeMin() const {
  QSlider* s = Slider(this);
  return s ? s->minimum() : 0;
}

int CSliderCtrl::GetRangeMax() const {
  QSlider* s = Slider(this);
  return s ? s->maximum() : 0;
}

int CSliderCtrl::GetPos() const {
  QSlider* s = Slider(this);
  return s ? s->value() : 0;
}

void CSliderCtrl::SetPos(int pos) {
  QSlider* s = Slider(this);
  if (!s) return;
  quiet_ = true;
  s->setValue(pos);
  quiet_ = false;
}

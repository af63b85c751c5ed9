/*
 * Builds dialogs and their plain controls from templates, runs them modal or modeless, and
 * translates toolkit signals into WM_COMMAND messages for the parent. Build finds the template,
 * makes the dialog's widget and then one CControl for each entry; Create and DoModal both go
 * through it and then call OnInitDialog, which moves the members' values into the controls.
 * Commands come back through OnCommand to OnOK or OnCancel and from there to EndDialog, which
 * stops the nested loop or hides a modeless window. The dialog owns the controls it made in
 * controls_; a window put in place of one stays with the caller.
 */
#include "platform/ui/dialog.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <cstdlib>

#include "platform/ui/app.h"

QWidget* NewWndWidget(CWnd* owner, QWidget* parent, Qt::WindowFlags flags);
CWnd* FindWndByWidget(QWidget* w);

namespace {

// The list of a CListBox. It tells the parent window of what the user does, never of what the
// program does: the selection (not the keyboard cursor, which the toolkit moves by itself when the
// list takes the focus) is the choice.
class NotifyingList : public QListWidget {
 public:
  explicit NotifyingList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    // As a list box: it scrolls up and down only.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
      if (!quiet) Notify(LBN_SELCHANGE);
    });
  }
  // Works from the selection and not the current row, which can be set while nothing is selected.
  int SelectedRow() const {
    QList<QListWidgetItem*> s = selectedItems();
    return s.isEmpty() ? LB_ERR : row(s.first());
  }
  // Set by CListBox around its own changes to hold back LBN_SELCHANGE; the loss of the focus is
  // reported regardless.
  bool quiet = false;

 protected:
  // The base handler changes the selection, and the signal then sets notified_ through Notify. If
  // it stays false, the press changed nothing, and a press on the row already selected is reported
  // here. So a click on a new row sends one message, not two, and a click on the empty area below
  // the rows sends none from here.
  void mousePressEvent(QMouseEvent* e) override {
    int before = SelectedRow();
    bool was = notified_;
    notified_ = false;
    QListWidget::mousePressEvent(e);
    // A click on the entry that is chosen already is a choice as well.
    if (!notified_ && before != LB_ERR && SelectedRow() == before && itemAt(e->position().toPoint()))
      Notify(LBN_SELCHANGE);
    // Puts back the outer value, so a press handled inside another one does not disturb its
    // record.
    notified_ = was;
  }
  void focusOutEvent(QFocusEvent* e) override {
    QListWidget::focusOutEvent(e);
    Notify(LBN_KILLFOCUS);
  }

 private:
  void Notify(UINT code) {
    notified_ = true;
    // The control may be gone while its widget waits for deletion.
    CWnd* self = FindWndByWidget(this);
    if (CWnd* p = self ? self->GetParent() : nullptr)
      p->WindowProc(WM_COMMAND, MAKEWPARAM(self->GetDlgCtrlID(), code), LPARAM(self->GetSafeHwnd()));
  }
  bool notified_ = false;
};

// NotifyingList declares no Q_OBJECT, so qobject_cast cannot pick it out. The result is null
// without a widget or for another kind of control.
NotifyingList* ListOf(const CControl* c) { return dynamic_cast<NotifyingList*>(c->Widget()); }

}  // namespace

// The signal handlers use the new widget as their context, so the connections end with it. They
// look up the parent when they fire, and a control without one stays silent.
QWidget* CControl::MakeWidget(QWidget* parent, DWORD style) {
  QWidget* w = nullptr;
  switch (kind_) {
    case ControlKind::Static: {
      auto* l = new QLabel(parent);
      if (style & SS_CENTER) l->setAlignment(Qt::AlignCenter);
      if (style & SS_SUNKEN) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      w = l;
      break;
    }
    case ControlKind::Edit:
    case ControlKind::PasswordEdit: {
      auto* e = new QLineEdit(parent);
      if (kind_ == ControlKind::PasswordEdit) e->setEchoMode(QLineEdit::Password);
      if (style & ES_READONLY) e->setReadOnly(true);
      // textChanged also fires for changes made in code, so a SetWindowText that alters the text
      // sends EN_CHANGE too.
      QObject::connect(e, &QLineEdit::textChanged, e, [this] {
        if (CWnd* p = GetParent()) p->WindowProc(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), EN_CHANGE), LPARAM(m_hWnd));
      });
      w = e;
      break;
    }
    case ControlKind::Button:
    case ControlKind::DefButton: {
      auto* b = new QPushButton(parent);
      b->setDefault(kind_ == ControlKind::DefButton);
      QObject::connect(b, &QPushButton::clicked, b, [this] {
        if (CWnd* p = GetParent()) p->WindowProc(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED), LPARAM(m_hWnd));
      });
      w = b;
      break;
    }
    case ControlKind::CheckBox: {
      auto* c = new QCheckBox(parent);
      // clicked comes from the user's action and not from setChecked, so SetCheck does not notify
      // the parent.
      QObject::connect(c, &QCheckBox::clicked, c, [this] {
        if (CWnd* p = GetParent()) p->WindowProc(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED), LPARAM(m_hWnd));
      });
      w = c;
      break;
    }
    case ControlKind::GroupBox: w = new QGroupBox(parent); break;
    case ControlKind::ListBox: w = new NotifyingList(parent); break;
    case ControlKind::Picture:
    case ControlKind::Custom: w = NewWndWidget(this, parent, Qt::Widget); break;
  }
  return w;
}

void CControl::SetWindowText(const char* text) {
  // "#130" loads bitmap 130. Only a picture control reads its text this way; a label with the same
  // text shows it as it stands.
  if (kind_ == ControlKind::Picture && text && text[0] == '#') {
    picture_ = LoadBitmapResource(int(std::strtoul(text + 1, nullptr, 10)));
    if (Widget()) Widget()->update();
    return;
  }
  QString t = QString::fromLocal8Bit(text ? text : "");
  if (auto* l = qobject_cast<QLabel*>(Widget())) l->setText(t);
  else if (auto* e = qobject_cast<QLineEdit*>(Widget())) e->setText(t);
  else if (auto* b = qobject_cast<QAbstractButton*>(Widget())) b->setText(t);
  else if (auto* g = qobject_cast<QGroupBox*>(Widget())) g->setTitle(t);
  else CWnd::SetWindowText(text);
}

CString CControl::GetWindowText() const {
  QString t;
  if (auto* l = qobject_cast<QLabel*>(Widget())) t = l->text();
  else if (auto* e = qobject_cast<QLineEdit*>(Widget())) t = e->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(Widget())) t = b->text();
  else return CWnd::GetWindowText();
  return CString(t.toLocal8Bit().toStdString());
}

void CControl::SetFont(const CFont* font) {
  // Setting an equal font again would make the toolkit redo its layout for nothing.
  if (Widget() && font && !font->IsNull() && Widget()->font() != font->Font()) Widget()->setFont(font->Font());
}

void CControl::SetTextColor(COLORREF colour) {
  if (!Widget()) return;
  // Labels draw with the WindowText role and edits with Text, so both are set and one call serves
  // either kind. An unchanged colour returns early and spares a repaint.
  QPalette pal = Widget()->palette();
  if (pal.color(QPalette::WindowText) == ToQColor(colour) && pal.color(QPalette::Text) == ToQColor(colour)) return;
  pal.setColor(QPalette::WindowText, ToQColor(colour));
  pal.setColor(QPalette::Text, ToQColor(colour));
  Widget()->setPalette(pal);
}

BOOL CControl::OnEraseBkgnd(CDC* dc) {
  if (!picture_.isNull()) {
    // The background goes first because the picture keeps its alpha and lets it show through.
    CWnd::OnEraseBkgnd(dc);
    if (dc) dc->DrawImage(0, 0, picture_);
    return TRUE;
  }
  return CWnd::OnEraseBkgnd(dc);
}

int CControl::GetCheck() const {
  auto* b = qobject_cast<QAbstractButton*>(Widget());
  return (b && b->isChecked()) ? BST_CHECKED : BST_UNCHECKED;
}

void CControl::SetCheck(int state) {
  if (auto* b = qobject_cast<QAbstractButton*>(Widget())) b->setChecked(state == BST_CHECKED);
}

void CControl::SetPasswordChar(bool masked) {
  if (auto* e = qobject_cast<QLineEdit*>(Widget())) e->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

void CControl::SetIcon(UINT bitmapId) {
  auto* b = qobject_cast<QPushButton*>(Widget());
  const QImage image = LoadBitmapResource(int(bitmapId));
  // A missing bitmap leaves the icon the button has.
  if (!b || image.isNull()) return;
  b->setIcon(QIcon(QPixmap::fromImage(image)));
  b->setIconSize(image.size());
}

void CControl::SetCueBanner(const char* text) {
  if (auto* e = qobject_cast<QLineEdit*>(Widget())) e->setPlaceholderText(QString::fromLocal8Bit(text ? text : ""));
}

void CControl::LimitText(int chars) {
  // Zero or less lifts the limit to 32767, the toolkit's own default for a line edit.
  if (auto* e = qobject_cast<QLineEdit*>(Widget())) e->setMaxLength(chars > 0 ? chars : 32767);
}

void CListBox::ResetContent() {
  if (NotifyingList* l = ListOf(this)) {
    // Clearing can drop a selection, which would otherwise reach the parent as a choice of the
    // user.
    l->quiet = true;
    l->clear();
    l->quiet = false;
  }
}

int CListBox::InsertString(int index, const char* text) {
  NotifyingList* l = ListOf(this);
  // An index equal to the count is allowed and appends, as a negative one does.
  if (!l || index > l->count()) return LB_ERR;
  if (index < 0) index = l->count();
  l->quiet = true;
  l->insertItem(index, QString::fromLocal8Bit(text ? text : ""));
  l->quiet = false;
  return index;
}

int CListBox::GetCount() const {
  NotifyingList* l = ListOf(this);
  return l ? l->count() : 0;
}

int CListBox::GetCurSel() const {
  NotifyingList* l = ListOf(this);
  return l ? l->SelectedRow() : LB_ERR;
}

int CListBox::SetCurSel(int index) {
  NotifyingList* l = ListOf(this);
  if (!l || index >= l->count()) return LB_ERR;
  l->quiet = true;
  // A negative index clears the selection and also returns LB_ERR, so that result alone does not
  // tell a failure.
  if (index < 0) {
    l->clearSelection();
  } else {
    l->setCurrentRow(index);
    // setCurrentRow does nothing when the row is current already, and it can still be current
    // after clearSelection, so the selection is set explicitly.
    l->item(index)->setSelected(true);
  }
  l->quiet = false;
  return index < 0 ? LB_ERR : index;
}

CString CListBox::GetText(int index) const {
  NotifyingList* l = ListOf(this);
  if (!l || index < 0 || index >= l->count()) return CString();
  return CString(l->item(index)->text().toLocal8Bit().toStdString());
}

int CListBox::GetItemRect(int index, RECT* rect) const {
  NotifyingList* l = ListOf(this);
  if (!l || !rect || index < 0 || index >= l->count()) return LB_ERR;
  QRect r = l->visualItemRect(l->item(index));
  // The item's rectangle is relative to the viewport, which lies inside the frame. With a frame of
  // 1 pixel, an entry at (0, 20) of 100 by 18 gives left 1, top 21, right 101, bottom 39; right
  // and bottom lie just past the entry.
  QPoint tl = l->viewport()->mapTo(l, r.topLeft());
  *rect = RECT{tl.x(), tl.y(), tl.x() + r.width(), tl.y() + r.height()};
  return 0;
}

CDialog::CDialog(UINT templateId, CWnd* parent) : ownerWnd_(parent), templateId_(templateId) {}

CDialog::~CDialog() {
  // The window goes first, while the control objects still exist, and before the base destructor,
  // where this class's overrides are out of reach.
  DestroyWindow();
  controls_.clear();
}

// Without a parent widget the later test wins: a caption gives a normal dialog, no caption a
// frameless window, and DS_DROPDOWN a pop-up whatever the caption says. With a parent the widget
// is embedded and these styles do not matter.
QWidget* CDialog::MakeWidget(QWidget* parent, DWORD style) {
  Qt::WindowFlags flags = Qt::Widget;
  if (!parent) {
    flags = Qt::Dialog;
    if (!(style & WS_CAPTION)) flags = Qt::Window | Qt::FramelessWindowHint;
    // The toolkit's pop-up kind: on top of everything, and closed by a click anywhere else.
    if (style & DS_DROPDOWN) flags = Qt::Popup | Qt::FramelessWindowHint;
  }
  return NewWndWidget(this, parent, flags);
}

// Fails when the template is unknown or the dialog still has a widget, so one object shows one
// window at a time. It leaves the window hidden; the callers show it after OnInitDialog.
BOOL CDialog::Build(CWnd* parent, bool modal) {
  const DialogTemplate* t = FindTemplate(templateId_);
  if (!t || Widget()) return FALSE;
  // A dialog made again after its window went gets new controls, none of the old ones.
  controls_.clear();
  // A modal run makes a top-level window even from a WS_CHILD template.
  bool child = (t->style & WS_CHILD) && parent && !modal;
  QWidget* pw = child ? parent->Widget() : nullptr;
  QWidget* w = MakeWidget(pw, t->style);
  AttachWidget(w, parent, templateId_, t->style);
  // The flags are passed again because setParent with the parent alone would turn the pop-up into
  // an embedded child.
  if (!child && parent && parent->Widget()) {
    // Owned pop-ups stay above their owner.
    w->setParent(parent->Widget()->window(), w->windowFlags());
  }
  if (t->caption) w->setWindowTitle(QString::fromLocal8Bit(t->caption));
  if (child)
    w->setGeometry(t->rect.left, t->rect.top, t->rect.right - t->rect.left, t->rect.bottom - t->rect.top);
  else
    w->resize(t->rect.right - t->rect.left, t->rect.bottom - t->rect.top);
  for (const ControlTemplate& c : t->controls) {
    auto ctl = std::make_unique<CControl>(c.kind);
    // The widget has to exist before the text is set, since SetWindowText chooses what to do by
    // the widget's type.
    ctl->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | c.style, c.rect, this, c.id);
    if (c.text) ctl->SetWindowText(c.text);
    controls_.push_back(std::move(ctl));
  }
  // Sent after the controls are made, so a handler can reach them; an answer of -1 makes the
  // opening fail.
  if (WindowProc(WM_CREATE, 0, 0) == LRESULT(-1)) return FALSE;
  return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  templateId_ = templateId;
  if (parent) ownerWnd_ = parent;
  if (!Build(ownerWnd_, false)) return FALSE;
  // Runs before the window is shown, so the user does not see the controls being filled.
  OnInitDialog();
  const DialogTemplate* t = FindTemplate(templateId_);
  if (t && (t->style & WS_VISIBLE)) Widget()->show();
  return TRUE;
}

// Returns the cancel value at once when modal loops are refused, -1 when the dialog cannot be
// built, and otherwise the value given to EndDialog. The window and its controls are gone on
// return, so results must have been moved into members before.
intptr_t CDialog::DoModal() {
  if (ModalLoopsRefused()) return IDCANCEL_VALUE;
  if (!Build(ownerWnd_, true)) return -1;
  // Both are reset before OnInitDialog, which may already call EndDialog; the dialog is then
  // neither shown nor run.
  ended_ = false;
  result_ = -1;
  Widget()->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  loop_ = &loop;
  ModalLoopCancel cancel([this] { EndDialog(IDCANCEL_VALUE); });
  // The result of the initialisation only says whether it set the focus itself.
  OnInitDialog();
  if (!ended_) {
    // Centre on the owner, or on the screen without one, as dialogs open by default.
    CenterWindow();
    Widget()->show();
    Widget()->activateWindow();
    Widget()->raise();
  }
  // Tested again because showing the window can run handlers that end the dialog. A quit that
  // comes before exec is forgotten by the loop, which would then wait on.
  if (!ended_) loop.exec();
  loop_ = nullptr;
  int r = result_;
  DestroyWindow();
  controls_.clear();
  return r;
}

// Ends the dialog without destroying it. A modal one is torn down by DoModal once its loop
// returns; a modeless one is only hidden and keeps its widget, so Create fails until DestroyWindow
// is called.
void CDialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (loop_)
    loop_->quit();
  else if (Widget())
    Widget()->hide();
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
  UINT id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  // BN_CLICKED is 0, so a wParam of 1 means OK, while EN_CHANGE from a control with id 1 arrives
  // as 0x03000001 and is passed over.
  if (code != BN_CLICKED) return FALSE;
  if (id == UINT(IDOK_VALUE)) {
    OnOK();
    return TRUE;
  }
  if (id == UINT(IDCANCEL_VALUE)) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

void CDialog::OnSysCommand(UINT id, LPARAM lParam) {
  // The system keeps the low four bits of a command for itself, so they are masked off before the
  // comparison.
  if ((id & 0xFFF0) == SC_CLOSE)
    OnCancel();
  else
    CWnd::OnSysCommand(id, lParam);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // Enter and Esc are the dialog's OK and Cancel, as in any dialog.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    CWnd* target = CWnd::FromHandle(msg->hwnd);
    bool mine = false;
    // Walks up from the window with the focus, so keys typed in a panel nested in the dialog count
    // as well, and those of other windows do not. A handled key returns TRUE and does not reach
    // the control.
    for (CWnd* w = target; w; w = w->GetParent())
      if (w == this) mine = true;
    if (mine) {
      if (msg->wParam == VK_RETURN) OnOK(); else OnCancel();
      return TRUE;
    }
  }
  return FALSE;
}

// Takes the first template entry with the id and fails when there is none. The new window is not
// added to controls_, so the caller keeps it and must keep it alive while the dialog uses it.
BOOL CDialog::SubclassDlgItem(UINT id, CWnd* wnd, const char* className) {
  const DialogTemplate* t = FindTemplate(templateId_);
  if (!t) return FALSE;
  const ControlTemplate* c = nullptr;
  for (const ControlTemplate& each : t->controls)
    if (each.id == id && !c) c = &each;
  if (!c) return FALSE;
  // The plain control is destroyed before its replacement is made, so the two do not share the id.
  for (auto it = controls_.begin(); it != controls_.end(); ++it)
    if ((*it)->GetDlgCtrlID() == id) {
      controls_.erase(it);
      break;
    }
  // The template's own style goes with it (a slider's ticks, a disabled control).
  return wnd->Create(className, nullptr, WS_CHILD | WS_VISIBLE | c->style, c->rect, this, id);
}

BOOL CDialog::OnInitDialog() {
  // An override that skips this base call opens with the members' values not yet in the controls.
  UpdateData(FALSE);
  return TRUE;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx{this, saveAndValidate};
  DoDataExchange(&dx);
  return TRUE;
}

void DDX_Control(CDataExchange* dx, UINT id, CWnd& control) {
  // DoDataExchange runs on each UpdateData, so a control that is attached already must be left as
  // it is.
  if (control.GetSafeHwnd()) return;
  // Read before the exchange, because SubclassDlgItem destroys the control that holds the text.
  const CString text = dx->m_pDlgWnd->GetDlgItemText(id);
  if (dx->m_pDlgWnd->SubclassDlgItem(id, &control) && !text.IsEmpty()) control.SetWindowText(text);
}

// Gives the template's rectangle, not the place a control was moved to later, and leaves r
// untouched when the id is not found.
BOOL CDialog::GetDlgItemRect(UINT id, RECT* r) const {
  const DialogTemplate* t = FindTemplate(templateId_);
  if (!t) return FALSE;
  for (const ControlTemplate& c : t->controls)
    if (c.id == id) {
      *r = c.rect;
      return TRUE;
    }
  return FALSE;
}

// An unknown id gives an empty text, the same as a control that is empty.
CString CDialog::GetDlgItemText(UINT id) const {
  CWnd* w = GetDlgItem(id);
  return w ? w->GetWindowText() : CString();
}

void CDialog::SetDlgItemText(UINT id, const char* text) {
  if (CWnd* w = GetDlgItem(id)) w->SetWindowText(text);
}

/*
 * Runs a modal window of tabbed pages and returns how it was closed. DoModal builds the frame, one
 * holder window per page and the buttons, then spins a nested event loop until End stores a result
 * and quits it. SetActivePage does the page switching for both callers and tab clicks, making a
 * page's window inside its holder on first use. Button clicks, Enter, Esc and the close command
 * all go through PressButton to End. Pages are held by plain pointer and must outlive the run.
 */
#include "platform/ui/property_sheet.h"

#include <QBoxLayout>
#include <QEventLoop>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>

#include "platform/ui/app.h"

QWidget* NewWndWidget(CWnd* owner, QWidget* parent, Qt::WindowFlags flags);

CPropertyPage::CPropertyPage(UINT templateId) : CDialog(templateId, nullptr) {}

CString CPropertyPage::GetTitle() const {
  const DialogTemplate* t = FindTemplate(TemplateId());
  return CString(t && t->caption ? t->caption : "");
}

// Goes straight to CWnd, past whatever CDialog does with these keys.
BOOL CPropertyPage::PreTranslateMessage(MSG* msg) { return CWnd::PreTranslateMessage(msg); }

CPropertySheet::CPropertySheet(const char* caption, CWnd* parent, UINT selectPage)
    : caption_(caption ? caption : ""), owner_(parent), firstPage_(selectPage) {}

CPropertySheet::~CPropertySheet() { DestroyWindow(); }

void CPropertySheet::AddPage(CPropertyPage* page) {
  // Once the window exists the list is frozen: DoModal makes one tab and one holder per page, and
  // SetActivePage uses the same index for all three.
  if (!page || Widget()) return;
  page->sheet_ = this;
  pages_.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[size_t(index)] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(active_); }

QWidget* CPropertySheet::MakeWidget(QWidget*, DWORD) { return NewWndWidget(this, nullptr, Qt::Dialog); }

BOOL CPropertySheet::SetActivePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page || !tabs_) return FALSE;
  CPropertyPage* current = GetActivePage();
  if (current != page) {
    // The page on view is asked before anything changes, so a refusal leaves active_ and the new
    // page untouched.
    if (current && current->Widget() && !current->OnKillActive()) return FALSE;
    if (!page->Widget()) {
      CWnd* holder = holders_[size_t(index)].get();
      if (!page->Create(page->TemplateId(), holder)) return FALSE;
      page->Widget()->move(0, 0);
    }
    active_ = index;
  }
  // setCurrentIndex emits currentChanged at once; the flag keeps that handler from calling back
  // into SetActivePage.
  switching_ = true;
  tabs_->setCurrentIndex(index);
  switching_ = false;
  page->ShowWindow(SW_SHOW);
  page->OnSetActive();
  return TRUE;
}

BOOL CPropertySheet::OnInitDialog() { return SetActivePage(int(firstPage_)); }

intptr_t CPropertySheet::DoModal() {
  if (ModalLoopsRefused()) return IDCANCEL;
  if (Widget() || pages_.empty()) return -1;
  if (!Create(nullptr, caption_, WS_POPUP | WS_CAPTION, CRect(0, 0, 200, 100), nullptr, 0)) return -1;
  QWidget* w = Widget();
  // The flags are passed again because setParent with a parent alone clears them, and the sheet
  // would become a child widget inside its owner.
  if (owner_ && owner_->Widget()) w->setParent(owner_->Widget()->window(), w->windowFlags());

  // Every tab is as large as the largest page.
  int width = 0, height = 0;
  for (CPropertyPage* p : pages_)
    if (const DialogTemplate* t = FindTemplate(p->TemplateId())) {
      width = std::max(width, int(t->rect.right - t->rect.left));
      height = std::max(height, int(t->rect.bottom - t->rect.top));
    }
  tabs_ = new QTabWidget(w);
  holders_.clear();
  for (CPropertyPage* p : pages_) {
    auto holder = std::make_unique<CWnd>();
    holder->Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, width, height), this, 0);
    holder->Widget()->setFixedSize(width, height);
    // The first tab added becomes current and emits currentChanged. The handler is connected only
    // after this loop, so page 0 is not opened ahead of firstPage_.
    tabs_->addTab(holder->Widget(), QString::fromLocal8Bit(p->GetTitle().GetString()));
    holders_.push_back(std::move(holder));
  }
  okButton_.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 90, 26), this, IDOK);
  okButton_.SetWindowText("OK");
  cancelButton_.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 90, 26), this, IDCANCEL);
  cancelButton_.SetWindowText("Cancel");
  auto* column = new QVBoxLayout(w);
  column->addWidget(tabs_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  for (CControl* b : {&okButton_, &cancelButton_}) {
    b->Widget()->setMinimumWidth(90);
    buttons->addWidget(b->Widget());
  }
  column->addLayout(buttons);
  w->adjustSize();

  // A tab the user picks is the page to bring up; a page that keeps itself up keeps its tab.
  QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int index) {
    // The tab bar has already moved when this runs. With active_ 0 and a click on tab 2, a refusal
    // leaves active_ at 0 and the bar is set back to it.
    if (switching_ || index == active_) return;
    if (!SetActivePage(index)) {
      switching_ = true;
      tabs_->setCurrentIndex(active_);
      switching_ = false;
    }
  });

  ended_ = false;
  result_ = -1;
  w->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  loop_ = &loop;
  ModalLoopCancel cancel([this] { End(IDCANCEL); });
  OnInitDialog();
  // OnInitDialog may already have ended the sheet. A quit sent before exec is lost, so entering
  // the loop then would wait forever.
  if (!ended_) {
    CenterWindow();
    w->show();
    w->activateWindow();
    w->raise();
    loop.exec();
  }
  loop_ = nullptr;
  const int r = result_;
  DestroyWindow();
  tabs_ = nullptr;
  holders_.clear();
  // With no active page, the next DoModal asks no closed page for permission and makes its first
  // page afresh.
  active_ = -1;
  return r;
}

void CPropertySheet::End(int result) {
  // The first close wins; later calls neither notify the pages again nor change the result.
  if (ended_) return;
  if (result == IDOK) {
    CPropertyPage* current = GetActivePage();
    // Refusing OK leaves ended_ false, so the loop goes on. Cancel skips this question.
    if (current && current->Widget() && !current->OnKillActive()) return;
  }
  for (CPropertyPage* p : pages_)
    if (p->Widget()) {
      if (result == IDOK)
        p->OnOK();
      else
        p->OnCancel();
    }
  result_ = result;
  ended_ = true;
  if (loop_) loop_->quit();
}

void CPropertySheet::PressButton(int id) { End(id == IDOK ? IDOK : IDCANCEL); }

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM) {
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  const UINT id = LOWORD(wParam);
  if (id != UINT(IDOK) && id != UINT(IDCANCEL)) return FALSE;
  PressButton(int(id));
  return TRUE;
}

void CPropertySheet::OnSysCommand(UINT id, LPARAM lParam) {
  if ((id & 0xFFF0) == SC_CLOSE)
    PressButton(IDCANCEL);
  else
    CWnd::OnSysCommand(id, lParam);
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    PressButton(msg->wParam == VK_RETURN ? IDOK : IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

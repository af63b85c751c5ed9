/*
 * Runs the dialog over one event list: five combos narrow the records, Search shows those of the
 * chosen day in a grid, Clear takes them out of the list, and a double click opens a row's
 * recording. A combo change goes to the filter, which rebuilds that level and those below, and
 * ShowChoices then refills the lower combos from it. Search and Clear change only the list in
 * memory; the destructor has the host save it. Grid row n and rowPaths_[n - 1] describe the same
 * record, so ResetGrid empties both.
 */
#include "lists/event_list_dlg.h"

#include <algorithm>
#include <filesystem>

#include "platform/core/datetime.h"
#include "platform/ui/app.h"

namespace {

// EventListFamilyOf falls back on this table by enum value, so the user record row must stand at
// its own kind's index.
const EventListFamily kFamilies[kEventListCount] = {
    {EVENT_LIST_SENSOR_ALARM, 527, 1080, kSensorAlarmListFileName, true},
    {EVENT_LIST_MOTION_DETECTION, 528, 1082, kMotionDetectionEventFileName, false},
    {EVENT_LIST_MOTION_TRACKING, 533, 1087, "MotionTrackingList.lst", false},
    {EVENT_LIST_USER_RECORD, 532, 1086, kUserRecordFileName, false},
};

const char* const kSensorColumns[] = {"No", "Time", "Sensor", "File Name"};
const char* const kColumns[] = {"No", "Time", "File Name"};

// Runs on several threads at once under RemoveMissing. The error_code overload reports a failed
// query without throwing; an exception leaving a helper thread would end the program.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

void Report(CWnd* owner, const char* format, const std::string& name) {
  CString text;
  text.Format(format, name.c_str());
  owner->MessageBox(text, nullptr, MB_OK | MB_ICONWARNING);
}

}  // namespace

const EventListFamily& EventListFamilyOf(EventListKind kind) {
  for (const EventListFamily& f : kFamilies)
    if (f.kind == kind) return f;
  return kFamilies[EVENT_LIST_USER_RECORD];
}

// The filter points at the host's own list and the destructor calls the host, so the host must
// outlive the dialog.
CEventListDlg::CEventListDlg(EventListKind kind, EventListHost* host, CWnd* parent)
    : CDialog(EventListFamilyOf(kind).templateId, parent),
      family_(EventListFamilyOf(kind)),
      host_(host),
      filter_(&host->EventList(kind)) {}

CEventListDlg::~CEventListDlg() {
  // However the dialog ended, Search and Clear reach the file now.
  if (!host_->SaveOnClose(family_.kind)) {
    CString text;
    text.Format(kEventListNotSavedMessage, family_.closeFile);
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
  }
}

BOOL CEventListDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SubclassDlgItem(IDC_EVENT_CHANNEL, &m_channel);
  SubclassDlgItem(IDC_EVENT_CAMERA, &m_camera);
  SubclassDlgItem(IDC_EVENT_YEAR, &m_year);
  SubclassDlgItem(IDC_EVENT_MONTH, &m_month);
  SubclassDlgItem(IDC_EVENT_DAY, &m_day);
  SubclassDlgItem(family_.gridId, &m_grid);
  m_grid.SetCols(family_.sensorColumn ? 4 : 3);

  CString name;
  for (int ch = 1; ch <= 16; ++ch) {
    name.Format("Channel-%d", ch);
    m_channel.AddString(name);
  }
  // SetCurSel sends no CBN_SELCHANGE, so the handler is called by hand to fill the lower combos.
  m_channel.SetCurSel(0);
  OnSelChangeChannel();

  m_grid.Clear();
  RECT client;
  m_grid.GetClientRect(&client);
  const long u = (client.right - client.left) / 13;
  // Twips per pixel, 1440 to the inch: at 96 pixels an inch t is 15, and a client 650 pixels wide
  // gives u = 50, so the first column gets 750 twips. The max keeps a reported 0 from dividing.
  const long t = 1440 / std::max(1, m_grid.GetLogPixelsX());
  long col = 0;
  m_grid.SetColWidth(col++, t * u);
  m_grid.SetColWidth(col++, 3 * t * u);
  if (family_.sensorColumn) m_grid.SetColWidth(col++, 3 * t * u);
  m_grid.SetColWidth(col, t * 500);
  ResetGrid();
  return TRUE;
}

BOOL CEventListDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam), code = HIWORD(wParam);
  if (code == CBN_SELCHANGE) {
    switch (id) {
      case IDC_EVENT_CHANNEL: OnSelChangeChannel(); return TRUE;
      case IDC_EVENT_CAMERA: OnSelChangeCamera(); return TRUE;
      case IDC_EVENT_YEAR: OnSelChangeYear(); return TRUE;
      case IDC_EVENT_MONTH: OnSelChangeMonth(); return TRUE;
      case IDC_EVENT_DAY: OnSelChangeDay(); return TRUE;
      default: break;
    }
  }
  if (id == family_.gridId && code == GRIDN_DBLCLICK) {
    OnDblClickGrid();
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDC_EVENT_SEARCH) {
    OnSearch();
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDC_EVENT_CLEAR) {
    OnClear();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CEventListDlg::ShowChoices(CComboBox* from) {
  CComboBox* combos[] = {&m_camera, &m_year, &m_month, &m_day};
  bool below = false;
  CString text;
  for (CComboBox* c : combos) {
    // Stays true from the changed level down: with from at m_year, the camera combo is left alone
    // and year, month and day are refilled.
    below = below || c == from;
    if (!below) continue;
    c->ResetContent();
    if (c == &m_camera) {
      for (const std::string& n : filter_.Cameras()) c->AddString(n.c_str());
    } else {
      const std::vector<int>& values =
          c == &m_year ? filter_.Years() : c == &m_month ? filter_.Months() : filter_.Days();
      for (int v : values) {
        text.Format("%d", v);
        c->AddString(text);
      }
    }
    // Matches the choice 0 the filter took on its way down. An empty combo stays without a
    // selection.
    c->SetCurSel(0);
  }
}

void CEventListDlg::OnSelChangeChannel() {
  if (!family_.sensorColumn) ResetGrid();
  // Must come before SelectChannel, which builds its level from the entries already taken in. Item
  // 0 is channel 1; no selection gives 0, which matches no record.
  filter_.Refresh();
  filter_.SelectChannel(m_channel.GetCurSel() + 1);
  ShowChoices(&m_camera);
}

void CEventListDlg::OnSelChangeCamera() {
  filter_.SelectCamera(m_camera.GetCurSel());
  ShowChoices(&m_year);
}

void CEventListDlg::OnSelChangeYear() {
  filter_.SelectYear(m_year.GetCurSel());
  ShowChoices(&m_month);
}

void CEventListDlg::OnSelChangeMonth() {
  filter_.SelectMonth(m_month.GetCurSel());
  ShowChoices(&m_day);
}

void CEventListDlg::OnSelChangeDay() { filter_.SelectDay(m_day.GetCurSel()); }

void CEventListDlg::ResetGrid() {
  m_grid.Clear();
  m_grid.SetRows(1);
  const char* const* titles = family_.sensorColumn ? kSensorColumns : kColumns;
  const long cols = family_.sensorColumn ? 4 : 3;
  m_grid.SetRow(0);
  for (long c = 0; c < cols; ++c) {
    m_grid.SetCol(c);
    m_grid.SetText(titles[c]);
    m_grid.SetCellAlignment(flexAlignCenterCenter);
  }
  rowPaths_.clear();
}

void CEventListDlg::OnSearch() {
  if (family_.sensorColumn) ResetGrid();
  CLockedEventList& list = host_->EventList(family_.kind);
  // HasResults stays true after removals, so the list's own count is asked too.
  if (!filter_.HasResults() || list.m_count == 0) return;
  nextRow_ = 1;
  m_grid.SetRows(1);
  ResetGrid();
  filter_.Refresh();
  // Looks up the files of the whole list, not just the chosen day's. Records that Refresh has just
  // appended are checked too, but show only after the next channel selection.
  filter_.RemoveMissing(FileExists);

  const std::vector<EventRow> rows = filter_.Results();
  const long fileColumn = family_.sensorColumn ? 3 : 2;
  CString text;
  auto cell = [&](long col, const char* value, short alignment) {
    m_grid.SetCol(col);
    m_grid.SetText(value);
    m_grid.SetCellAlignment(alignment);
  };
  for (const EventRow& row : rows) {
    // Row 0 holds the titles, so the first record needs two rows and goes into row 1, with its
    // path at rowPaths_[0].
    m_grid.SetRows(nextRow_ + 1);
    m_grid.SetRow(nextRow_);
    text.Format("%d", int(nextRow_));
    cell(0, text, flexAlignCenterCenter);
    cell(1, COleDateTime(row.date).Format("%X"), flexAlignCenterCenter);
    if (family_.sensorColumn) {
      text.Format("%d", int(row.sensor));
      cell(2, text, flexAlignCenterCenter);
    }
    cell(fileColumn, row.path.c_str(), flexAlignLeftCenter);
    rowPaths_.push_back(row.path);
    ++nextRow_;
  }
}

void CEventListDlg::OnClear() {
  // Works on the chosen day whether or not it was searched, and removes records of other channels
  // that share a path with it.
  filter_.RemoveResults();
  ResetGrid();
}

void CEventListDlg::OnDblClickGrid() {
  const long row = m_grid.GetRow();
  // Refuses the title row and rows without a stored path.
  if (row < 1 || size_t(row) > rowPaths_.size()) return;
  const long fileColumn = family_.sensorColumn ? 3 : 2;
  if (family_.sensorColumn) {
    // The sensor list opens only from its file name column; the others open from any cell and move
    // to that column.
    if (m_grid.GetCol() != fileColumn) return;
  } else {
    m_grid.SetCol(fileColumn);
  }
  const std::string& path = rowPaths_[size_t(row - 1)];
  bool opened = false;
  const RecordingCheck check = OpenRecording(
      path, host_->RecordRoots(), [this](const std::string& real) { return host_->OpenRecordingFile(real); }, &opened);
  switch (check) {
    case RecordingCheck::Ok:
      // Ok speaks for the check alone; opened tells whether the host could open the file.
      if (!opened) Report(this, kRecordingNotOpenedMessage, path);
      break;
    case RecordingCheck::Missing: Report(this, kRecordingMissingMessage, path); break;
    case RecordingCheck::OutsideRoots: Report(this, kRecordingOutsideMessage, path); break;
    case RecordingCheck::NotRegular:
    case RecordingCheck::NotAvi: Report(this, kRecordingNotAviMessage, path); break;
  }
}

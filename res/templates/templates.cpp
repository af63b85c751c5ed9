/*
 * Finds a dialog template by its numeric id. A constant table pairs each id with a getter, and the
 * lookup calls the getter of the first match, so asking for one dialog builds no other.
 */
#include "res/templates/templates.h"

#include "res/templates/viewer_dialog.h"

namespace {

struct Entry {
  UINT id;
  // A getter, not a template pointer, lets the table exist before any template has been built.
  const DialogTemplate* (*get)();
};

// The scan does not depend on the ascending order, but a repeated id would hide the later entry.
const Entry kTemplates[] = {
    {100, AboutBoxTemplate},
    {102, ViewerDialogTemplate},
    {104, GeneralSetupTemplate},
    {105, RecordingSetupTemplate},
    {106, StartupScreenTemplate},
    {107, EndingScreenTemplate},
    {145, GeneralPanelTemplate},
    {164, SitePropertiesTemplate},
    {187, ServerManagerTemplate},
    {208, GroupNameTemplate},
    {267, RecordPanelTemplate},
    {278, ImagePanelTemplate},
    {279, PtzPanelTemplate},
    {284, PresetListTemplate},
    {317, NumberListTemplate},
    {318, IoPanelTemplate},
    {483, TabHeaderTemplate},
    {490, StartupPasswordTemplate},
    {494, ScheduleRecordTemplate},
    {498, DriveSelectTemplate},
    {520, BmpPreviewTemplate},
    {521, SensorSetupTemplate},
    {522, MotionDetectionSetupTemplate},
    {527, SensorAlarmListTemplate},
    {528, MotionDetectionListTemplate},
    {529, MotionTrackingSetupTemplate},
    {530, MotionDetectionPanelTemplate},
    {531, AudioPanelTemplate},
    {532, RecordListTemplate},
    {533, MotionTrackingListTemplate},
    {534, MotionTrackingPanelTemplate},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(UINT id) {
  for (const Entry& e : kTemplates)
    if (e.id == id) return e.get();
  return nullptr;
}

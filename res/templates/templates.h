// The dialog templates by id. Each template lives in a file of its own here and is listed once in
// the table of templates.cpp (a plain table, so linking a static library keeps every template).
#pragma once

#include "platform/ui/dialog.h"

// Null for an id without a template.
const DialogTemplate* FindDialogTemplate(UINT id);

const DialogTemplate* AboutBoxTemplate();         // 100
const DialogTemplate* StartupScreenTemplate();    // 106
const DialogTemplate* EndingScreenTemplate();     // 107
const DialogTemplate* TabHeaderTemplate();        // 483
const DialogTemplate* StartupPasswordTemplate();  // 490
const DialogTemplate* ScheduleRecordTemplate();   // 494
const DialogTemplate* BmpPreviewTemplate();       // 520
const DialogTemplate* SensorAlarmListTemplate();      // 527
const DialogTemplate* MotionDetectionListTemplate();  // 528
const DialogTemplate* RecordListTemplate();           // 532
const DialogTemplate* MotionTrackingListTemplate();   // 533

// The control panels and the PTZ panel's pick lists (panels.cpp).
const DialogTemplate* GeneralPanelTemplate();          // 145
const DialogTemplate* RecordPanelTemplate();           // 267
const DialogTemplate* ImagePanelTemplate();            // 278
const DialogTemplate* PtzPanelTemplate();              // 279
const DialogTemplate* PresetListTemplate();            // 284
const DialogTemplate* NumberListTemplate();            // 317
const DialogTemplate* IoPanelTemplate();               // 318
const DialogTemplate* MotionDetectionPanelTemplate();  // 530
const DialogTemplate* AudioPanelTemplate();            // 531
const DialogTemplate* MotionTrackingPanelTemplate();   // 534

// The address book (address_book.cpp).
const DialogTemplate* SitePropertiesTemplate();   // 164
const DialogTemplate* ServerManagerTemplate();    // 187
const DialogTemplate* GroupNameTemplate();        // 208

// The setup sheet's pages and the drive dialog (setup.cpp).
const DialogTemplate* GeneralSetupTemplate();           // 104
const DialogTemplate* RecordingSetupTemplate();         // 105
const DialogTemplate* DriveSelectTemplate();            // 498
const DialogTemplate* SensorSetupTemplate();            // 521
const DialogTemplate* MotionDetectionSetupTemplate();   // 522
const DialogTemplate* MotionTrackingSetupTemplate();    // 529

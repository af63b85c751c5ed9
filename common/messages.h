// The program-wide private window messages and the timer ids of each window class.
// Every sender and receiver uses exactly these values.
#pragma once

#include "platform/core/window_messages.h"

constexpr UINT UM_CONTROL_REPLY = WM_USER + 1;  // drain the control reply queue
constexpr UINT UM_VIDEO_REPLY = WM_USER + 2;  // drain the video reply queue
constexpr UINT UM_CONTROL_STATE = WM_USER + 3;  // control connection state change
constexpr UINT UM_VIDEO_STATE = WM_USER + 4;  // video connection state change
constexpr UINT UM_VOICE_RECV_STATE = WM_USER + 5;  // voice-receive connection state change
constexpr UINT UM_VOICE_RECV_REPLY = WM_USER + 6;  // drain the voice-receive reply queue
constexpr UINT UM_VOICE_SEND_STATE = WM_USER + 7;  // voice-send connection state change
constexpr UINT UM_VOICE_SEND_REPLY = WM_USER + 8;  // drain the voice-send reply queue
constexpr UINT UM_VIDEO_INFO_TICK = WM_USER + 9;
constexpr UINT UM_REFRESH_PANELS = WM_USER + 10;  // bring the panels up to date for the channel
constexpr UINT UM_SHOW_GENERAL_PANEL = WM_USER + 11;  // show the General panel
constexpr UINT UM_SHOW_RECORD_PANEL = WM_USER + 12;  // show the Record panel
constexpr UINT UM_SHOW_IMAGE_PANEL = WM_USER + 13;  // show the Image panel
constexpr UINT UM_SHOW_PTZ_PANEL = WM_USER + 14;  // show the PTZ panel
constexpr UINT UM_SHOW_IO_PANEL = WM_USER + 15;  // show the I/O panel
constexpr UINT UM_EXIT_REQUEST = WM_USER + 16;  // leave the program
constexpr UINT UM_SERVER_MANAGER_CONNECT = WM_USER + 17;  // server manager, then connect the chosen site or group
constexpr UINT UM_DISCONNECT_CHANNEL = WM_USER + 18;  // disconnect the current channel
constexpr UINT UM_SITE_DIALOG_OK = WM_USER + 19;  // validate and close
constexpr UINT UM_SITE_DIALOG_CANCEL = WM_USER + 20;  // cancel
constexpr UINT UM_MANAGER_CONNECT = WM_USER + 21;  // close the manager with OK
constexpr UINT UM_MANAGER_CANCEL = WM_USER + 22;  // cancel
constexpr UINT UM_GROUP_ADD_OK = WM_USER + 23;  // accept
constexpr UINT UM_MANAGER_ADD = WM_USER + 24;  // new group or new site
constexpr UINT UM_MANAGER_DELETE = WM_USER + 25;  // delete the selection
constexpr UINT UM_MANAGER_PROPERTIES = WM_USER + 26;  // properties of the selection
constexpr UINT UM_CONNECT_ALL = WM_USER + 27;  // connect every configured channel
constexpr UINT UM_DISCONNECT_ALL = WM_USER + 28;  // disconnect every channel
constexpr UINT UM_OSD_ON = WM_USER + 29;  // on-screen texts on
constexpr UINT UM_OSD_OFF = WM_USER + 30;  // on-screen texts off
constexpr UINT UM_START_EVENT_RECORDING = WM_USER + 31;  // start recording the channel for an alarm
constexpr UINT UM_MANUAL_RECORD_OFF = WM_USER + 32;  // stop manual recording of the current channel
constexpr UINT UM_RECORD_ALL = WM_USER + 33;  // record every connected channel
constexpr UINT UM_STOP_ALL_RECORDING = WM_USER + 34;  // stop every unscheduled recording
constexpr UINT UM_OPEN_SCHEDULE_RECORD = WM_USER + 35;  // schedule dialog
constexpr UINT UM_SNAPSHOT = WM_USER + 36;  // snapshot of the current channel
constexpr UINT UM_SHOW_PRESET_LIST = WM_USER + 37;  // show the preset pick list
constexpr UINT UM_PRESET_CHOSEN = WM_USER + 38;  // preset chosen
constexpr UINT UM_SHOW_NUMBER_LIST = WM_USER + 39;  // show the number pick list
constexpr UINT UM_NUMBER_CHOSEN = WM_USER + 40;  // number chosen
constexpr UINT UM_IMAGE_SETTING = WM_USER + 41;  // send an image setting
constexpr UINT UM_LAYOUT_1X1 = WM_USER + 42;  // one pane
constexpr UINT UM_LAYOUT_2X2 = WM_USER + 43;  // four panes
constexpr UINT UM_LAYOUT_3X3 = WM_USER + 44;  // nine panes
constexpr UINT UM_LAYOUT_4X4 = WM_USER + 45;  // sixteen panes
constexpr UINT UM_FULL_SCREEN = WM_USER + 46;  // full screen
constexpr UINT UM_LEAVE_FULL_SCREEN = WM_USER + 47;  // leave full screen
constexpr UINT UM_PREVIOUS_PAGE = WM_USER + 48;  // previous page
constexpr UINT UM_NEXT_PAGE = WM_USER + 49;  // next page
constexpr UINT UM_AUTO_SCAN = WM_USER + 50;  // auto-scan on or off
constexpr UINT UM_SELECT_CHANNEL = WM_USER + 51;  // make the channel current
constexpr UINT UM_PTZ_PAD = WM_USER + 52;  // PTZ command
constexpr UINT UM_PTZ_BUTTON = WM_USER + 53;  // PTZ command
constexpr UINT UM_PASSWORD_OK = WM_USER + 54;  // accept
constexpr UINT UM_PASSWORD_CANCEL = WM_USER + 55;  // cancel
constexpr UINT UM_OPEN_SETUP = WM_USER + 56;  // setup sheet
constexpr UINT UM_SETUP_BUTTON_OFF = WM_USER + 57;
constexpr UINT UM_DISK_MARGIN_CHANGED = WM_USER + 58;  // refresh the space texts and chart
constexpr UINT UM_MOTION_DETECTION_ALARM = WM_USER + 59;  // motion detection alarm
constexpr UINT UM_OPEN_SENSOR_ALARM_LIST = WM_USER + 60;  // sensor alarm list dialog
constexpr UINT UM_OPEN_MOTION_DETECTION_LIST = WM_USER + 61;  // motion detection list dialog
constexpr UINT UM_MOTION_TRACKING_ALARM = WM_USER + 62;  // motion tracking alarm
constexpr UINT UM_MANUAL_RECORD_ON = WM_USER + 63;  // start manual recording of the current channel
constexpr UINT UM_SHOW_MOTION_DETECTION_PANEL = WM_USER + 64;  // show that panel
constexpr UINT UM_MOTION_DETECTION_ON = WM_USER + 65;  // motion detection on
constexpr UINT UM_MOTION_DETECTION_OFF = WM_USER + 66;  // motion detection off
constexpr UINT UM_MOTION_AREA_EDIT_ON = WM_USER + 67;  // begin editing the motion area
constexpr UINT UM_MOTION_AREA_EDIT_OFF = WM_USER + 68;  // end editing and send the area
constexpr UINT UM_SHOW_AUDIO_PANEL = WM_USER + 69;  // show the Audio panel
constexpr UINT UM_VOICE_RECV_ON = WM_USER + 70;  // listen on
constexpr UINT UM_VOICE_RECV_OFF = WM_USER + 71;  // listen off
constexpr UINT UM_VOICE_SEND_ON = WM_USER + 72;  // talk on
constexpr UINT UM_VOICE_SEND_OFF = WM_USER + 73;  // talk off
constexpr UINT UM_OPEN_RECORD_LIST = WM_USER + 74;  // record list dialog
constexpr UINT UM_RECORD_LIST_BUTTON_OFF = WM_USER + 75;
constexpr UINT UM_OPEN_MOTION_TRACKING_LIST = WM_USER + 76;  // motion tracking list dialog
constexpr UINT UM_MOTION_TRACKING_LIST_BUTTON_OFF = WM_USER + 77;
constexpr UINT UM_MOTION_SENSITIVITY = WM_USER + 78;  // send the sensitivity
constexpr UINT UM_SHOW_MOTION_TRACKING_PANEL = WM_USER + 79;  // show that panel
constexpr UINT UM_MOTION_TRACKING_ON = WM_USER + 80;  // motion tracking on
constexpr UINT UM_MOTION_TRACKING_OFF = WM_USER + 81;  // motion tracking off
constexpr UINT UM_SLIDER_TRACKING = WM_USER + 9425;
constexpr UINT UM_SLIDER_CHANGED = WM_USER + 9426;  // a slider value was set

// Timer ids; an id is unique within the window class that sets it.
// Main dialog.
constexpr UINT TIMER_CLOCK = 8;
constexpr UINT TIMER_AUTO_SCAN = 9;
// Channel window.
constexpr UINT TIMER_FPS_SAMPLE = 0;
constexpr UINT TIMER_CONTROL_RECONNECT = 1;
constexpr UINT TIMER_VIDEO_RECONNECT = 2;
constexpr UINT TIMER_VOICE_RECV_RECONNECT = 3;
constexpr UINT TIMER_VOICE_SEND_RECONNECT = 4;  // never set, only killed
constexpr UINT TIMER_DISK_CHECK = 5;
constexpr UINT TIMER_SENSOR_RECORD = 10;
constexpr UINT TIMER_MOTION_DETECTION_RECORD = 11;
constexpr UINT TIMER_MOTION_TRACKING_RECORD = 12;
// Skinned buttons and tab headers.
constexpr UINT TIMER_HOVER = 0;
constexpr UINT TIMER_PRESS_FLASH = 1;

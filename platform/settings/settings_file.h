// The settings file across a run: what the start of a run finds and mends, and the first save
// that failed, for the operator.
#pragma once

#include <string>

struct SettingsFileStart {
  enum class State {
    Ok,          // a settings file in the settings form
    Missing,     // none yet: the readers create it
    SetAside,    // it was not in the settings form and now lies at keptAs; the readers start afresh
    Unreadable,  // it exists but cannot be read (not a file, too big, no rights); left alone
  };
  State state = State::Missing;
  std::string keptAs;
};

// Once per run, before the first setting is read:
// - a write over a file size limit is made to fail with an error instead of ending the process
//   (SIGXFSZ is ignored for the whole process);
// - temporary files that an interrupted write left beside the settings file are removed;
// - whether passwords have been protected here before is noted (settings.h);
// - a settings file that is not in the settings form (ini_file.h) is renamed with a time stamp,
//   as "Vuro.ini.YYYYMMDD-HHMMSS.bad" beside it, so the defaults the readers write next do not
//   replace it; the start-up password it holds goes into the new file. When that cannot be
//   written (a full drive), the damaged file is put back and stays, Unreadable, where the readers
//   still find its values.
SettingsFileStart PrepareSettingsFile();

// The first settings write that failed since the last call, as a sentence that names the file and
// the reason; false when none has failed since. Writes fail on any thread; this tells whoever asks.
bool TakeSettingsWriteFailure(std::string* description);

// For the writers: a write that the file system refused.
void NoteSettingsWriteFailure(const std::string& path, const std::string& why);

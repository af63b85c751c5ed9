// The user's folders, resolved in one place from HOME and the XDG variables, so the settings,
// the list files and the recordings agree on whose home they are in.
#pragma once

#include <string>

// $HOME, or the password database's home when HOME is unset or empty.
std::string UserHomeFolder();
// The program's data folder: $XDG_DATA_HOME/Kelvo/Vuro, or ~/.local/share/Kelvo/Vuro.
std::string UserDataFolder();
// Where recordings go unless the settings say otherwise: ~/Record.
std::string DefaultRecordFolder();
// Makes the data folder (private to the user) and makes it the working directory, where the list
// files are opened by bare name. False when either fails.
bool EnterDataFolder();

// Directories of the running user: the runtime directory that holds every
// object shared between processes, and the configuration, data and log
// directories. Each is created on first use.
#pragma once

#include <filesystem>
#include <system_error>

namespace varnik::os {

// $VARNIK_RUNTIME_DIR, else $XDG_RUNTIME_DIR/varnik, else /tmp/varnik-UID.
// Created with mode 0700 (missing parents too); a directory that belongs to
// another user, that others may write, or that is a symbolic link, is refused
// (ec set, empty path returned). A default directory of ours that others may
// read or enter is made 0700; one named by VARNIK_RUNTIME_DIR keeps its mode.
std::filesystem::path runtimeDir(std::error_code& ec);
std::filesystem::path runtimeDir(); // throws std::system_error on refusal

// $VARNIK_CONFIG_DIR, else ~/.config/varnik (settings store files live here).
std::filesystem::path configDir();
// $VARNIK_DATA_DIR, else ~/.local/share/varnik (fallback for the standard directories).
std::filesystem::path dataDir();
// $VARNIK_LOG_DIR, else ~/.local/state/varnik/log (events.log, crash reports).
std::filesystem::path logDir();

} // namespace varnik::os

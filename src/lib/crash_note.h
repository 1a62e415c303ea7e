// The crash note: one line in ~/.quillmar/window-crash.txt left by the first panic while none
// waits.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/panic.h"

namespace quillmar::app {

// $HOME/.quillmar/window-crash.txt; none when HOME is not set; relative when HOME is empty.
std::optional<std::filesystem::path> window_crash_path();
std::optional<std::filesystem::path> window_crash_path_for(const char* home);

// "window panicked: <message> (<file>:<line>) on thread <thread>"
std::string compose_crash_note(const shell::PanicInfo& info);

// The panic's message as the note shows it: first line, trimmed, at most 400 characters.
std::string note_message(const std::optional<std::string>& payload);

// Writes the note for `info` unless one is waiting; never fails.
void write_crash_note(const shell::PanicInfo& info);

// "window web process <reason>": the note left when the window's web process ended on its own
// ("crashed", "exceeded its memory limit"), so that the page reports it when it starts again.
std::string compose_page_ended_note(const std::string& reason);
// Writes that note unless one is waiting; never fails.
void write_page_ended_note(const std::string& reason);

// The process-wide hook: writes the note, then calls `previous`.
shell::PanicHook window_crash_hook(shell::PanicHook previous);

// Hands the waiting note over once and removes its file; none on every failure.
std::optional<std::string> take_window_crash();

// Helpers exposed for tests.
std::string_view trim_unicode_whitespace(std::string_view text);
bool is_valid_utf8(std::string_view text);

}  // namespace quillmar::app

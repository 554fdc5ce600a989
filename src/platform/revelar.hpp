#pragma once
// Showing a file or folder in the desktop's file manager.

#include <filesystem>
#include <functional>

namespace brimharrow::plataforma {

// Asks the file manager (org.freedesktop.FileManager1.ShowItems on the session bus) to show the item
// selected; when no file manager answers, opens the folder that holds it instead. An item that does
// not exist yet is replaced by its nearest existing folder; nothing happens when that is the root.
// Returns at once; the answer is awaited on the GLib main context, so call it from the thread that
// runs the main loop. `fin`, when given, is called there with whether the file manager or the
// folder's handler took the request (false also when there is nothing to show).
void revelar(const std::filesystem::path& ruta, std::function<void(bool)> fin = {});

} // namespace brimharrow::plataforma

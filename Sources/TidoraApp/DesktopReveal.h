#pragma once
// Shows a file in the desktop's file manager: asks the session's file manager to select it
// (org.freedesktop.FileManager1.ShowItems over D-Bus) and, where none answers, opens the file's
// folder with the desktop's opener.
//
// Main thread only. Neither way blocks it: the D-Bus call is answered on the event loop and the
// opener, which waits for its program, runs on a worker thread.

#include <string>

#include <QString>

#include "TidoraAppCore/Reveal.h"

namespace tidora::app {

class DesktopReveal final : public Reveal {
public:
    void reveal(const std::string& path) override;

    // The address of the folder that holds `path` ("file:///home/me/Library"), for the opener.
    static QString folderAddress(const std::string& path);
};

}  // namespace tidora::app

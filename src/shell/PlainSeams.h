// The plain forms of the main window's collaborators: what the window does
// when the projector has no fullscreen or tray of its own.
// Each is a named object, so the composition says which behaviour it chose.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

#include "shell/MainWindowMessages.h"

namespace kestrun::shell {

// The window is never fullscreen; the default maximize rules apply.
class WindowedOnly final : public FullScreenSeam {};

}  // namespace kestrun::shell

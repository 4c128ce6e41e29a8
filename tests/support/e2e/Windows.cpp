/*
 * Finds top-level windows by owning process, visibility and class through EnumWindows. The
 * callbacks get their criteria and hand back their results through a struct on the caller's stack,
 * whose address travels in the LPARAM. That works because EnumWindows returns only after its last
 * callback.
 */
#include "e2e/Windows.h"

#include "WaitFor.h"

namespace kestrun::e2e {

namespace {

struct WindowQuery {
  DWORD processId;
  const std::string* className;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM context) {
  auto* query = reinterpret_cast<WindowQuery*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != query->processId || !IsWindowVisible(window)) return TRUE;
  // An empty class name skips this test, so the first visible window of the process matches.
  if (!query->className->empty() && ClassNameOf(window) != *query->className) return TRUE;
  query->found = window;
  return FALSE;
}

struct WindowCollection {
  DWORD processId;
  const std::string* className;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  auto* collection = reinterpret_cast<WindowCollection*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // Unlike in MatchWindow, an empty class name is no wildcard here.
  if (owner == collection->processId && IsWindowVisible(window) && ClassNameOf(window) == *collection->className)
    collection->found.push_back(window);
  return TRUE;
}

}  // namespace

std::vector<HWND> VisibleProcessWindows(DWORD processId, const std::string& className) {
  WindowCollection collection{processId, &className, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&collection));
  return collection.found;
}

std::string ClassNameOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Text beyond 1023 characters is cut off, as the buffer also holds the terminator.
std::string TextOf(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

HWND WaitForProcessWindow(DWORD processId, const std::string& className, std::chrono::milliseconds timeout) {
  WindowQuery query{processId, &className, nullptr};
  testing::WaitFor(
      [&] {
        // The return value is no use here: EnumWindows also returns FALSE when MatchWindow stops
        // it at a match.
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
        return query.found != nullptr;
      },
      timeout, std::chrono::milliseconds(50));
  return query.found;
}

}  // namespace kestrun::e2e

/*
 * A sample Kestrun plug-in: the example an author starts from, and the
 * plug-in the end-to-end tests load. It uses every export and every host
 * callback code of KestrunPlugin.h.
 *
 * Table entry: key "sample:", file "sample_plugin.dll", arguments: the path of
 * a text file where it notes each call of its lifecycle (init, BeforeShow,
 * AfterShow, VeskoUninit), one a line; empty for no notes.
 *
 * Commands (the movie sends fscommand("exec", "vcommand:sample:...")):
 *   sample:set:NAME=VALUE    sets the movie variable NAME (code 4)
 *   sample:copy:FROM>TO      reads FROM (code 5) and sets TO to its value
 *   sample:file:NAME>TEXT    puts TEXT into the in-memory file NAME (code 101)
 *   sample:windows:NAME      sets NAME to what codes -1, 0, 1, 2 and 3 gave
 *   sample:rewrite:COMMAND   hands COMMAND back unhandled: the projector runs it
 *   sample:fault             faults (the projector survives it)
 * All but rewrite are handled.
 */
#define COBJMACROS
#include <windows.h>
#include <oaidl.h>

#include <stdio.h>
#include <string.h>

#include "src/commands/plugins/KestrunPlugin.h"

#define SAMPLE_EXPORT __declspec(dllexport)

static KestrunHostCallback host;
static char notesPath[MAX_PATH];
static char rewritten[2048];

static void Note(const char* line) {
  FILE* notes;
  if (!notesPath[0]) return;
  notes = fopen(notesPath, "ab");
  if (!notes) return;
  fprintf(notes, "%s\n", line);
  fclose(notes);
}

/* Splits "A<sep>B" in a copy of `text`; false without the separator. */
static BOOL Split(const char* text, char separator, char* first, char* second, size_t size) {
  const char* at = strchr(text, separator);
  size_t length;
  if (!at) return FALSE;
  length = (size_t)(at - text);
  if (length >= size || strlen(at + 1) >= size) return FALSE;
  memcpy(first, text, length);
  first[length] = 0;
  strcpy(second, at + 1);
  return TRUE;
}

static void ClassOf(HWND window, char* name, int size) {
  name[0] = 0;
  if (!window || !GetClassNameA(window, name, size)) strcpy(name, "none");
}

/* "main=CLASS;app=CLASS;one=N;full=N;control=dispatch|none" */
static void DescribeWindows(char* text, size_t size) {
  char mainClass[64], appClass[64];
  const char* control = "none";
  IDispatch* dispatch = (IDispatch*)(INT_PTR)host(KESTRUN_CB_CONTROL, NULL, NULL);
  ClassOf((HWND)(INT_PTR)host(KESTRUN_CB_MAIN_WINDOW, NULL, NULL), mainClass, sizeof mainClass);
  ClassOf((HWND)(INT_PTR)host(KESTRUN_CB_APPLICATION_WINDOW, NULL, NULL), appClass, sizeof appClass);
  if (dispatch) {
    /* The control answers by name: the variables' operations are there. */
    OLECHAR* name = L"SetVariable";
    DISPID id = 0;
    if (SUCCEEDED(IDispatch_GetIDsOfNames(dispatch, &IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id))) control = "dispatch";
  }
  snprintf(text, size, "main=%s;app=%s;one=%d;full=%d;control=%s", mainClass, appClass,
           (int)host(KESTRUN_CB_RESERVED, NULL, NULL), (int)host(KESTRUN_CB_FULL_SCREEN, NULL, NULL), control);
}

SAMPLE_EXPORT void KESTRUN_PLUGIN_CALL VeskoInit(KestrunHostCallback callback, const char* argument) {
  host = callback;
  notesPath[0] = 0;
  if (argument && strlen(argument) < sizeof notesPath) strcpy(notesPath, argument);
  Note("init");
}

SAMPLE_EXPORT const char* KESTRUN_PLUGIN_CALL FSCommandFunction(const char* text, uint8_t* handled) {
  char first[1024], second[1024];
  if (!host) return NULL;
  if (strncmp(text, "sample:set:", 11) == 0 && Split(text + 11, '=', first, second, sizeof first)) {
    host(KESTRUN_CB_SET_VARIABLE, first, second);
  } else if (strncmp(text, "sample:copy:", 12) == 0 && Split(text + 12, '>', first, second, sizeof first)) {
    char* value = NULL;
    host(KESTRUN_CB_GET_VARIABLE, &value, first);
    if (value) {
      host(KESTRUN_CB_SET_VARIABLE, second, value);
      GlobalFree(value);
    }
  } else if (strncmp(text, "sample:file:", 12) == 0 && Split(text + 12, '>', first, second, sizeof first)) {
    char* name = first;
    host(KESTRUN_CB_PUT_MEMORY_FILE, &name, second);
  } else if (strncmp(text, "sample:windows:", 15) == 0) {
    char description[512];
    DescribeWindows(description, sizeof description);
    host(KESTRUN_CB_SET_VARIABLE, (void*)(text + 15), description);
  } else if (strncmp(text, "sample:rewrite:", 15) == 0) {
    if (strlen(text + 15) >= sizeof rewritten) return NULL;
    strcpy(rewritten, text + 15);
    return rewritten;
  } else if (strcmp(text, "sample:fault") == 0) {
    *handled = 1;
    *(volatile int*)0 = 1;
  } else {
    return NULL;
  }
  *handled = 1;
  return NULL;
}

SAMPLE_EXPORT void KESTRUN_PLUGIN_CALL BeforeShow(void) { Note("BeforeShow"); }

SAMPLE_EXPORT void KESTRUN_PLUGIN_CALL AfterShow(void) { Note("AfterShow"); }

SAMPLE_EXPORT void KESTRUN_PLUGIN_CALL VeskoUninit(int32_t reserved) {
  (void)reserved;
  Note("VeskoUninit");
  host = NULL;
}

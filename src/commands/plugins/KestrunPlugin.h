/*
 * Kestrun plug-in interface, for authors of plug-in DLLs.
 *
 * A projector built with a plug-in table loads each listed DLL from its
 * run-time folder at start-up. Every export below is optional; export them
 * undecorated (with MinGW: -Wl,--kill-at; with MSVC: a .def file), all with
 * the stdcall convention. Texts are zero-terminated 8-bit ANSI. Everything is
 * called on the projector's GUI thread, and the host callback must be called
 * on that thread too.
 *
 *   VeskoInit(callback, argument)  once, right after loading; argument is the
 *                                  text after the DLL name in the table entry
 *   FSCommandFunction(text, handled)
 *                                  for every prefixed movie command whose text
 *                                  starts with this plug-in's prefix (the
 *                                  prefix is compared with the lower-cased
 *                                  start of the text, so write it in lower
 *                                  case). *handled is 0 on entry; set it to 1
 *                                  and the projector does nothing more with
 *                                  the command. Return NULL to leave the text
 *                                  as it is, or a text of your own (you keep
 *                                  the buffer; the projector copies it at
 *                                  once) that replaces it for the plug-ins
 *                                  after you and for the projector's own
 *                                  command table.
 *   BeforeShow()                   once, before the window shows
 *   AfterShow()                    once, after the window's first paint
 *   VeskoUninit(0)                 once, before the DLL is unloaded
 *
 * The sample plug-in in tests/support/plugin/ uses every export and every
 * callback code; start from it.
 */
#ifndef KESTRUN_PLUGIN_H
#define KESTRUN_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KESTRUN_PLUGIN_CALL __stdcall
#else
#define KESTRUN_PLUGIN_CALL
#endif

/* The host callback's codes. */
enum {
  KESTRUN_CB_APPLICATION_WINDOW = -1, /* result: the application window's handle */
  KESTRUN_CB_MAIN_WINDOW = 0,         /* result: the projector window's handle */
  KESTRUN_CB_RESERVED = 1,            /* result: 0 */
  KESTRUN_CB_FULL_SCREEN = 2,         /* result: 1 while the movie is full screen, else 0 */
  KESTRUN_CB_CONTROL = 3,             /* result: the player control's IDispatch pointer, not
                                         AddRef'd for you; valid while the projector runs */
  KESTRUN_CB_SET_VARIABLE = 4,        /* p: variable name, data: value */
  KESTRUN_CB_GET_VARIABLE = 5,        /* data: variable name, p: char** that receives a copy
                                         of the value in GlobalAlloc(GMEM_FIXED) memory (free
                                         it with GlobalFree), or NULL */
  KESTRUN_CB_PUT_MEMORY_FILE = 101    /* p: char** holding the file name, data: the contents;
                                         the movie can then load the file by that name */
};

/* Any other code does nothing and gives 0; so does a code whose work fails. */
typedef int32_t(KESTRUN_PLUGIN_CALL* KestrunHostCallback)(int32_t code, void* p, char* data);

typedef void(KESTRUN_PLUGIN_CALL* KestrunVeskoInit)(KestrunHostCallback callback, const char* argument);
typedef const char*(KESTRUN_PLUGIN_CALL* KestrunFSCommandFunction)(const char* text, uint8_t* handled);
typedef void(KESTRUN_PLUGIN_CALL* KestrunNotify)(void); /* BeforeShow, AfterShow */
typedef void(KESTRUN_PLUGIN_CALL* KestrunVeskoUninit)(int32_t reserved);

#ifdef __cplusplus
}
#endif

#endif /* KESTRUN_PLUGIN_H */

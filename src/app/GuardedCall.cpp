#include "src/app/GuardedCall.h"

namespace kestrun::app {

namespace {

// A registration on the thread's exception chain (fs:0), followed by where to
// resume. The handler unwinds every frame the faulting code registered above
// ours, then jumps back into CallGuarded; nothing of the failed call's stack
// is used again.
struct GuardFrame {
  GuardFrame* next;
  EXCEPTION_DISPOSITION(__cdecl* handler)(EXCEPTION_RECORD*, void*, CONTEXT*, void*);
  void* resume[5];  // __builtin_setjmp buffer
  DWORD code;
};

GuardFrame* ChainHead() {
  GuardFrame* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetChainHead(GuardFrame* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* exception, void* establisher, CONTEXT*, void*) {
  constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND
  if (exception->ExceptionFlags & kUnwinding) return ExceptionContinueSearch;
  auto* frame = static_cast<GuardFrame*>(establisher);
  frame->code = exception->ExceptionCode;
  RtlUnwind(establisher, nullptr, exception, nullptr);
  __builtin_longjmp(frame->resume, 1);
}

}  // namespace

__attribute__((noinline)) bool CallGuarded(void (*call)(void* context), void* context, DWORD* exceptionCode) {
  volatile GuardFrame frame = {};
  frame.handler = GuardHandler;
  frame.next = ChainHead();
  SetChainHead(const_cast<GuardFrame*>(&frame));
  bool returned = true;
  if (__builtin_setjmp(const_cast<void**>(frame.resume)) == 0) {
    call(context);
  } else {
    returned = false;
  }
  SetChainHead(frame.next);
  if (!returned && exceptionCode) *exceptionCode = frame.code;
  return returned;
}

}  // namespace kestrun::app

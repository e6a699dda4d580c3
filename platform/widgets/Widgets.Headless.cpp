#include "platform/widgets/Widgets.Headless.h"

#include "platform/widgets/Widgets.Forms.h"

TPoint THeadlessWindow::ClientOrigin() {
  // A form's bounds are on the screen; a child's are inside its parent's client area.
  TPoint P{Bounds.Left, Bounds.Top};
  for (THeadlessWindow* W = ParentWindow; W != nullptr; W = W->ParentWindow) {
    P.X += W->Bounds.Left;
    P.Y += W->Bounds.Top;
  }
  return P;
}

void THeadlessBackend::Start(TApplication& App) { FApp = &App; }

std::unique_ptr<TWindowHandle> THeadlessBackend::CreateHandle(TWinControl& Control, TWindowHandle* ParentHandle) {
  auto W = std::make_unique<THeadlessWindow>();
  W->Control = &Control;
  W->ParentWindow = static_cast<THeadlessWindow*>(ParentHandle);
  return W;
}

void THeadlessBackend::WakeUp() { ++Wakes; }

void THeadlessBackend::WaitForEvents(uint32_t TimeoutMs) {
  // Only other threads can bring work here; the timers wait for Advance.
  if (FApp == nullptr || FApp->HasPendingWork()) return;
  auto* D = dynamic_cast<TPumpedDispatcher*>(&MainDispatcher());
  if (D != nullptr) D->WaitForPending(TimeoutMs);
}

void THeadlessBackend::ShowErrorReport(std::string_view Title, std::string_view Message) {
  ErrorReports.push_back(std::string(Title) + ": " + std::string(Message));
}

THeadlessWindow* THeadlessBackend::WindowOf(const TWinControl& Control) {
  return static_cast<THeadlessWindow*>(Control.Handle());
}

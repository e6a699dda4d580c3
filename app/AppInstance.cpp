/*
 * Encodes argument lists for the hand-over, runs the listener's delivery and the lock-retry loop,
 * and owns the guard of the process. InitAppInstance names the guard after the executable's path,
 * then takes the lock, hands its arguments over, or records why it could do neither. A list
 * received by the listener thread goes through Deliver to the main thread, where DoSecondInstance
 * calls the handler. LockTaken may run on the main thread or the lock-acquire thread, so its
 * results are published through atomics and an event.
 */
#include "app/AppInstance.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <span>

#include "app/AppInstance.Linux.h"
#include "platform/system/System.Dispatcher.h"
#include "platform/widgets/Widgets.Forms.h"
#include "varrow/crypto/Varrow.Crypto.Hash.h"

namespace {

constexpr uint32_t LOCK_RETRY_MS = 50;

std::unique_ptr<TAppInstance>& GuardSlot() {
  static std::unique_ptr<TAppInstance> Guard;
  return Guard;
}

}  // namespace

// The line feed ends each entry rather than separating them, so empty entries survive: {"a", ""}
// becomes "a\n\n" and is read back as the same two entries.
std::string SerializeParams(const TParamList& Params) {
  std::string Text;
  for (const std::string& P : Params) {
    Text += P;
    Text += '\n';
  }
  return Text;
}

// "a\r\nb\n" gives {"a", "b"}: the first break is found at 1, the line feed at 2 is skipped, "b"
// ends at 4, and Pos 5 equals the size, so no empty entry follows the final break.
TParamList DeserializeParams(std::string_view Bytes) {
  TParamList List;
  size_t Pos = 0;
  while (Pos < Bytes.size()) {
    const size_t End = Bytes.find_first_of("\r\n", Pos);
    if (End == std::string_view::npos) {
      List.emplace_back(Bytes.substr(Pos));
      break;
    }
    List.emplace_back(Bytes.substr(Pos, End - Pos));
    Pos = End + 1;
    // The size is tested before Bytes[Pos] is read, since a CR may be the last byte.
    if (Bytes[End] == '\r' && Pos < Bytes.size() && Bytes[Pos] == '\n') ++Pos;
  }
  return List;
}

// The 16-byte digest becomes 32 characters without a slash, so a path of any length gives a name
// that fits in the socket's file name. High nibble first: byte 0xA5 adds "a5".
std::string InstanceNameOf(std::string_view ExecutablePath) {
  THash_MD5 Md5;
  const auto* Data = reinterpret_cast<const uint8_t*>(ExecutablePath.data());
  const TBytes Digest = Md5.ComputeHash(std::span<const uint8_t>(Data, ExecutablePath.size()));
  static const char Digits[] = "0123456789abcdef";
  std::string Hex;
  for (size_t I = 0; I < Digest.size(); ++I) {
    Hex += Digits[Digest[I] >> 4];
    Hex += Digits[Digest[I] & 15];
  }
  return Hex;
}

std::string OwnExecutablePath(std::string_view Fallback) {
  std::error_code Ec;
  const auto P = std::filesystem::read_symlink("/proc/self/exe", Ec);
  return Ec || P.empty() ? std::string(Fallback) : P.string();
}

// ---- threads ---------------------------------------------------------------------------------

TAppInstanceThread::TAppInstanceThread(TAppInstance& Owner) : FOwner(Owner) {}

// Runs on the listener thread. Synchronize blocks it until the callback has run, so FReceived is
// never used by two threads at once.
void TAppInstanceThread::Deliver(TParamList Params) {
  if (!FOwner.HandlerInstalled()) return;
  FReceived = std::move(Params);
  try {
    MainDispatcher().Synchronize([this] { SyncCallback(); });
  } catch (...) {
    // The dispatcher is shutting down or the handler failed: the list is dropped, the
    // listener goes on.
  }
  // After an exception before SyncCallback the list is still here; clearing it keeps it from
  // lingering until the next delivery.
  FReceived.clear();
}

void TAppInstanceThread::SyncCallback() {
  TParamList Params = std::move(FReceived);
  FOwner.DoSecondInstance(Params);
}

TLockAcquireThread::TLockAcquireThread(TAppInstance& Owner) : FOwner(Owner) {}

// Execute uses FWake and FOwner, so the thread has to end before the members are destroyed.
TLockAcquireThread::~TLockAcquireThread() {
  if (Started() && !Finished()) {
    Terminate();
    WaitFor();
  }
}

void TLockAcquireThread::Execute() {
  while (!Terminated()) {
    if (FOwner.DoTryLock()) return;
    // TerminatedSet signals FWake, so stopping the thread does not have to sit out the pause.
    FWake.WaitFor(LOCK_RETRY_MS);
  }
}

// ---- the guard -------------------------------------------------------------------------------

TAppInstance::TAppInstance(std::string Name) : FName(std::move(Name)) {}

TAppInstance::~TAppInstance() {
  // A virtual call from this destructor would reach only the base StopThreads, not the derived one
  // that wakes its listener, so stopping here would be too late.
  assert(FThread == nullptr && FLockAcquireThread == nullptr && "derived destructors stop the threads");
}

bool TAppInstance::WaitForLock(uint32_t TimeoutMs) {
  // The event is manual-reset and stays set once the lock is taken, so later waits succeed at
  // once.
  return FLockEvent.WaitFor(TimeoutMs) == TWaitResult::wrSignaled;
}

void TAppInstance::SetOnSecondInstance(TSecondInstanceEvent Handler) {
  assert(IsMainThread() && "the second-instance handler is set on the main thread");
  // The flag is computed before the move, which may leave Handler empty. The listener thread reads
  // only this flag; the handler itself stays on the main thread.
  FHandlerInstalled.store(static_cast<bool>(Handler), std::memory_order_release);
  FOnSecondInstance = std::move(Handler);
}

bool TAppInstance::TryLock() { return DoTryLock(); }

std::string TAppInstance::LockFailure() const {
  const std::lock_guard<std::mutex> Guard(FLockFailureMutex);
  return FLockFailure;
}

void TAppInstance::SetLockFailure(std::string Text) {
  const std::lock_guard<std::mutex> Guard(FLockFailureMutex);
  FLockFailure = std::move(Text);
}

bool TAppInstance::SendToFirstInstance(const TParamList& Params) { return DoSendToFirstInstance(Params); }

void TAppInstance::StartLockAcquireThread() {
  // Set before the lock is taken, so IsFirstInstance can be true while HoldsLock is still false.
  FFirstInstance.store(true, std::memory_order_release);
  FLockAcquireThread = std::make_unique<TLockAcquireThread>(*this);
  FLockAcquireThread->Start();
}

void TAppInstance::BringToFront() {
  if (Application == nullptr || Application->MainForm() == nullptr) return;
  Application->MainForm()->ShowForm();
}

void TAppInstance::DoSecondInstance(const TParamList& Params) {
  // Tested again because the handler may have been uninstalled after Deliver looked at the flag.
  if (FOnSecondInstance) FOnSecondInstance(this, Params);
}

void TAppInstance::StopThreads() {
  // The lock-acquire thread may still be starting the listener: it ends first.
  if (FLockAcquireThread != nullptr) {
    FLockAcquireThread->Terminate();
    FLockAcquireThread->WaitFor();
    FLockAcquireThread.reset();
  }
  if (FThread != nullptr) {
    FThread->Terminate();
    FThread->WaitFor();
    FThread.reset();
  }
}

// Takes ownership of an unstarted listener and starts it. The event comes last, so whoever
// WaitForLock releases already sees HoldsLock as true.
void TAppInstance::LockTaken(std::unique_ptr<TAppInstanceThread> Listener) {
  FThread = std::move(Listener);
  FThread->Start();
  FFirstInstance.store(true, std::memory_order_release);
  FHoldsLock.store(true, std::memory_order_release);
  FLockEvent.SetEvent();
}

// ---- the process-wide guard ------------------------------------------------------------------

TAppInstance* GAppInstance() { return GuardSlot().get(); }

void InitAppInstance(const TParamList& Args) {
  const std::string Exe = OwnExecutablePath(Args.empty() ? std::string_view() : std::string_view(Args[0]));
  std::string FolderError;
  const std::string Folder = RuntimeDirectory(&FolderError);
  auto Guard = std::make_unique<TLinuxAppInstance>(InstanceNameOf(Exe), Folder);
  // The search skips Args[0], the executable path; with empty Args the offset is 0, so the
  // iterator does not pass the end.
  const bool Restart = std::find(Args.begin() + (Args.empty() ? 0 : 1), Args.end(), "-restart") != Args.end();
  if (Folder.empty()) {
    // Without a private folder there is no channel to trust: neither run nor hand over.
    Guard->SetStartRefusal(FolderError);
  } else if (Restart) {
    Guard->StartLockAcquireThread();
  } else if (!Guard->TryLock()) {
    // A failure the lock attempt explains (a path of someone else's, an instance that does not
    // answer) leaves nobody to hand the arguments to.
    std::string Why = Guard->LockFailure();
    // DoTryLock clears the text first and leaves it empty when the address is in use, so empty
    // here means another instance has the socket.
    if (Why.empty()) {
      TParamList Message{Exe};
      if (!Args.empty()) Message.insert(Message.end(), Args.begin() + 1, Args.end());
      // A running instance that took the arguments is the normal case; anything else keeps this
      // process from starting and must not pass in silence.
      if (!Guard->SendToFirstInstance(Message)) {
        Why = Guard->LockFailure();
        if (Why.empty()) Why = "another instance holds '" + Guard->SocketPath() + "' but did not take the command line";
      }
    }
    if (!Why.empty()) Guard->SetStartRefusal(Why);
  }
  // Published last: GAppInstance does not return this guard until its start-up outcome is settled.
  GuardSlot() = std::move(Guard);
}

void FreeAppInstance() { GuardSlot().reset(); }

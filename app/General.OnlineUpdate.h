// TOnlineUpdate: asks a web server whether a newer version of the program exists. A check runs
// on a worker thread (TOnlineThread, which frees itself), fetches the version text over the
// URL client (https only) and compares it with the program's own version; the outcome is
// reported on the main thread: an offer to download when the texts differ, and, for a check the
// user asked for, a message when they are equal or when the check failed. Automatic checks run
// when more than seven whole days have passed since the last completed check. The owner (the
// main window) wires the hooks to its message boxes. Main thread only, except the worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum class TUpdateMessageKind : uint8_t { umkInformation, umkError, umkConfirmation };

// The outcome of one check.
enum class TUpdateOutcome : uint8_t {
  uoSame = 0,           // the server names this version (ignoring letter case)
  uoDifferent = 1,      // any other text: a newer version, or an older one
  uoNoLocal = 2,        // the program's own version could not be read
  uoNoRemote = 3,       // no version came from the server (transport error, HTTP status, empty body)
  uoOtherFailure = 4,
};

class TOnlineUpdate {
 public:
  TOnlineUpdate(std::string VersionURL, std::string DownloadURL);
  // Detaches a running check: it finishes, its outcome is dropped, and it frees itself.
  ~TOnlineUpdate();
  TOnlineUpdate(const TOnlineUpdate&) = delete;
  TOnlineUpdate& operator=(const TOnlineUpdate&) = delete;

  bool AutoCheck = false;
  // The day of the last completed check (whole days since 1899-12-30); 0 means never.
  int32_t LastCheck = 0;
  std::string VersionURL;
  std::string DownloadURL;
  // The program's own version text; the product version unless a test sets another.
  std::function<std::string()> LocalVersion;
  // Today as a whole day number (the local date unless a test sets another).
  std::function<int32_t()> Today;

  // After each completed check while AutoCheck is on.
  std::function<void(TOnlineUpdate& Sender)> OnChecked;
  // Shows a message in place of the module's own box; the result matters for umkConfirmation.
  std::function<bool(TUpdateMessageKind Kind, const std::string& Text)> OnMessage;
  // Offers an update; True means "download now".
  std::function<bool(const std::string& Local, const std::string& Remote)> OnUpdateFound;
  // Called on the main thread after the outcome of every check was handled (tests wait for it).
  std::function<void(TUpdateOutcome Outcome, const std::string& Detail)> OnOutcome;

  // A silent check when AutoCheck is on and more than 7 whole days passed since LastCheck.
  void CheckAuto();
  // Starts a check. While one runs, a non-silent request only makes the running check report
  // its result (it is not silent any more); no second request goes out.
  void CheckNow(bool Silent);
  bool Checking() const { return FRunning != nullptr; }
  // Workers of every update check still alive, detached ones included (they may still hand
  // their outcome to the main-thread dispatcher; tests wait for none before removing theirs).
  static int32_t RunningWorkers();

  // The English text in the interface language.
  std::string GetLangString(const std::string& English) const;
  // OnMessage when set; else the program's message box. True when a question was answered Yes.
  bool ShowMessage(TUpdateMessageKind Kind, const std::string& Text);
  // The module's own offer, when no OnUpdateFound is set: a box with "Download Now" and "Later".
  bool ShowUpdateFound(const std::string& Local, const std::string& Remote);
  // Opens DownloadURL with the desktop's web browser.
  void DownloadButtonClick();

  // A finished check's outcome, on the main thread: LastCheck becomes today, OnChecked runs
  // (with AutoCheck on), then the outcome is reported as the check's Silent flag allows.
  void OnlineThreadTerminate(TUpdateOutcome Outcome, const std::string& Local, const std::string& Remote,
                             const std::string& Detail, bool Silent);

  struct TLink;

 private:
  // The check in progress, shared with its worker, which reports through it; the owner clears
  // its Owner when it goes first.
  std::shared_ptr<TLink> FRunning;
};

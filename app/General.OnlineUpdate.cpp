/*
 * Runs one version check at a time on a worker thread and brings its result back to the main
 * thread. CheckAuto and CheckNow lead to a TOnlineThread, which reads both version texts and
 * queues the outcome; the queued call enters OnlineThreadTerminate, which updates the state and
 * then runs the hooks or the module's own boxes. Owner and worker share only a TLink, kept alive
 * by whichever side lasts longer, so either may go first. FRunning is set from the start of a
 * check until its outcome arrives.
 */
#include "app/General.OnlineUpdate.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/GUI.AboutForm.h"
#include "app/GUI.HtmlText.h"
#include "app/GUI.MessageBox.h"
#include "app/Net.UrlClient.h"
#include "base/Base.DateTime.h"
#include "base/Base.Format.h"
#include "base/Base.Thread.h"
#include "core/Common.Lang.h"
#include "platform/desktop/Desktop.Open.h"
#include "platform/system/System.Clock.h"
#include "platform/system/System.Dispatcher.h"

// One check as both sides see it: the worker reports through it, the owner clears Owner when it
// goes first. Main thread only.
struct TOnlineUpdate::TLink {
  // Null once the owner is destroyed; the queued outcome is then dropped.
  TOnlineUpdate* Owner = nullptr;
  bool Silent = true;
};

namespace {

// The two failures the check tells apart; the message says why, for the outcome's detail.
struct ECannotReadLocal : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Both types derive from std::runtime_error, so their handlers in Execute must stand before the
// one for std::exception.
struct ECannotReadRemote : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Leading and trailing characters up to code 32 go.
std::string TrimControls(std::string S) {
  // " 1.2\r\n" gives Start 1 and End 4, hence "1.2". In a text of blanks alone Start reaches End
  // and the result is empty.
  size_t Start = 0, End = S.size();
  while (Start < End && static_cast<unsigned char>(S[Start]) <= ' ') ++Start;
  while (End > Start && static_cast<unsigned char>(S[End - 1]) <= ' ') --End;
  return S.substr(Start, End - Start);
}

bool SameIgnoringCase(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  // The cast matters: std::tolower is undefined for negative values, which a plain char above 127
  // can have.
  for (size_t I = 0; I < A.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(A[I])) != std::tolower(static_cast<unsigned char>(B[I]))) return false;
  return true;
}

// Raised where a thread object is made and lowered when it terminates, which can be on different
// threads, hence atomic.
std::atomic<int32_t> LiveWorkers{0};

class TOnlineThread : public TThread {
 public:
  TOnlineThread(std::shared_ptr<TOnlineUpdate::TLink> Link, std::string VersionURL,
                std::function<std::string()> LocalVersion)
      : FLink(std::move(Link)), FVersionURL(std::move(VersionURL)), FLocalVersion(std::move(LocalVersion)) {
    FreeOnTerminate = true;
    ++LiveWorkers;
    // The outcome goes to the main thread from here, once Execute has returned.
    OnTerminate = [this](TThread&) {
      // The results are captured by copy because the thread object frees itself and may be gone
      // when the main thread runs this.
      MainDispatcher().Queue(FLink.get(), [Link = FLink, Outcome = FOutcome, Local = FLocal, Remote = FRemote,
                                           Detail = FDetail] {
        // Silent is read on delivery, not at the start, so a CheckNow(false) made meanwhile still
        // counts.
        if (Link->Owner != nullptr) Link->Owner->OnlineThreadTerminate(Outcome, Local, Remote, Detail, Link->Silent);
      });
      // Lowered after queueing: once the count is 0, each worker's outcome is already with the
      // dispatcher.
      --LiveWorkers;
    };
  }

 protected:
  void Execute() override {
    try {
      // The local version comes first because the request URL carries it. Empty texts are tested
      // only after both reads, so an empty local version together with a failed request ends as
      // uoNoRemote.
      FLocal = RetrieveLocalVersion();
      FRemote = RetrieveRemoteVersion();
      if (FLocal.empty()) throw ECannotReadLocal("");
      if (FRemote.empty()) throw ECannotReadRemote("empty answer");
      FOutcome = SameIgnoringCase(FLocal, FRemote) ? TUpdateOutcome::uoSame : TUpdateOutcome::uoDifferent;
    } catch (const ECannotReadLocal& E) {
      FOutcome = TUpdateOutcome::uoNoLocal;
      FDetail = E.what();
    } catch (const ECannotReadRemote& E) {
      FOutcome = TUpdateOutcome::uoNoRemote;
      FDetail = E.what();
    } catch (const std::exception& E) {
      FOutcome = TUpdateOutcome::uoOtherFailure;
      FDetail = E.what();
    } catch (...) {
      // Nothing can be read from an unknown exception, so FDetail stays empty.
      FOutcome = TUpdateOutcome::uoOtherFailure;
    }
  }

 private:
  std::string RetrieveLocalVersion() {
    try {
      return FLocalVersion ? FLocalVersion() : ProductVersion();
    } catch (const std::exception& E) {
      // Rethrown under the local type so that Execute can tell this failure from a remote one.
      throw ECannotReadLocal(E.what());
    }
  }

  std::string RetrieveRemoteVersion() {
    // The local version and a changing number keep caches between here and the server out.
    const std::string Url = Format("%s?ver=%s&random=%u", {FVersionURL, FLocal, GetTickCount64()});
    TUrlClient Client;
    std::vector<uint8_t> Body;
    if (!Client.Get(Url, Body)) throw ECannotReadRemote("transport error: " + Client.ErrorText());
    // Only 200 to 299 pass. A 204 without a body gets through here and then fails in Execute as an
    // empty answer.
    if (Client.StatusCode() < 200 || Client.StatusCode() > 299)
      throw ECannotReadRemote(Format("HTTP %d", {Client.StatusCode()}));
    return TrimControls(std::string(Body.begin(), Body.end()));
  }

  std::shared_ptr<TOnlineUpdate::TLink> FLink;
  std::string FVersionURL;
  std::function<std::string()> FLocalVersion;
  TUpdateOutcome FOutcome = TUpdateOutcome::uoOtherFailure;
  std::string FLocal, FRemote, FDetail;
};

}  // namespace

int32_t TOnlineUpdate::RunningWorkers() { return LiveWorkers.load(); }

TOnlineUpdate::TOnlineUpdate(std::string VersionURL, std::string DownloadURL)
    : VersionURL(std::move(VersionURL)), DownloadURL(std::move(DownloadURL)) {
  Today = [] { return static_cast<int32_t>(std::floor(Date())); };
}

TOnlineUpdate::~TOnlineUpdate() {
  // Only the pointer is cleared; the worker's own reference keeps the link valid until the outcome
  // is dropped.
  if (FRunning != nullptr) FRunning->Owner = nullptr;
}

void TOnlineUpdate::CheckAuto() {
  // With LastCheck 100, day 107 gives 7 and no check, day 108 gives 8 and starts one.
  if (AutoCheck && Today() - LastCheck > 7) CheckNow(true);
}

void TOnlineUpdate::CheckNow(bool Silent) {
  if (FRunning != nullptr) {
    // A running check can only become non-silent; a later silent request does not mute it again.
    if (!Silent) FRunning->Silent = false;
    return;
  }
  auto Link = std::make_shared<TLink>();
  Link->Owner = this;
  Link->Silent = Silent;
  auto* Thread = new TOnlineThread(Link, VersionURL, LocalVersion);
  // Set before Start, so Checking is true before the worker can finish. Thread must not be touched
  // after Start, since it frees itself.
  FRunning = std::move(Link);
  Thread->Start();
}

std::string TOnlineUpdate::GetLangString(const std::string& English) const { return Lang().GetItemName(English); }

bool TOnlineUpdate::ShowMessage(TUpdateMessageKind Kind, const std::string& Text) {
  // A set hook takes over all kinds, and its result is passed on unchanged.
  if (OnMessage) return OnMessage(Kind, Text);
  switch (Kind) {
    case TUpdateMessageKind::umkInformation:
      ShowInformation(Text, "");
      return true;
    case TUpdateMessageKind::umkError:
      ShowError(Text, "");
      return true;
    case TUpdateMessageKind::umkConfirmation:
      return Confirm(Text, "");
  }
  return false;
}

bool TOnlineUpdate::ShowUpdateFound(const std::string& Local, const std::string& Remote) {
  const std::string Html =
      FormatHtml(GetLangString("New version of %s is available!"), {"Hostwatch"}) + "<div class=\"detail\">" +
      HtmlText(GetLangString("Your version")) + ": " + HtmlText(Local) + "<br>" + HtmlText(GetLangString("New version")) +
      ": <b>" + HtmlText(Remote) + "</b></div>";
  // Button 0 is "Download Now"; any other result counts as a refusal.
  return Choose(TBoxKind::bkUpdate, "", Html, {GetLangString("Download Now"), GetLangString("Later")}, -1, -1) == 0;
}

void TOnlineUpdate::DownloadButtonClick() {
  std::string Error;
  OpenUriWithDefaultApp(DownloadURL, Error);
}

void TOnlineUpdate::OnlineThreadTerminate(TUpdateOutcome Outcome, const std::string& Local, const std::string& Remote,
                                          const std::string& Detail, bool Silent) {
  // Released first, so that a hook called below can start a new check. The strings and flag arrive
  // as arguments and do not depend on FRunning.
  FRunning.reset();
  // Failed checks count too, so the next automatic one waits as long as after a success. OnChecked
  // already sees the new day.
  LastCheck = Today();
  if (AutoCheck && OnChecked) OnChecked(*this);
  switch (Outcome) {
    case TUpdateOutcome::uoSame:
      if (!Silent)
        ShowMessage(TUpdateMessageKind::umkInformation,
                    GetLangString("No new version is available at this time. You are using the latest version."));
      break;
    case TUpdateOutcome::uoDifferent:
      // Silent is not consulted here: a silent check still makes the offer when the texts differ.
      if (OnUpdateFound ? OnUpdateFound(Local, Remote) : ShowUpdateFound(Local, Remote)) DownloadButtonClick();
      break;
    case TUpdateOutcome::uoNoLocal:
      if (!Silent) ShowMessage(TUpdateMessageKind::umkError, GetLangString("Unable to read local version information"));
      break;
    case TUpdateOutcome::uoNoRemote:
      if (!Silent)
        ShowMessage(TUpdateMessageKind::umkError, GetLangString("Unable to get version information from the server"));
      break;
    case TUpdateOutcome::uoOtherFailure:
      if (!Silent) ShowMessage(TUpdateMessageKind::umkError, GetLangString("Unexpected exception occurred"));
      break;
  }
  if (OnOutcome) OnOutcome(Outcome, Detail);
}

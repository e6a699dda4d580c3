/*
 * Sends mail through an SMTP server or by posting JSON to an https relay, as UseCloud in the
 * settings decides. TEmailSender::Send works on the calling thread, while SendAsync starts one
 * thread per message; both go through TEmailSenderState::Send, which applies the hourly limit and
 * picks the transport. The transports turn exceptions into false plus an error text. The sender
 * and its threads share the state, so it lasts until the last of them lets go. Shutdown raises a
 * flag that silences callbacks, waits for the threads and sets aside those that do not end in
 * time.
 */
#include "core/General.Email.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include "base/Base.Format.h"
#include "base/Base.SecureBytes.h"
#include "core/Core.Settings.h"
#include "core/XmlJson.Common.h"
#include "core/XmlJson.Json.h"
#include "platform/system/System.Dispatcher.h"
#include "varrow/protocols/Varrow.Http.Sync.h"
#include "varrow/protocols/Varrow.Smtp.Sync.h"

namespace {

bool SameText(std::string_view A, std::string_view B) { return VarrowHttpSameText(A, B); }

std::string Trimmed(std::string_view Text) { return std::string(VarrowHttpTrim(Text)); }

// Recipients split at any of Separators; pieces of zero length are dropped, others kept as
// written (a piece of blanks becomes an empty address once trimmed).
std::vector<std::string> SplitRecipients(std::string_view Text, std::string_view Separators) {
  // The loop runs one step past the text so that its end closes the last piece. Split at both ","
  // and ";", "a,,b; c" gives "a", "b" and "c"; nothing lies between the two commas, so no piece is
  // made there.
  std::vector<std::string> Pieces;
  std::size_t Start = 0;
  for (std::size_t I = 0; I <= Text.size(); ++I) {
    if (I < Text.size() && Separators.find(Text[I]) == std::string_view::npos) continue;
    if (I > Start) Pieces.push_back(Trimmed(Text.substr(Start, I - Start)));
    Start = I + 1;
  }
  return Pieces;
}

std::string BytesAsText(const std::vector<uint8_t>& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// Hours since 1899-12-30 of the local time: a number that changes at every clock hour.
int32_t HourKey(TDateTime Local) { return static_cast<int32_t>(std::floor(Local * 24.0)); }

}  // namespace

// ---- Settings -------------------------------------------------------------------------------

TEmailSettings::~TEmailSettings() { SecureWipe(Password.data(), Password.size()); }

// "mail:2525" sets host and port, "[::1]:465" gives "::1" and 465, and "::1" is taken whole.
// Without a port part SmtpPort keeps its value. A "[" with no closing bracket leaves the whole
// text as the host.
void TEmailSettings::SetSmtpHost(std::string_view Value) {
  std::string_view HostPart = Value;
  std::string_view PortPart;
  bool HasPort = false;
  if (!Value.empty() && Value.front() == '[') {
    const std::size_t Close = Value.find(']');
    if (Close != std::string_view::npos) {
      HostPart = Value.substr(1, Close - 1);
      const std::string_view Rest = Value.substr(Close + 1);
      if (!Rest.empty() && Rest.front() == ':') {
        PortPart = Rest.substr(1);
        HasPort = true;
      }
    }
  } else {
    const std::size_t Colon = Value.find(':');
    // Several colons: an IPv6 address without brackets, which has no room for a port.
    if (Colon != std::string_view::npos && Value.find(':', Colon + 1) == std::string_view::npos) {
      HostPart = Value.substr(0, Colon);
      PortPart = Value.substr(Colon + 1);
      HasPort = true;
    }
  }
  SmtpHost = std::string(HostPart);
  if (!HasPort) return;
  int32_t Number = 0;
  const auto [End, Error] = std::from_chars(PortPart.data(), PortPart.data() + PortPart.size(), Number);
  // The entire port text must be a number: "25x", an empty text or a value too large for int32_t
  // stores 0, which the SMTP sender replaces for types 0 to 2. A number such as 70000 is kept here
  // and refused when sending.
  SmtpPort = Error == std::errc() && End == PortPart.data() + PortPart.size() && !PortPart.empty() ? Number : 0;
}

TEmailSettings LoadEmailSettings(TSettingsManager& Store) {
  TEmailSettings S;
  S.UseCloud = Store.GetBoolean("EMAIL_USE_CLOUD", true);
  // Read before the host, so that a port written in the host text overrides this one.
  S.SmtpPort = Store.GetInteger("EMAIL_SMTP_PORT", 587);
  S.SetSmtpHost(Store.GetString("EMAIL_SMTP_HOST", ""));
  S.SmtpType = static_cast<uint8_t>(Store.GetInteger("EMAIL_SMTP_TYPE", 1));
  S.UserName = Store.GetString("EMAIL_USER", "");
  S.Password = Store.GetString(TSettingsManager::EMAIL_PASS, "");
  S.RelayUrl = Store.GetString("EMAIL_RELAY_URL", DEFAULT_RELAY_URL);
  S.RelaySenderAddress = Store.GetString("EMAIL_RELAY_FROM", DEFAULT_RELAY_SENDER);
  return S;
}

// ---- Messages -------------------------------------------------------------------------------

TEmailAttachment& TEmailAttachmentList::Add() { return *FItems.emplace_back(std::make_unique<TEmailAttachment>()); }

// Finds the attachment that can serve as the message body: it must be the sole one, hold data and
// be plain text or HTML. Two HTML attachments both stay attachments. The list keeps ownership of
// the result.
const TEmailAttachment* TEmailAttachmentList::GetSingleInline() const {
  if (FItems.size() != 1) return nullptr;
  const TEmailAttachment& A = *FItems.front();
  if (A.Data.empty() || !(SameText(A.ContentType, "text/plain") || SameText(A.ContentType, "text/html"))) return nullptr;
  return &A;
}

std::string TCustomEmailSender::EncodeBytesBase64(const std::vector<uint8_t>& Bytes) {
  return VarrowSmtpBase64Encode(Bytes);
}

// ---- SMTP -----------------------------------------------------------------------------------

bool TSmtpEmailSender::Send(const TEmailSettings& Settings, TEmailMessage& Message, std::string& ErrorText) {
  TVarrowSmtpClient Client;
  try {
    Client.Host = Settings.SmtpHost;
    Client.UserName = Settings.UserName;
    Client.Password = Settings.Password;
    if (Settings.UserName.empty() || Settings.Password.empty()) Client.AuthMechanism = TVarrowSmtpAuthMechanism::samNone;
    Client.TotalTimeout = STEP_BUDGET_MS;
    // A port of 0 is replaced by the type's usual one: type 1 with 0 uses 587, while type 2 with
    // 2525 stays at 2525. Another type has no default, so 0 fails the check below.
    int32_t Port = Settings.SmtpPort;
    switch (Settings.SmtpType) {
      case 0:
        Client.Security = TVarrowSmtpSecurity::smsNone;
        if (Port == 0) Port = 25;
        break;
      case 1:
        Client.Security = TVarrowSmtpSecurity::smsStartTlsRequired;
        if (Port == 0) Port = 587;
        break;
      case 2:
        Client.Security = TVarrowSmtpSecurity::smsImplicitTls;
        if (Port == 0) Port = 465;
        break;
      default:
        break;
    }
    // Checked before the cast to 16 bits, which would turn 65537 into 1.
    if (Port < 1 || Port > 65535) throw ESendError(Format("Invalid SMTP port: %d", {Port}));
    Client.Port = static_cast<uint16_t>(Port);
    Client.Connect();
    if (!Client.Authenticate()) throw ESendError("SMTP authentication failed");

    TVarrowMailMessage Mail;
    Mail.From.Name = Message.SenderName;
    // Without a user name the first recipient that is not blank also serves as the sender address;
    // blank pieces were trimmed to empty and are passed over.
    if (!Settings.UserName.empty()) {
      Mail.From.Address = Settings.UserName;
    } else {
      const std::vector<std::string> Addresses = SplitRecipients(Message.Recipients, ",;");
      for (const std::string& Address : Addresses)
        if (!Address.empty()) {
          Mail.From.Address = Address;
          break;
        }
    }
    Mail.To.SetAsString(Message.Recipients);
    Mail.Subject = Message.Subject;
    Mail.Text = Message.Text;
    Mail.ContentType = "text/plain";
    Mail.Charset = "UTF-8";
    // A single text attachment takes the place of Message.Text, which is then not sent. Otherwise
    // the text stays the body, and attachments without data are left out.
    if (const TEmailAttachment* Inline = Message.Attachments.GetSingleInline()) {
      Mail.Text = BytesAsText(Inline->Data);
      Mail.ContentType = Inline->ContentType;
    } else {
      for (std::size_t I = 0; I < Message.Attachments.Count(); ++I) {
        const TEmailAttachment& A = Message.Attachments[I];
        if (A.Data.empty()) continue;
        TVarrowMailAttachment& Item = Mail.Attachments.Add();
        Item.FileName = A.FileName;
        Item.ContentType = A.ContentType;
        Item.SetData(A.Data);
      }
    }
    Client.Send(Mail);
    Client.Disconnect();
    return true;
  } catch (const std::exception& E) {
    ErrorText = E.what();
    Client.Disconnect();
    return false;
  }
}

// ---- Relay ----------------------------------------------------------------------------------

void THttpEmailSender::WriteJSON(TJsonNode& Root, const TEmailSettings& Settings, const TEmailMessage& Message) {
  const auto U = [](std::string_view Text) { return DecodeUTF8(Text, false); };
  TJsonNode* From = Root.AddObject(u"from");
  From->AddString(u"email", U(Settings.RelaySenderAddress));
  From->AddString(u"name", U(Message.SenderName));

  TJsonNode* Personalization = Root.AddArray(u"personalizations")->AddObject();
  TJsonNode* To = Personalization->AddArray(u"to");
  for (const std::string& Address : SplitRecipients(Message.Recipients, ","))
    To->AddObject()->AddString(u"email", U(Address));
  Personalization->AddString(u"subject", U(Message.Subject));

  TJsonNode* Content = Root.AddArray(u"content")->AddObject();
  const TEmailAttachment* Inline = Message.Attachments.GetSingleInline();
  if (Inline != nullptr) {
    Content->AddString(u"type", U(Inline->ContentType));
    Content->AddString(u"value", U(BytesAsText(Inline->Data)));
    // Returning here keeps the attachment, already used as the content, from being listed a second
    // time below.
    return;
  }
  Content->AddString(u"type", u"text/plain");
  Content->AddString(u"value", U(Message.Text));
  if (Message.Attachments.Empty()) return;
  TJsonNode* List = Root.AddArray(u"attachments");
  for (std::size_t I = 0; I < Message.Attachments.Count(); ++I) {
    const TEmailAttachment& A = Message.Attachments[I];
    if (A.Data.empty()) continue;
    TJsonNode* Item = List->AddObject();
    Item->AddString(u"content", U(EncodeBytesBase64(A.Data)));
    Item->AddString(u"filename", U(A.FileName));
    Item->AddString(u"type", U(A.ContentType));
    Item->AddString(u"disposition", u"attachment");
  }
}

bool THttpEmailSender::Send(const TEmailSettings& Settings, TEmailMessage& Message, std::string& ErrorText) {
  try {
    TVarrowUrl Url;
    // The message and its recipients never travel in clear.
    if (!VarrowParseUrl(Settings.RelayUrl, Url) || Url.Scheme != "https")
      throw ESendError("The mail relay URL is not an https URL: " + VarrowUrlForMessage(Settings.RelayUrl));
    TJsonDocument Document;
    WriteJSON(*Document.CreateRoot(TJsonNodeKind::jnObject), Settings, Message);
    TVarrowHttpsClient Client;
    Client.ContentType = "application/json";
    Client.TotalTimeout = REQUEST_BUDGET_MS;
    Client.Body = EncodeUTF8(Document.ToJSON(false));
    if (!Client.Request("POST", Settings.RelayUrl))
      throw ESendError(Client.ErrorText.empty() ? std::string("HTTP request failed") : Client.ErrorText);
    const int32_t Status = Client.GetStatusCode();
    // Another final status, such as 204, counts as a failure too. The error text starts like "404
    // Not Found: " and ends with Client.Body.
    if (Status != 200 && Status != 201 && Status != 202)
      throw ESendError(Format("%d %s: %s", {Status, Client.GetStatusText(), Client.Body}));
    return true;
  } catch (const std::exception& E) {
    ErrorText = E.what();
    return false;
  }
}

// ---- The sender and its threads -------------------------------------------------------------

bool TEmailSenderState::Send(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message,
                             std::string& ErrorText) {
  ErrorText.clear();
  // A limit of 0 turns counting off. Calls are counted before the attempt, so failed and refused
  // ones use up the quota too: with a limit of 20, the 21st call within a clock hour is refused.
  if (HourlyLimit != 0) {
    const int32_t Hour = HourKey(Clock());
    if (CurrentHour.exchange(Hour) != Hour) SentThisHour.store(0);
    const int32_t Count = SentThisHour.fetch_add(1) + 1;
    // The comparison is unsigned, so a negative limit becomes a huge one: -1 counts as 4294967295.
    if (static_cast<uint32_t>(Count) > static_cast<uint32_t>(HourlyLimit)) {
      ErrorText = Format("Too many emails sent per hour (%d max)", {HourlyLimit});
      return false;
    }
  }
  std::unique_ptr<TCustomEmailSender> Sender;
  if (Settings.UseCloud)
    Sender = std::make_unique<THttpEmailSender>();
  else
    Sender = std::make_unique<TSmtpEmailSender>();
  // A name set on the message wins; the shared default fills in for an empty one.
  if (Message->SenderName.empty()) Message->SenderName = SenderName;
  return Sender->Send(Settings, *Message, ErrorText);
}

// Sends one message and reports the outcome on the main thread. It holds its own copy of the
// settings and a share of the state, but no reference to the TEmailSender, so it can keep running
// after the sender is gone.
class TEmailSendThread : public TThread {
 public:
  TEmailSendThread(std::shared_ptr<TEmailSenderState> State, const TEmailSettings& Settings,
                   std::unique_ptr<TEmailMessage> Message, TEmailSendCallback Callback, void* Data)
      : FState(std::move(State)), FSettings(Settings), FMessage(std::move(Message)),
        FCallback(std::move(Callback)), FData(Data) {}

  // Turns true shortly before Execute returns, so WaitFor must still come before the object is
  // destroyed. The acquire load pairs with the release store in Execute.
  bool Ended() const { return FEnded.load(std::memory_order_acquire); }

 protected:
  void Execute() override {
    std::string ErrorText;
    bool Success = false;
    // Whatever is thrown stops here: the end has to be flagged below, or Shutdown would wait until
    // its deadline.
    try {
      Success = FState->Send(FSettings, std::move(FMessage), ErrorText);
      // Synchronize blocks until the main thread has dealt with the lambda, which is why it may
      // capture locals by reference.
      if (FCallback && !FState->ShuttingDown.load()) {
        // The flag is checked again on the main thread, where Shutdown sets it: a callback
        // whose target is being torn down never runs.
        MainDispatcher().Synchronize([&] {
          if (!FState->ShuttingDown.load()) FCallback(Success, ErrorText, FData);
        });
      }
    } catch (...) {
    }
    {
      // Shutdown holds this lock from its check until its wait begins; without it here, the
      // notification could fall between the two and be missed.
      std::lock_guard<std::mutex> Guard(FState->Lock);
      FEnded.store(true, std::memory_order_release);
    }
    FState->ThreadEnded.notify_all();
  }

 private:
  std::shared_ptr<TEmailSenderState> FState;
  TEmailSettings FSettings;
  std::unique_ptr<TEmailMessage> FMessage;
  TEmailSendCallback FCallback;
  void* FData;
  std::atomic<bool> FEnded{false};
};

namespace {

// Mail threads that outlived the shutdown wait: kept (reachable, never freed) so an object is
// never destroyed under its running thread. The process is ending when this is used.
std::vector<std::unique_ptr<TEmailSendThread>>& AbandonedThreads() {
  static auto* List = new std::vector<std::unique_ptr<TEmailSendThread>>();
  return *List;
}

}  // namespace

TEmailSender::TEmailSender() : FState(std::make_shared<TEmailSenderState>()) {}

TEmailSender::~TEmailSender() { Shutdown(SHUTDOWN_WAIT_MS); }

bool TEmailSender::Send(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message, std::string& ErrorText) {
  try {
    // Counts against the same hourly limit as SendAsync, but is not among the threads that
    // Shutdown waits for.
    return FState->Send(Settings, std::move(Message), ErrorText);
  } catch (const std::exception& E) {
    ErrorText = E.what();
    return false;
  }
}

// Must be called with FThreadsLock held, as SendAsync, RunningCount and Shutdown do. It joins
// threads that have flagged their end, so it does not wait for a mail still being sent.
void TEmailSender::ReapEnded() {
  for (auto It = FThreads.begin(); It != FThreads.end();) {
    if ((*It)->Ended()) {
      (*It)->WaitFor();
      It = FThreads.erase(It);
    } else {
      ++It;
    }
  }
}

void TEmailSender::SendAsync(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message,
                             TEmailSendCallback Callback, void* Data) {
  if (FState->ShuttingDown.load()) return;
  std::lock_guard<std::mutex> Guard(FThreadsLock);
  ReapEnded();
  auto Thread = std::make_unique<TEmailSendThread>(FState, Settings, std::move(Message), Callback, Data);
  try {
    Thread->Start();
  } catch (const std::exception& E) {
    // No thread: the outcome still reaches the callback, later and on the main thread.
    if (Callback) {
      // Tells Shutdown that a call may be queued under this sender and has to be removed.
      FQueuedFailure = true;
      MainDispatcher().Queue(this, [Callback, Text = std::string(E.what()), Data] { Callback(false, Text, Data); });
    }
    return;
  }
  // Added after a successful start: a thread that did not run would not flag its end, and Shutdown
  // would wait for it in vain.
  FThreads.push_back(std::move(Thread));
}

std::size_t TEmailSender::RunningCount() {
  std::lock_guard<std::mutex> Guard(FThreadsLock);
  ReapEnded();
  return FThreads.size();
}

bool TEmailSender::Shutdown(uint32_t WaitMs) {
  // Set before the wait, so that callbacks not yet started are skipped and SendAsync takes no new
  // messages.
  FState->ShuttingDown.store(true);
  std::lock_guard<std::mutex> Guard(FThreadsLock);
  // The dispatcher is reached only when there is something to drop or serve, so a sender with
  // nothing in flight can be freed however late.
  if (FQueuedFailure) {
    MainDispatcher().RemoveQueued(this);
    FQueuedFailure = false;
  }
  ReapEnded();
  if (FThreads.empty()) return true;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  const auto AllEnded = [this] {
    for (const auto& Thread : FThreads)
      if (!Thread->Ended()) return false;
    return true;
  };
  // Synchronised calls are served before the lock is taken, since a thread needs that lock to flag
  // its end. With WaitMs 0 there is a single round; with 5 ms left the slice is 5 ms, not 20.
  for (;;) {
    // A thread may be waiting in Synchronize for the main thread: serve it (its callback is
    // skipped) so it can end.
    if (IsMainThread()) MainDispatcher().ServeSynchronized();
    std::unique_lock<std::mutex> Lock(FState->Lock);
    if (AllEnded() || std::chrono::steady_clock::now() >= Deadline) break;
    // Short slices: a synchronised call that arrives meanwhile does not wake this wait.
    FState->ThreadEnded.wait_until(Lock, std::min(Deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
  }
  ReapEnded();
  const bool Complete = FThreads.empty();
  // Threads still running move to the kept list and the result is false; their share of the state
  // keeps it alive for them.
  for (auto& Thread : FThreads) AbandonedThreads().push_back(std::move(Thread));
  FThreads.clear();
  return Complete;
}

namespace {

std::mutex& SenderLock() {
  static std::mutex M;
  return M;
}
// Never destroyed by the static destructors: the program frees the sender with FreeEmailSender
// while the services its threads reach still exist.
std::unique_ptr<TEmailSender>& SenderSlot() {
  static auto* Slot = new std::unique_ptr<TEmailSender>();
  return *Slot;
}

}  // namespace

TEmailSender& EmailSender() {
  std::lock_guard<std::mutex> Guard(SenderLock());
  // The reference is valid until FreeEmailSender; a call after that makes a new sender.
  if (!SenderSlot()) SenderSlot() = std::make_unique<TEmailSender>();
  return *SenderSlot();
}

void FreeEmailSender() {
  std::unique_ptr<TEmailSender> Sender;
  {
    std::lock_guard<std::mutex> Guard(SenderLock());
    // Taken out under the lock but destroyed after it: the destructor may wait for threads, and
    // callers of EmailSender() must not be blocked meanwhile.
    Sender = std::move(SenderSlot());
  }
  Sender.reset();
}

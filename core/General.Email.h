// General.Email: the monitor's alert and test mail. TEmailSender (EmailSender()) keeps the
// hourly limit and delivers a TEmailMessage through the user's SMTP server (TSmtpEmailSender)
// or as a JSON POST to the HTTPS mail relay (THttpEmailSender). Send blocks; SendAsync runs one
// short-lived thread per message and reports to an optional callback on the main thread.
// Nothing here raises to its caller: every failure is false plus an error text, and no text
// ever carries the SMTP password.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Exception.h"
#include "base/Base.Thread.h"

class TJsonNode;
class TSettingsManager;

// The relay's defaults; both are settings ("EMAIL_RELAY_URL", "EMAIL_RELAY_FROM").
inline constexpr std::string_view DEFAULT_RELAY_URL = "https://www.quentara.com/common/sendmail";
inline constexpr std::string_view DEFAULT_RELAY_SENDER = "noreply@quentara.com";

// How one message is delivered; copied into each send. The password is wiped when a copy is
// released.
struct TEmailSettings {
  TEmailSettings() = default;
  TEmailSettings(const TEmailSettings&) = default;
  TEmailSettings& operator=(const TEmailSettings&) = default;
  ~TEmailSettings();

  // "host:port" splits at its only colon ("host:" gives port 0, the default of SmtpType);
  // "[v6]:port" and "[v6]" drop the brackets; text with several colons outside brackets (a bare
  // IPv6 address) is the host as it is. Without a port SmtpPort is left as it was.
  void SetSmtpHost(std::string_view Value);

  bool UseCloud = true;
  std::string SmtpHost;
  int32_t SmtpPort = 0;  // 0: the default port of SmtpType
  uint8_t SmtpType = 1;  // 0 plain SMTP, 1 STARTTLS (required), 2 TLS from the first byte
  std::string UserName;
  std::string Password;
  std::string RelayUrl = std::string(DEFAULT_RELAY_URL);
  std::string RelaySenderAddress = std::string(DEFAULT_RELAY_SENDER);
};

// The delivery settings as the settings store keeps them ("EMAIL_USE_CLOUD", "EMAIL_SMTP_HOST",
// "EMAIL_SMTP_PORT", "EMAIL_SMTP_TYPE", "EMAIL_USER", "EMAIL_PASS", "EMAIL_RELAY_URL",
// "EMAIL_RELAY_FROM").
TEmailSettings LoadEmailSettings(TSettingsManager& Store);

struct TEmailAttachment {
  std::vector<uint8_t> Data;
  std::string FileName;
  std::string ContentType;
};

class TEmailAttachmentList {
 public:
  TEmailAttachment& Add();
  std::size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  const TEmailAttachment& operator[](std::size_t Index) const { return *FItems.at(Index); }
  // The one attachment that is sent as the message body: exactly one, with data, of type
  // "text/plain" or "text/html" (any letter case); nullptr otherwise.
  const TEmailAttachment* GetSingleInline() const;

 private:
  std::vector<std::unique_ptr<TEmailAttachment>> FItems;
};

struct TEmailMessage {
  std::string Text;        // the body, UTF-8
  std::string Subject;
  std::string SenderName;  // the author's display name; the sender's default when empty
  std::string Recipients;  // addresses separated by commas or semicolons
  TEmailAttachmentList Attachments;
};

// The failures the senders raise inside; each becomes an error text.
class ESendError : public Exception {
 public:
  using Exception::Exception;
};

class TCustomEmailSender {
 public:
  virtual ~TCustomEmailSender() = default;
  virtual bool Send(const TEmailSettings& Settings, TEmailMessage& Message, std::string& ErrorText) = 0;
  // RFC 4648 base64 with padding and no line breaks; "" for no bytes.
  static std::string EncodeBytesBase64(const std::vector<uint8_t>& Bytes);
};

class TSmtpEmailSender : public TCustomEmailSender {
 public:
  // The time budget of each step of a delivery (connect, authenticate, send, quit), so a mail
  // thread always ends.
  static constexpr int32_t STEP_BUDGET_MS = 30000;
  bool Send(const TEmailSettings& Settings, TEmailMessage& Message, std::string& ErrorText) override;
};

class THttpEmailSender : public TCustomEmailSender {
 public:
  static constexpr int32_t REQUEST_BUDGET_MS = 30000;
  bool Send(const TEmailSettings& Settings, TEmailMessage& Message, std::string& ErrorText) override;
  // The relay's request body into the object Root.
  void WriteJSON(TJsonNode& Root, const TEmailSettings& Settings, const TEmailMessage& Message);
};

using TEmailSendCallback = std::function<void(bool Success, const std::string& ErrorText, void* Data)>;

class TEmailSendThread;

// What the sender and its mail threads share; a thread keeps it alive while it runs.
struct TEmailSenderState {
  // Written by the main thread before anything is sent; read by the mail threads.
  std::string SenderName;
  int32_t HourlyLimit = 0;  // 0: no limit
  // The local time whose hour the count belongs to; tests replace it.
  std::function<TDateTime()> Clock = [] { return Now(); };
  std::atomic<int32_t> CurrentHour{0};
  std::atomic<int32_t> SentThisHour{0};
  // Set by Shutdown on the main thread: callbacks no longer run.
  std::atomic<bool> ShuttingDown{false};

  // Guarded by Lock: nothing but the wake-ups of Shutdown (a thread notifies when it ends).
  std::mutex Lock;
  std::condition_variable ThreadEnded;

  bool Send(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message, std::string& ErrorText);
};

class TEmailSender {
 public:
  // How long the program's shutdown waits for mail threads still running.
  static constexpr uint32_t SHUTDOWN_WAIT_MS = 10000;

  TEmailSender();
  // Shutdown(SHUTDOWN_WAIT_MS).
  ~TEmailSender();
  TEmailSender(const TEmailSender&) = delete;
  TEmailSender& operator=(const TEmailSender&) = delete;

  // Delivers one message and frees it on every path. True with an empty ErrorText on success.
  bool Send(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message, std::string& ErrorText);
  // Starts a mail thread and returns at once; Callback (may be empty) runs on the main thread
  // with the outcome. After Shutdown the message is dropped and nothing runs.
  void SendAsync(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message,
                 TEmailSendCallback Callback, void* Data);
  // Main thread: refuses further asynchronous sends, stops callbacks, and waits at most WaitMs
  // for the running mail threads (serving synchronised calls meanwhile). True when all ended;
  // threads still running are left to finish on their own, touching nothing but their state.
  bool Shutdown(uint32_t WaitMs);
  // Mail threads started and not yet ended.
  std::size_t RunningCount();

  void SetSenderName(std::string_view Name) { FState->SenderName = std::string(Name); }
  const std::string& GetSenderName() const { return FState->SenderName; }
  void SetHourlyLimit(int32_t Limit) { FState->HourlyLimit = Limit; }
  int32_t GetHourlyLimit() const { return FState->HourlyLimit; }
  void SetClock(std::function<TDateTime()> Clock) { FState->Clock = std::move(Clock); }

 private:
  // Joins the threads that have ended; FThreadsLock held.
  void ReapEnded();

  std::shared_ptr<TEmailSenderState> FState;
  // Guarded by FThreadsLock: FThreads, FQueuedFailure. Taken on the main thread only.
  std::mutex FThreadsLock;
  std::vector<std::unique_ptr<TEmailSendThread>> FThreads;
  // A failure to start a thread was queued for the main thread under this sender.
  bool FQueuedFailure = false;
};

// The process-wide sender, created on first use; only FreeEmailSender frees it.
TEmailSender& EmailSender();
// Program end, before the services the mail threads reach: waits (bounded) for them.
void FreeEmailSender();

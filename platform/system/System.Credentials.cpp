#include "platform/system/System.Credentials.h"

#include <libsecret/secret.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

const SecretSchema* PasswordSchema() {
  static const SecretSchema Schema = {
      "com.quentara.Hostwatch.Password",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &Schema;
}

TCredentialStatus Unavailable(std::string_view Why, const char* What, std::string& Error) {
  Error = std::string(What) + ": " + std::string(Why);
  return TCredentialStatus::csUnavailable;
}

// Why Err says the call failed; frees it.
std::string ReasonOf(GError* Err) {
  std::string Why = Err != nullptr ? Err->message : "the Secret Service did not answer";
  if (Err != nullptr) g_error_free(Err);
  return Why;
}

TCredentialStatus Unavailable(GError* Err, const char* What, std::string& Error) {
  return Unavailable(ReasonOf(Err), What, Error);
}

// Every call goes through one SecretService, reached on first use (or by Connect on a worker at
// start) and kept: GLib keeps the session bus, and libsecret its service and the session that
// encrypts secrets on the way, only while somebody holds them. Without that, every call found the
// bus again (starting one when the desktop has none, which forks the whole process) and opened
// a new session (a Diffie-Hellman exchange): tens of milliseconds to seconds on the window's
// thread each time Settings opened.
class TSecretServiceStore : public TCredentialStore {
 public:
  explicit TSecretServiceStore(std::string Service) : FService(std::move(Service)) {}
  ~TSecretServiceStore() override {
    if (FSecretService != nullptr) g_object_unref(FSecretService);
  }

  void Connect() override {
    std::string Why;
    if (SecretService* S = Reach(Why)) g_object_unref(S);
  }

  TCredentialStatus Load(const std::string& Account, TSecureBytes& Value,
                         std::string& Error) override {
    std::string Why;
    SecretService* S = Reach(Why);
    if (S == nullptr) return Unavailable(Why, "cannot read from the credential store", Error);
    GHashTable* Attributes = AttributesOf(Account);
    GError* Err = nullptr;
    SecretValue* Secret =
        secret_service_lookup_sync(S, PasswordSchema(), Attributes, nullptr, &Err);
    g_hash_table_unref(Attributes);
    if (Err != nullptr) {
      if (Secret != nullptr) secret_value_unref(Secret);
      Forget(S);
      return Unavailable(Err, "cannot read from the credential store", Error);
    }
    g_object_unref(S);
    if (Secret == nullptr) return TCredentialStatus::csNotFound;
    gsize Length = 0;
    const gchar* Bytes = secret_value_get(Secret, &Length);
    // Stored values never hold a NUL; a value written by another program that does ends there.
    const std::size_t Text = Bytes != nullptr ? strnlen(Bytes, Length) : 0;
    Value.assign(Bytes, Bytes + Text);
    secret_value_unref(Secret);  // its non-pageable copy is wiped when freed
    return TCredentialStatus::csOk;
  }

  TCredentialStatus Store(const std::string& Account, std::string_view Value,
                          std::string& Error) override {
    if (Value.find('\0') != std::string_view::npos) {
      Error = "cannot store a secret that contains a NUL character";
      return TCredentialStatus::csUnavailable;
    }
    std::string Why;
    SecretService* S = Reach(Why);
    if (S == nullptr) return Unavailable(Why, "cannot write to the credential store", Error);
    SecretValue* Secret =
        secret_value_new(Value.data(), static_cast<gssize>(Value.size()), "text/plain");
    GHashTable* Attributes = AttributesOf(Account);
    const std::string Label = FService + " " + Account;
    GError* Err = nullptr;
    const gboolean Ok = secret_service_store_sync(S, PasswordSchema(), Attributes,
                                                  SECRET_COLLECTION_DEFAULT, Label.c_str(), Secret,
                                                  nullptr, &Err);
    g_hash_table_unref(Attributes);
    secret_value_unref(Secret);
    if (!Ok || Err != nullptr) {
      Forget(S);
      return Unavailable(Err, "cannot write to the credential store", Error);
    }
    g_object_unref(S);
    return TCredentialStatus::csOk;
  }

  TCredentialStatus Remove(const std::string& Account, std::string& Error) override {
    std::string Why;
    SecretService* S = Reach(Why);
    if (S == nullptr) return Unavailable(Why, "cannot remove from the credential store", Error);
    GHashTable* Attributes = AttributesOf(Account);
    GError* Err = nullptr;
    const gboolean Removed =
        secret_service_clear_sync(S, PasswordSchema(), Attributes, nullptr, &Err);
    g_hash_table_unref(Attributes);
    if (Err != nullptr) {
      Forget(S);
      return Unavailable(Err, "cannot remove from the credential store", Error);
    }
    g_object_unref(S);
    return Removed ? TCredentialStatus::csOk : TCredentialStatus::csNotFound;
  }

 private:
  // The kept service with a reference for the caller, reached now when there is none yet; or
  // nullptr with the reason in Why (no bus, no Secret Service): the next call tries again.
  SecretService* Reach(std::string& Why) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FSecretService == nullptr) {
      GError* Err = nullptr;
      FSecretService = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &Err);
      if (FSecretService == nullptr) {
        Why = ReasonOf(Err);
        return nullptr;
      }
      if (Err != nullptr) g_error_free(Err);
    }
    return static_cast<SecretService*>(g_object_ref(FSecretService));
  }

  // Drops the caller's reference and, after a failed call, the kept service too, so that the
  // next call reaches the store again (its daemon may have been restarted).
  void Forget(SecretService* S) {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      if (FSecretService == S) {
        g_object_unref(FSecretService);
        FSecretService = nullptr;
      }
    }
    g_object_unref(S);
  }

  GHashTable* AttributesOf(const std::string& Account) const {
    return secret_attributes_build(PasswordSchema(), "service", FService.c_str(), "account",
                                   Account.c_str(), nullptr);
  }


  std::string FService;
  std::mutex FLock;
  SecretService* FSecretService = nullptr;
};

}  // namespace

std::unique_ptr<TCredentialStore> CreateSecretServiceStore(const std::string& Service) {
  return std::make_unique<TSecretServiceStore>(Service);
}

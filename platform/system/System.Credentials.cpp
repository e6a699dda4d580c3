#include "platform/system/System.Credentials.h"

#include <libsecret/secret.h>

#include <cstring>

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

TCredentialStatus Unavailable(GError* Err, const char* What, std::string& Error) {
  Error = std::string(What) + ": " +
          (Err != nullptr ? Err->message : "the Secret Service did not answer");
  if (Err != nullptr) g_error_free(Err);
  return TCredentialStatus::csUnavailable;
}

class TSecretServiceStore : public TCredentialStore {
 public:
  explicit TSecretServiceStore(std::string Service) : FService(std::move(Service)) {}

  TCredentialStatus Load(const std::string& Account, TSecureBytes& Value,
                         std::string& Error) override {
    GError* Err = nullptr;
    gchar* Secret = secret_password_lookup_nonpageable_sync(
        PasswordSchema(), nullptr, &Err, "service", FService.c_str(), "account", Account.c_str(),
        nullptr);
    if (Err != nullptr) {
      if (Secret != nullptr) secret_password_free(Secret);
      return Unavailable(Err, "cannot read from the credential store", Error);
    }
    if (Secret == nullptr) return TCredentialStatus::csNotFound;
    const std::size_t Length = std::strlen(Secret);
    Value.assign(Secret, Secret + Length);
    secret_password_free(Secret);  // wipes the non-pageable copy
    return TCredentialStatus::csOk;
  }

  TCredentialStatus Store(const std::string& Account, std::string_view Value,
                          std::string& Error) override {
    if (Value.find('\0') != std::string_view::npos) {
      Error = "cannot store a secret that contains a NUL character";
      return TCredentialStatus::csUnavailable;
    }
    TSecureBytes Secret(Value.begin(), Value.end());
    Secret.push_back(0);
    const std::string Label = FService + " " + Account;
    GError* Err = nullptr;
    const gboolean Ok = secret_password_store_sync(
        PasswordSchema(), SECRET_COLLECTION_DEFAULT, Label.c_str(),
        reinterpret_cast<const gchar*>(Secret.data()), nullptr, &Err, "service", FService.c_str(),
        "account", Account.c_str(), nullptr);
    if (!Ok || Err != nullptr) return Unavailable(Err, "cannot write to the credential store", Error);
    return TCredentialStatus::csOk;
  }

  TCredentialStatus Remove(const std::string& Account, std::string& Error) override {
    GError* Err = nullptr;
    const gboolean Removed =
        secret_password_clear_sync(PasswordSchema(), nullptr, &Err, "service", FService.c_str(),
                                   "account", Account.c_str(), nullptr);
    if (Err != nullptr) return Unavailable(Err, "cannot remove from the credential store", Error);
    return Removed ? TCredentialStatus::csOk : TCredentialStatus::csNotFound;
  }

 private:
  std::string FService;
};

}  // namespace

std::unique_ptr<TCredentialStore> CreateSecretServiceStore(const std::string& Service) {
  return std::make_unique<TSecretServiceStore>(Service);
}

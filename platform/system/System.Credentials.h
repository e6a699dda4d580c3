// TCredentialStore: secrets kept by the desktop's credential store, one per account name under
// the program's service name. The real store speaks to the Secret Service (D-Bus) through
// libsecret; when no Secret Service answers, every call reports csUnavailable and the caller
// decides what to do (the settings store then keeps the value for the session only).
// Secret values travel in wiping containers and are never put into error texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/Base.SecureBytes.h"

enum class TCredentialStatus : uint8_t {
  csOk,           // done (for Load: Value holds the secret)
  csNotFound,     // no secret is stored under that account
  csUnavailable,  // the store could not be reached or refused the call; Error says why
};

class TCredentialStore {
 public:
  virtual ~TCredentialStore() = default;
  virtual TCredentialStatus Load(const std::string& Account, TSecureBytes& Value,
                                 std::string& Error) = 0;
  virtual TCredentialStatus Store(const std::string& Account, std::string_view Value,
                                  std::string& Error) = 0;
  // Removing an account that holds nothing is csNotFound.
  virtual TCredentialStatus Remove(const std::string& Account, std::string& Error) = 0;
  // Reaches the store ahead of the first secret and keeps the way to it open until the store
  // is freed, so that later calls only ask. Reaching it can take long (the desktop's session bus
  // may have to be started, which forks the whole process): the program calls this on a worker
  // at start, while the process is small, never on the window's thread. Safe beside the calls
  // above; a store that is not there is left for them to report.
  virtual void Connect() {}
};

// The Secret Service store; items carry the attributes "service" = Service and "account".
std::unique_ptr<TCredentialStore> CreateSecretServiceStore(const std::string& Service);

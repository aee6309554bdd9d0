/*
 * Turns I/O result codes and rejected dates or integers into thrown exceptions with German
 * messages. InOutMessage picks the text while an EInOutError is being built, so the code, file
 * name and message are fixed together. Each raising function passes its own return address to
 * ThrowFrom, which stores it in the error before throwing. IoCheck depends on the platform layer's
 * pending result, while the other raisers work from their arguments alone.
 */
#include "base/errors.h"

#include "platform/io_codes.h"
#include "platform/platform.h"

Exception::Exception(std::string kind_name, std::string message)
    : kind_name_(std::move(kind_name)), message_(std::move(message)) {}

EInOutError::EInOutError(int code, std::string_view file_name)
    : Exception("EInOutError", InOutMessage(code, file_name)),
      code_(code),
      file_name_(file_name) {}

EConvertError::EConvertError(std::string message)
    : Exception("EConvertError", std::move(message)) {}

EOutOfMemory::EOutOfMemory()
    : Exception("EOutOfMemory",
                platform::LocalText("Zu wenig Arbeitsspeicher")) {}

std::string InOutMessage(int code, std::string_view file_name) {
  // Stays null for a code without a text of its own, which then gets the numbered fallback
  // message.
  const char* fixed = nullptr;
  switch (code) {
    case io::kFileNotFound:
      fixed = "Die angegebene Datei wurde nicht gefunden";
      break;
    case io::kPathNotFound:
      // Only the literal is converted; the file name is appended byte for byte.
      return platform::LocalText("Ungültiger Dateiname - ") +
             std::string(file_name);
    case io::kTooManyOpenFiles:
      fixed = "Zu viele geöffnete Dateien";
      break;
    case io::kAccessDenied:
      fixed = "Dateizugriff verweigert";
      break;
    case io::kEndOfFile:
      fixed = "Versuch hinter dem Dateiende zu lesen";
      break;
    case io::kDiskFull:
      fixed = "Zu wenig Speicherplatz";
      break;
    case io::kInvalidNumericInput:
      fixed = "Ungültige numerische Eingabe";
      break;
  }
  if (fixed != nullptr) return platform::LocalText(fixed);
  return "E/A-Fehler " + std::to_string(code);
}

namespace {

// Throws `error` as raised at `address`, the return address of the
// program's statement that failed.
template <class Error>
[[noreturn]] void ThrowFrom(const void* address, Error error) {
  // The address must be set before the throw, which copies the error. Error is the concrete type,
  // so handlers for EInOutError or EConvertError still match.
  error.SetAddress(address);
  throw error;
}

}  // namespace

void IoCheck() {
  if (platform::PendingIoCode() == 0) return;
  platform::IoResult result = platform::TakeIoResult();
  // The return address is taken here, not inside ThrowFrom, where it would point into this
  // function instead of its caller.
  ThrowFrom(__builtin_return_address(0), EInOutError(result.code, result.name));
}

void RaiseIoError(int code, std::string_view name) {
  ThrowFrom(__builtin_return_address(0), EInOutError(code, name));
}

void CheckNameLimit(std::string_view name) {
  // A name exactly at the limit passes.
  if (platform::NameLength(name) > platform::kNameLimit) {
    ThrowFrom(__builtin_return_address(0),
              EInOutError(io::kPathNotFound, name));
  }
}

void RaiseInvalidDate() {
  ThrowFrom(__builtin_return_address(0),
            EConvertError(platform::LocalText(
                "Ungültiges Argument zum Codieren des Datums")));
}

void RaiseInvalidInteger(std::string_view text) {
  // The rejected text is quoted unchanged: 12a gives '12a' ist kein gültiger Integerwert.
  std::string message = "'";
  message.append(text);
  message.append(platform::LocalText("' ist kein gültiger Integerwert"));
  ThrowFrom(__builtin_return_address(0), EConvertError(std::move(message)));
}

#include "base/errors.h"

#include "platform/platform.h"

Exception::Exception(std::string kind_name, std::string message)
    : kind_name_(std::move(kind_name)), message_(std::move(message)) {}

EInOutError::EInOutError(int code, std::string_view file_name)
    : Exception("EInOutError", InOutMessage(code, file_name)), code_(code) {}

EConvertError::EConvertError(std::string message)
    : Exception("EConvertError", std::move(message)) {}

EOutOfMemory::EOutOfMemory()
    : Exception("EOutOfMemory", platform::LocalText("Zu wenig Arbeitsspeicher")) {}

std::string InOutMessage(int code, std::string_view file_name) {
  const char* fixed = nullptr;
  switch (code) {
    case 2: fixed = "Die angegebene Datei wurde nicht gefunden"; break;
    case 3:
      return platform::LocalText("Ungültiger Dateiname - ") +
             std::string(file_name);
    case 4: fixed = "Zu viele geöffnete Dateien"; break;
    case 5: fixed = "Dateizugriff verweigert"; break;
    case 100: fixed = "Versuch hinter dem Dateiende zu lesen"; break;
    case 101: fixed = "Zu wenig Speicherplatz"; break;
    case 106: fixed = "Ungültige numerische Eingabe"; break;
  }
  if (fixed != nullptr) return platform::LocalText(fixed);
  return "E/A-Fehler " + std::to_string(code);
}

void IoCheck() {
  if (platform::PendingIoCode() == 0) return;
  platform::IoResult result = platform::TakeIoResult();
  EInOutError error(result.code, result.name);
  error.SetAddress(__builtin_return_address(0));
  throw error;
}

void RaiseInvalidDate() {
  EConvertError error(
      platform::LocalText("Ungültiges Argument zum Codieren des Datums"));
  error.SetAddress(__builtin_return_address(0));
  throw error;
}

void RaiseInvalidInteger(std::string_view text) {
  std::string message = "'";
  message.append(text);
  message.append(platform::LocalText("' ist kein gültiger Integerwert"));
  EConvertError error(std::move(message));
  error.SetAddress(__builtin_return_address(0));
  throw error;
}

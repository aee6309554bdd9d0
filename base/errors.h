// The program's error kinds, the messages of the I/O result codes and the
// I/O check that turns a pending code into an error.
#ifndef RWMAXIMA_BASE_ERRORS_H_
#define RWMAXIMA_BASE_ERRORS_H_

#include <string>
#include <string_view>

/// The base kind of every error a run can raise. The message is already in
/// the console's encoding.
class Exception {
 public:
  Exception(std::string kind_name, std::string message);
  virtual ~Exception() = default;

  const std::string& KindName() const { return kind_name_; }
  const std::string& Message() const { return message_; }
  /// Where in the code the error was raised (shown by the last resort).
  const void* Address() const { return address_; }
  void SetAddress(const void* address) { address_ = address; }

 private:
  std::string kind_name_;
  std::string message_;
  const void* address_ = nullptr;
};

/// A failed console or file operation; carries its I/O result code and the
/// name of the file concerned, as the program joined it (empty for the
/// console).
class EInOutError : public Exception {
 public:
  EInOutError(int code, std::string_view file_name);
  int ErrorCode() const { return code_; }
  const std::string& FileName() const { return file_name_; }

 private:
  int code_;
  std::string file_name_;
};

/// Three date numbers that form no date, or a text that is no integer.
class EConvertError : public Exception {
 public:
  explicit EConvertError(std::string message);
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory();
};

/// The message of an I/O result code; `file_name` fills the one of code 3.
std::string InOutMessage(int code, std::string_view file_name);

/// Raises EInOutError for the pending I/O result, if there is one, and
/// clears it. Follows every console and file statement.
void IoCheck();

/// Raises the I/O error `code` (one of io_codes.h) for the file `name`
/// (empty for the console).
[[noreturn]] void RaiseIoError(int code, std::string_view name = {});

/// Raises the invalid-name error of code 3 for a name longer than the system
/// takes (platform::kNameLimit), before anything opens it.
void CheckNameLimit(std::string_view name);

/// The invalid-date error of EncodeDay.
[[noreturn]] void RaiseInvalidDate();
/// The invalid-integer error of StrToInt.
[[noreturn]] void RaiseInvalidInteger(std::string_view text);

#endif  // RWMAXIMA_BASE_ERRORS_H_

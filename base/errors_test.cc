/*
 * Checks how I/O failure codes become German message texts and EInOutError exceptions. SetIoResult
 * stores a pending code in the platform layer, IoCheck raises and clears it, and CheckNameLimit
 * throws on its own without leaving one. The pending code outlives a single test, so the tests
 * that provoke an exception also check that it is back at zero.
 */
#include "base/errors.h"

#include <gtest/gtest.h>

#include "platform/io_codes.h"
#include "platform/platform.h"

namespace {

TEST(ErrorsTest, MessagesOfIoCodes) {
  static const struct {
    int code;
    const char* message;
  } kCases[] = {
      {2, "Die angegebene Datei wurde nicht gefunden"},
      {3, "Ungültiger Dateiname - /x/Maxima_20160701_20160703.asc"},
      {4, "Zu viele geöffnete Dateien"},
      {5, "Dateizugriff verweigert"},
      {100, "Versuch hinter dem Dateiende zu lesen"},
      {101, "Zu wenig Speicherplatz"},
      {106, "Ungültige numerische Eingabe"},
      {23, "E/A-Fehler 23"},
      {32, "E/A-Fehler 32"},
      {105, "E/A-Fehler 105"},
      {112, "E/A-Fehler 112"},
      {1117, "E/A-Fehler 1117"},
      {-7, "E/A-Fehler -7"},
  };
  // Of these codes, 3 alone puts the path into its text; those without a text of their own, -7
  // included, fall back to the bare number.
  for (const auto& c : kCases) {
    EXPECT_EQ(InOutMessage(c.code, "/x/Maxima_20160701_20160703.asc"),
              c.message)
        << c.code;
  }
}

TEST(ErrorsTest, IoCheckRaisesThePendingCodeOnceAndClearsIt) {
  IoCheck();  // nothing pending
  platform::SetIoResult(io::kAccessDenied, "a");
  platform::SetIoResult(io::kPathNotFound, "b\\c");  // the later failure wins
  try {
    IoCheck();
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), io::kPathNotFound);
    EXPECT_EQ(e.KindName(), "EInOutError");
    EXPECT_EQ(e.Message(), "Ungültiger Dateiname - b\\c");
  }
  EXPECT_EQ(platform::PendingIoCode(), 0);
  IoCheck();
}

TEST(ErrorsTest, NamesOverTheLimitAreInvalidBeforeAnyOpen) {
  // A name of 259 bytes still passes, even when it ends in backslashes; 260 throws.
  CheckNameLimit(std::string(259, 'n'));
  CheckNameLimit(std::string(200, 'n') + std::string(59, '\\'));
  const std::string long_name(260, 'n');
  try {
    CheckNameLimit(long_name);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), io::kPathNotFound);
    EXPECT_EQ(e.Message(), "Ungültiger Dateiname - " + long_name);
  }
  EXPECT_EQ(platform::PendingIoCode(), 0);
}

}  // namespace

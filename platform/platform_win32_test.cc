// Tests of the Windows platform layer, run under Wine or on Windows. Where
// the two differ, a case says which one it checks.
#include "platform/platform_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <new>
#include <string>
#include <vector>

namespace {

using platform::win32::Wide;

bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"),
                          "wine_get_version") != nullptr;
}

// A fresh directory below the user's temporary folder, removed with its
// files at the end of its scope. Names are UTF-8, joined with '\'.
class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    for (unsigned n = ::GetCurrentProcessId() * 1000u;; ++n) {
      std::wstring candidate =
          std::wstring(base) + L"rwmaxima_test_" + std::to_wstring(n);
      if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
        path_ = platform::win32::Utf8(candidate);
        break;
      }
      if (::GetLastError() != ERROR_ALREADY_EXISTS) std::abort();
    }
  }
  ~TempDir() { Remove(Wide(path_)); }
  std::string operator/(const std::string& name) const {
    return path_ + "\\" + name;
  }
  const std::string& path() const { return path_; }

 private:
  static void Remove(const std::wstring& dir) {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((L"\\\\?\\" + dir + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring full = dir + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          Remove(full);
        } else {
          ::DeleteFileW((L"\\\\?\\" + full).c_str());
        }
      } while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
    ::RemoveDirectoryW((L"\\\\?\\" + dir).c_str());
  }

  std::string path_;
};

// Creates a file with `bytes` by the extended-length form of the name, which
// also takes names over 259 characters.
void MakeFile(const std::string& name, const std::string& bytes) {
  HANDLE h =
      ::CreateFileW((L"\\\\?\\" + Wide(name)).c_str(), GENERIC_WRITE, 0,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
  DWORD written = 0;
  ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
  ::CloseHandle(h);
}

std::string FileBytes(const std::string& name) {
  HANDLE h =
      ::CreateFileW(Wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(1 << 16, '\0');
  DWORD got = 0;
  ::ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(h);
  bytes.resize(got);
  return bytes;
}

// Opens `name` with `share` as another program might hold it.
HANDLE Hold(const std::string& name, DWORD share) {
  return ::CreateFileW(Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, share,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int OpenCode(const std::string& name) {
  platform::InputFile f;
  EXPECT_FALSE(f.Open(name)) << name;
  return platform::TakeIoResult().code;
}

int CreateCode(const std::string& name) {
  platform::OutputFile f;
  EXPECT_FALSE(f.Create(name)) << name;
  return platform::TakeIoResult().code;
}

TEST(PlatformWin32Test, CodePages) {
  static const struct {
    const char* utf8;
    unsigned cp;
    std::string bytes;
  } kCases[] = {
      {"bin\xC3\xA4r f\xC3\xBCr m\xC3\xB6"
       "chten",
       1252,
       "bin\xE4r f\xFCr m\xF6"
       "chten"},
      {"bin\xC3\xA4r f\xC3\xBCr m\xC3\xB6"
       "chten",
       850,
       "bin\x84r f\x81r m\x94"
       "chten"},
      {"bin\xC3\xA4r", 437, "bin\x84r"},
      {"bin\xC3\xA4r", CP_UTF8, "bin\xC3\xA4r"},
      {"\xC5\x82\xC3\xB3"
       "d\xC5\xBA",
       1252,
       "?\xF3"
       "d?"},                             // łódź: no look-alike l or z
      {"\xE2\x82\xAC", 1252, "\x80"},     // the euro sign
      {"\xE3\x81\x82", 932, "\x82\xA0"},  // a double-byte character
      {"\xC3\xA4", 1251, "?"},            // Cyrillic has no ä
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::win32::Encode(c.utf8, c.cp), c.bytes)
        << c.utf8 << " in " << c.cp;
    if (c.bytes.find('?') == std::string::npos) {
      EXPECT_EQ(platform::win32::Decode(c.bytes, c.cp), c.utf8)
          << c.utf8 << " in " << c.cp;
    }
  }
  // Bytes that are no UTF-8 become the replacement character, never nothing.
  EXPECT_EQ(platform::win32::Decode("a\xFF"
                                    "b",
                                    CP_UTF8),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(PlatformWin32Test, IncompleteCharacterAtTheEndOfABlock) {
  static const struct {
    std::string bytes;
    unsigned cp;
    std::size_t tail;
  } kCases[] = {
      {"a\xC3", CP_UTF8, 1},
      {"a\xC3\xA4", CP_UTF8, 0},
      {"\xE2\x82", CP_UTF8, 2},
      {"\xE2\x82\xAC", CP_UTF8, 0},
      {"\xF0\x9F\x98", CP_UTF8, 3},
      {"abc", CP_UTF8, 0},
      {"a\x82", 932, 1},
      {"\x82\xA0", 932, 0},
      {"\x82\xA0\x82", 932, 1},
      {"\x82\x82\x82", 932, 1},
      {"\x82\x82\x82\x82", 932, 0},
      {"\xC3", 1252, 0},
      {"", CP_UTF8, 0},
      // A line break ends every character: the walk starts again after it.
      {"\x81\n\x82", 932, 1},
      {"\x81\n\x82\xA0", 932, 0},
      {"\x81\x1A\x82", 936, 1},
      // GB18030: two bytes, or four when a digit follows the lead byte.
      {"a\x81", 54936, 1},
      {"a\x81\x40", 54936, 0},
      {"a\x81\x30", 54936, 2},
      {"a\x81\x30\x81", 54936, 3},
      {"a\x81\x30\x81\x30", 54936, 0},
      // A lead byte and a digit before a line break: the walk starts again
      // after it, so only the last lead byte is incomplete.
      {"\x81\x30\n\x81", 54936, 1},
      {"\x81\x30\n\x81\x30", 54936, 2},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::win32::IncompleteTail(c.bytes, c.cp), c.tail)
        << c.cp << ' ' << c.bytes.size();
  }
}

TEST(PlatformWin32Test, InputIsSplitIntoLinesBeforeItIsDecoded) {
  // A lead byte of a double-byte code page at the end of an answer keeps
  // its line break and leaves the next answer whole: LF, CR and Ctrl+Z are
  // never trail bytes. The malformed character becomes the code page's
  // default character, which differs between code pages; the first line is
  // checked up to it, and every byte from the first line break on.
  static const struct {
    std::string bytes;
    unsigned cp;
    std::string first;  // how the first line begins
    std::string rest;   // the text from its line break on
  } kCases[] = {
      {"ab\x81\nzz\\\n", 932, "ab", "\nzz\\\n"},
      {"ab\x81\r\nzz\n", 932, "ab", "\r\nzz\n"},
      {"\x82\xA0\n\x82\xA0\n", 932, "\xE3\x81\x82", "\n\xE3\x81\x82\n"},  // あ
      {"ab\x81\x1A"
       "cd",
       936, "ab",
       "\x1A"
       "cd"},
      {"a\x81\nb\n", 949, "a", "\nb\n"},
      {"a\xA4\nb\n", 950, "a", "\nb\n"},
      {"a\x81\x30\nb\n", 54936, "a", "\nb\n"},
      {"\x81\x30\x81\x30\n", 54936, "\xC2\x80", "\n"},  // U+0080 in four bytes
      {"b\xE4r\nx", 1252, "b\xC3\xA4r", "\nx"},
      {"a\xC3\nb\n", CP_UTF8, "a\xEF\xBF\xBD", "\nb\n"},
  };
  for (const auto& c : kCases) {
    // Wine 8 converts nothing in GB18030; Windows does.
    if (!::IsValidCodePage(c.cp) || platform::win32::Decode("b", c.cp) != "b")
      continue;
    std::string text = platform::win32::DecodeInput(c.bytes, c.cp);
    std::size_t end = text.find_first_of(std::string("\r\n\x1A"));
    ASSERT_NE(end, std::string::npos) << c.cp << ": " << text;
    EXPECT_EQ(text.substr(0, c.first.size()), c.first) << c.cp << ": " << text;
    EXPECT_EQ(text.substr(end), c.rest) << c.cp << ": " << text;
  }
}

TEST(PlatformWin32Test, DatePictures) {
  static const struct {
    const wchar_t* picture;
    const char* pattern;
  } kCases[] = {
      {L"dd.MM.yyyy", "%d.%m.%Y"},  // German (Germany) on Windows
      {L"d.M.yyyy", "%-d.%-m.%Y"},  // German (Germany) under Wine
      {L"M/d/yyyy", "%-m/%-d/%Y"},  // English (United States)
      {L"yyyy-MM-dd", "%Y-%m-%d"},
      {L"dd/MM/yy", "%d/%m/%Y"},  // a year keeps four digits
      {L"d. MMMM yyyy", "%-d. %B %Y"},
      {L"ddd dd MMM", "%a %d %b"},
      {L"dddd", "%A"},
      {L"d 'de' MMMM", "%-d de %B"},  // quoted text
      {L"dd'd'MM", "%dd%m"},
      {L"'it''s' d", "it's %-d"},
      {L"d%M", "%-d%%%-m"},  // a '%' stands for itself
      {L"gg yyyy", " %Y"},   // the era is never shown
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::win32::DatePattern(c.picture), c.pattern)
        << platform::win32::Utf8(c.picture);
  }
}

TEST(PlatformWin32Test, TimeSettings) {
  static const struct {
    const wchar_t *separator, *leading_zero, *clock, *mark_position;
    const char* pattern;
  } kCases[] = {
      {L":", L"1", L"1", L"0", "%H:%M:%S"},  // German (Germany)
      {L":", L"0", L"1", L"0", "%-H:%M:%S"},
      {L":", L"0", L"0", L"0", "%-I:%M:%S %p"},  // English (United States)
      {L":", L"1", L"0", L"0", "%I:%M:%S %p"},
      {L".", L"1", L"0", L"1", "%p %I.%M.%S"},  // the designator first
      {L"%", L"1", L"1", L"0", "%H%%%M%%%S"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::win32::TimePattern(c.separator, c.leading_zero, c.clock,
                                           c.mark_position),
              c.pattern)
        << c.pattern;
  }
}

TEST(PlatformWin32Test, LocaleSettings) {
  platform::DateTimeFormats us = platform::win32::LocaleFormatsOf(L"en-US");
  EXPECT_EQ(us.date, "%-m/%-d/%Y");
  EXPECT_EQ(us.time, "%-I:%M:%S %p");
  EXPECT_EQ(us.am, "AM");
  EXPECT_EQ(us.pm, "PM");
  EXPECT_FALSE(us.pad_day_month);  // 5/3/2016, as Windows shows it
  platform::DateTimeFormats de = platform::win32::LocaleFormatsOf(L"de-DE");
  // Windows: dd.MM.yyyy; Wine 8: d.M.yyyy.
  EXPECT_EQ(de.date, UnderWine() ? "%-d.%-m.%Y" : "%d.%m.%Y");
  EXPECT_EQ(de.time, "%H:%M:%S");
}

TEST(PlatformWin32Test, DayAndMonthNamesOfTheLocale) {
  // The names a short date shows for ddd, dddd, MMM and MMMM, from the
  // locale and not from the C runtime. Full names are the same under Wine
  // and on Windows; Wine's German short day names end in a dot ("Di."),
  // Windows' do not ("Di"), so those are left out.
  platform::DateNames de = platform::win32::DateNamesOf(L"de-DE", false);
  EXPECT_EQ(de.days[0], "Sonntag");
  EXPECT_EQ(de.days[2], "Dienstag");
  EXPECT_EQ(de.months[2], "M\xC3\xA4rz");
  EXPECT_EQ(de.months[4], "Mai");
  EXPECT_EQ(de.short_months[4], "Mai");
  platform::DateNames us = platform::win32::DateNamesOf(L"en-US", true);
  EXPECT_EQ(us.short_days[2], "Tue");
  EXPECT_EQ(us.days[6], "Saturday");
  EXPECT_EQ(us.short_months[4], "May");
  EXPECT_EQ(us.months[11], "December");
  // A day number in the picture asks for the genitive month: "3 мая".
  EXPECT_EQ(platform::win32::DateNamesOf(L"ru-RU", true).months[4],
            "\xD0\xBC\xD0\xB0\xD1\x8F");
  EXPECT_EQ(platform::win32::DateNamesOf(L"pl-PL", true).months[0], "stycznia");

  static const struct {
    const wchar_t* picture;
    bool day_number;
  } kPictures[] = {
      {L"dd.MM.yyyy", true},       {L"d MMMM yyyy", true},
      {L"dddd, MMMM yyyy", false}, {L"MMMM yyyy", false},
      {L"'d' MMMM", false},        {L"ddd d MMM", true},
  };
  for (const auto& c : kPictures) {
    EXPECT_EQ(platform::win32::ShowsDayNumber(c.picture), c.day_number)
        << platform::win32::Utf8(c.picture);
  }
  EXPECT_TRUE(platform::win32::LocaleFormatsOf(L"de-DE").names.has_value());
}

TEST(PlatformWin32Test, NamesCountInUtf16Units) {
  EXPECT_EQ(platform::NameLength("d:\\rw-format\\"), 13u);
  EXPECT_EQ(platform::NameLength("\xC3\xA4\xC3\xB6x"), 3u);  // äöx
  EXPECT_EQ(platform::NameLength("\xF0\x9F\x98\x80"),
            2u);  // one character, two units
  EXPECT_EQ(platform::NameLength(std::string("a\0b", 3)), 3u);
  EXPECT_EQ(platform::SystemName("d:\\rw/2016\\07"), "d:\\rw/2016\\07");
}

TEST(PlatformWin32Test, NameKeysAreUpperCaseAsTheFileSystemComparesNames) {
  // Character for character, by the file system's table and no language's:
  // ß has no upper case of its own, and a dotless ı and a long ſ are not
  // the file system's I and S; i is I, never the Turkish İ.
  static const struct {
    const char* name;
    const char* key;
  } kCases[] = {
      {"raa01-rw_10000-1408030950-dwd---bin.gz",
       "RAA01-RW_10000-1408030950-DWD---BIN.GZ"},
      {"rw-201408.tar.gz", "RW-201408.TAR.GZ"},
      {"d:\\Radar Daten\\", "D:\\RADAR DATEN\\"},
      {"\xC3\xA4", "\xC3\x84"},          // ä: Ä
      {"\xC3\x9F", "\xC3\x9F"},          // ß: ß
      {"\xC4\xB1", "\xC4\xB1"},          // ı: ı
      {"i", "I"},                        // not İ
      {"\xC5\x82", "\xC5\x81"},          // ł: Ł
      {"\xC5\x81", "\xC5\x81"},          // Ł: Ł
      {"\xC3\xBF", "\xC5\xB8"},          // ÿ: Ÿ
      {"\xC5\xBF", "\xC5\xBF"},          // ſ: ſ
      {"\xEF\xBD\x81", "\xEF\xBC\xA1"},  // fullwidth a: fullwidth A
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::NameKey(c.name), c.key) << c.name;
  }
  // A name over the limit, or with a NUL character, is none the system
  // could find.
  EXPECT_TRUE(platform::NameCanExist(std::string(259, 'n')));
  EXPECT_FALSE(platform::NameCanExist(std::string(260, 'n')));
  EXPECT_FALSE(
      platform::NameCanExist(std::string(258, 'n') + "\xC3\xA4\xC3\xA4"));
  EXPECT_FALSE(platform::NameCanExist(std::string("a\0b", 3)));
}

TEST(PlatformWin32Test, ExistenceTest) {
  TempDir dir;
  MakeFile(dir / "file", "x");
  ::CreateDirectoryW(Wide(dir / "dir").c_str(), nullptr);
  MakeFile(dir / "dir\\inner", "x");
  MakeFile(dir / "m\xC3\xA4rz", "x");  // märz
  // Names of exactly 259 and of 260 characters; Windows refuses the second.
  std::string base = dir.path() + "\\";
  std::string name259 = base + std::string(259 - base.size(), 'n');
  std::string name260 = base + std::string(260 - base.size(), 'n');
  MakeFile(name259, "x");
  MakeFile(name260, "x");
  static const struct {
    std::string name;
    bool exists;
  } kCases[] = {
      {dir / "file", true},
      {dir.path() + "/file", true},
      {dir / "dir/inner", true},
      {dir / "dir\\..\\file", true},
      {dir / "m\xC3\xA4rz", true},
      {dir / "dir", false},
      {dir / "missing", false},
      {dir / "missing\\file", false},
      {dir / "file\\below-a-file", false},
      {dir / std::string("file\0x", 6), false},
      {name259, true},
      {name260, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::FileExists(c.name), c.exists) << c.name;
  }
  EXPECT_EQ(platform::PendingIoCode(), 0);
}

TEST(PlatformWin32Test, ErrorNumbersAreTheCodes) {
  TempDir dir;
  ::CreateDirectoryW(Wide(dir / "dir").c_str(), nullptr);
  MakeFile(dir / "held", "x");
  HANDLE held = Hold(dir / "held", 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenCode(dir / "missing"), ERROR_FILE_NOT_FOUND);             // 2
  EXPECT_EQ(OpenCode(dir / "missing\\file"), ERROR_PATH_NOT_FOUND);       // 3
  EXPECT_EQ(OpenCode(dir / "dir"), ERROR_ACCESS_DENIED);                  // 5
  EXPECT_EQ(OpenCode(dir / "held"), ERROR_SHARING_VIOLATION);             // 32
  EXPECT_EQ(OpenCode(dir / std::string("a\0b", 3)), ERROR_INVALID_NAME);  // 123
  EXPECT_EQ(CreateCode(dir / "missing\\file"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(CreateCode(dir / "dir"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateCode(dir / "held"), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(CreateCode(dir / std::string("a\0b", 3)), ERROR_INVALID_NAME);
  ::CloseHandle(held);
}

TEST(PlatformWin32Test, ASeekMovesWhereTheNextReadBegins) {
  TempDir dir;
  MakeFile(dir / "f", "0123456789");
  platform::InputFile f;
  ASSERT_TRUE(f.Open(dir / "f"));
  char buffer[16];
  // Forward, back, and past the end, where a read gives the end.
  const struct {
    unsigned long long offset;
    std::string read;
  } kSeeks[] = {
      {4, "456789"}, {2, "23456789"}, {10, ""}, {100, ""}, {0, "0123456789"}};
  for (const auto& seek : kSeeks) {
    ASSERT_TRUE(f.Seek(seek.offset)) << seek.offset;
    long got = f.Read(buffer, sizeof buffer);
    ASSERT_GE(got, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), seek.read)
        << seek.offset;
  }
  EXPECT_TRUE(f.Close());
}

TEST(PlatformWin32Test, FilesShareReadAndWrite) {
  TempDir dir;
  MakeFile(dir / "rw", "cells");
  platform::InputFile in;
  ASSERT_TRUE(in.Open(dir / "rw"));
  // Another program may read and write the file meanwhile, not delete it.
  HANDLE other = Hold(dir / "rw", FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  ::CloseHandle(other);
  EXPECT_FALSE(::DeleteFileW(Wide(dir / "rw").c_str()));
  char buffer[16];
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 5);
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 0);
  EXPECT_TRUE(in.Close());

  platform::OutputFile out;
  ASSERT_TRUE(out.Create(dir / "m\xC3\xA4rz.asc"));
  EXPECT_TRUE(out.Write("NCOLS 900\r\n", 11));
  // The result is held with delete access, so that a failed one is deleted
  // through its own handle: another program may read and write it
  // meanwhile when it shares the deletion too.
  other = Hold(dir / "m\xC3\xA4rz.asc",
               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  ::CloseHandle(other);
  EXPECT_EQ(Hold(dir / "m\xC3\xA4rz.asc", FILE_SHARE_READ | FILE_SHARE_WRITE),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(out.Close());
  // The UTF-16 name on disk is märz.asc.
  EXPECT_NE(
      ::GetFileAttributesW((Wide(dir.path()) + L"\\m\u00e4rz.asc").c_str()),
      INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(FileBytes(dir / "m\xC3\xA4rz.asc"), "NCOLS 900\r\n");

  // A second creation truncates; Remove deletes the partial file, through
  // its handle: a program that holds it too cannot keep the cut raster.
  platform::OutputFile again;
  ASSERT_TRUE(again.Create(dir / "m\xC3\xA4rz.asc"));
  EXPECT_TRUE(again.Write("N", 1));
  other = Hold(dir / "m\xC3\xA4rz.asc",
               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  again.Remove();
  ::CloseHandle(other);
  EXPECT_EQ(FileBytes(dir / "m\xC3\xA4rz.asc"), "<missing>");
  EXPECT_EQ(platform::PendingIoCode(), 0);

  // Held before the creation by a program that shares reading and writing
  // but not deletion: created without delete access, deleted by its name.
  MakeFile(dir / "held.asc", "older");
  other = Hold(dir / "held.asc", FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  platform::OutputFile held;
  ASSERT_TRUE(held.Create(dir / "held.asc"));
  EXPECT_TRUE(held.Write("NCOLS", 5));
  EXPECT_TRUE(held.Close());
  ::CloseHandle(other);
  EXPECT_EQ(FileBytes(dir / "held.asc"), "NCOLS");
  EXPECT_EQ(platform::PendingIoCode(), 0);

  // A failed result held so cannot be deleted: it is cut to length 0
  // through its own handle before it closes, so that no cut raster keeps
  // the result's name.
  other = Hold(dir / "held.asc", FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  platform::OutputFile failed;
  ASSERT_TRUE(failed.Create(dir / "held.asc"));
  EXPECT_TRUE(failed.Write("NCOLS 9", 7));
  failed.Remove();
  ::CloseHandle(other);
  EXPECT_EQ(FileBytes(dir / "held.asc"), "");
  EXPECT_EQ(platform::PendingIoCode(), 0);
}

TEST(PlatformWin32Test, HiddenOrSystemResultFileIsRewritten) {
  // Windows refuses CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL on a hidden or
  // system file (access denied); Wine does not, so the choice of attributes
  // is checked on its own, then the rewrite where Wine can show it.
  static const struct {
    DWORD existing, created;
  } kCases[] = {
      {INVALID_FILE_ATTRIBUTES, FILE_ATTRIBUTE_NORMAL},
      {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL},
      {FILE_ATTRIBUTE_READONLY,
       FILE_ATTRIBUTE_NORMAL},  // refused, as it must be
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_HIDDEN},
      {FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::win32::CreateAttributes(c.existing), c.created)
        << c.existing;
  }
  TempDir dir;
  for (DWORD attributes : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
    MakeFile(dir / "result.asc", "older result");
    ASSERT_TRUE(
        ::SetFileAttributesW(Wide(dir / "result.asc").c_str(), attributes));
    platform::OutputFile out;
    ASSERT_TRUE(out.Create(dir / "result.asc"))
        << platform::TakeIoResult().code;
    EXPECT_TRUE(out.Write("NCOLS", 5));
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(FileBytes(dir / "result.asc"), "NCOLS");
    EXPECT_NE(
        ::GetFileAttributesW(Wide(dir / "result.asc").c_str()) & attributes,
        0u);
    ::SetFileAttributesW(Wide(dir / "result.asc").c_str(),
                         FILE_ATTRIBUTE_NORMAL);
  }
}

TEST(PlatformWin32Test, ExistenceDecisions) {
  // What the existence test makes of what Windows returns. Wine follows
  // Unix links itself and never shows a reparse point (no link, junction or
  // cloud placeholder), nor attributes that cannot be read; these are the
  // answers of Windows, down to the tag that the listing of the name gives.
  using platform::win32::ExistenceStep;
  static const struct {
    DWORD attributes, err;
    ExistenceStep step;
  } kAttributes[] = {
      {FILE_ATTRIBUTE_ARCHIVE, 0, ExistenceStep::kExists},
      {FILE_ATTRIBUTE_NORMAL, 0, ExistenceStep::kExists},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, 0,
       ExistenceStep::kExists},
      {FILE_ATTRIBUTE_DIRECTORY, 0, ExistenceStep::kMissing},
      // A reparse point: its tag decides what it is.
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, 0,
       ExistenceStep::kReparseTag},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 0,
       ExistenceStep::kReparseTag},
      {INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND, ExistenceStep::kMissing},
      {INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND, ExistenceStep::kMissing},
      {INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME, ExistenceStep::kMissing},
      {INVALID_FILE_ATTRIBUTES, ERROR_NOT_READY,
       ExistenceStep::kMissing},  // no medium
      {INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED,
       ExistenceStep::kListParent},
      {INVALID_FILE_ATTRIBUTES, ERROR_SHARING_VIOLATION,
       ExistenceStep::kListParent},
  };
  for (const auto& c : kAttributes) {
    EXPECT_EQ(platform::win32::ExistenceByAttributes(c.attributes, c.err),
              c.step)
        << c.attributes << " " << c.err;
  }
  // Only a symbolic link, a junction or a mount point is judged by its
  // target (and a reparse point whose tag could not be listed); every other
  // one is a plain entry, so that an online-only file of OneDrive counts as
  // there and its reading at its hour fails loudly if it must.
  constexpr DWORD kFile = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
  constexpr DWORD kRecallOnDataAccess = 0x00400000;  // not in MinGW's headers
  constexpr DWORD kCloudFile =
      kFile | FILE_ATTRIBUTE_OFFLINE | kRecallOnDataAccess;
  constexpr DWORD kDir =
      FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  static const struct {
    DWORD attributes, tag;
    ExistenceStep step;
  } kTags[] = {
      {kFile, IO_REPARSE_TAG_SYMLINK, ExistenceStep::kOpenTarget},
      {kDir, IO_REPARSE_TAG_SYMLINK, ExistenceStep::kOpenTarget},
      {kDir, IO_REPARSE_TAG_MOUNT_POINT, ExistenceStep::kOpenTarget},
      {kFile, 0, ExistenceStep::kOpenTarget},  // not listed
      {kCloudFile, IO_REPARSE_TAG_CLOUD, ExistenceStep::kExists},
      {kCloudFile, IO_REPARSE_TAG_CLOUD_3, ExistenceStep::kExists},  // OneDrive
      {kCloudFile, IO_REPARSE_TAG_CLOUD_F, ExistenceStep::kExists},
      {kFile, IO_REPARSE_TAG_ONEDRIVE, ExistenceStep::kExists},
      {kFile, IO_REPARSE_TAG_DEDUP, ExistenceStep::kExists},
      {kFile, IO_REPARSE_TAG_WIM, ExistenceStep::kExists},
      {kFile, IO_REPARSE_TAG_APPEXECLINK, ExistenceStep::kExists},
      {kFile, IO_REPARSE_TAG_HSM, ExistenceStep::kExists},
      {kFile, 0xA000001D, ExistenceStep::kExists},  // a WSL link: no Win32 one
      {kDir, IO_REPARSE_TAG_CLOUD_3, ExistenceStep::kMissing},  // a folder
      {kDir, IO_REPARSE_TAG_DEDUP, ExistenceStep::kMissing},
  };
  for (const auto& c : kTags) {
    EXPECT_EQ(platform::win32::ExistenceByReparseTag(c.attributes, c.tag),
              c.step)
        << std::hex << c.attributes << " " << c.tag;
  }
  // The target opened for reading: a file that opens, or that another
  // program holds without sharing, is there; a dangling link (2, 3) or a
  // directory (5: it does not open without backup semantics) is not.
  static const struct {
    bool opened;
    DWORD err;
    bool exists;
  } kTargets[] = {
      {true, 0, true},
      {false, ERROR_SHARING_VIOLATION, true},
      {false, ERROR_FILE_NOT_FOUND, false},
      {false, ERROR_PATH_NOT_FOUND, false},
      {false, ERROR_ACCESS_DENIED, false},
      {false, ERROR_CANT_RESOLVE_FILENAME, false},  // a link loop
  };
  for (const auto& c : kTargets) {
    EXPECT_EQ(platform::win32::ExistenceByTarget(c.opened, c.err), c.exists)
        << c.err;
  }
  EXPECT_TRUE(
      platform::win32::ExistenceByListing(true, FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_TRUE(platform::win32::ExistenceByListing(true, FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(
      platform::win32::ExistenceByListing(true, FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(platform::win32::ExistenceByListing(false, 0));
}

TEST(PlatformWin32Test, CtrlCTakesTheResultBeingWrittenWithIt) {
  // The test program runs itself as the child that is ended by Ctrl+C while
  // it writes a result, which another program holds open too: sharing its
  // deletion, so that the result goes; or holding it from before the
  // creation and sharing reading and writing only, as the C runtime's fopen
  // does, so that it cannot be deleted and is left empty.
  wchar_t variable[MAX_PATH + 8];
  if (::GetEnvironmentVariableW(L"RWMAXIMA_TEST_CTRL_C", variable,
                                MAX_PATH + 8) > 0) {
    std::wstring value = variable;
    bool held_before = value[0] == L'h';
    std::string result = platform::win32::Utf8(value.substr(2));
    HANDLE other = INVALID_HANDLE_VALUE;
    if (held_before) {
      MakeFile(result, "older result");
      other = Hold(result, FILE_SHARE_READ | FILE_SHARE_WRITE);
    }
    platform::OutputFile out;
    if (!out.Create(result) || !out.Write("NCOLS 900", 9)) ::ExitProcess(1);
    if (!held_before) {
      other =
          Hold(result, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    }
    if (other == INVALID_HANDLE_VALUE) ::ExitProcess(2);
    platform::win32::EndAtCtrlC();
  }
  static const struct {
    const wchar_t* how;
    const char* left;
  } kCases[] = {{L"s", "<missing>"}, {L"h", ""}};
  for (const auto& c : kCases) {
    TempDir dir;
    ASSERT_TRUE(::SetEnvironmentVariableW(
        L"RWMAXIMA_TEST_CTRL_C",
        (std::wstring(c.how) + L":" + Wide(dir / "result.asc")).c_str()));
    wchar_t exe[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(exe) +
                           L"\" "
                           L"--gtest_filter=PlatformWin32Test."
                           L"CtrlCTakesTheResultBeingWrittenWithIt";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    BOOL started = ::CreateProcessW(exe, command.data(), nullptr, nullptr,
                                    FALSE, 0, nullptr, nullptr, &si, &pi);
    ::SetEnvironmentVariableW(L"RWMAXIMA_TEST_CTRL_C", nullptr);
    ASSERT_TRUE(started);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << c.left;
    EXPECT_EQ(FileBytes(dir / "result.asc"), c.left);
  }
}

TEST(PlatformWin32Test, ControlEventsThatEndTheRun) {
  // Ctrl+C, Ctrl+Break, a closed console window or Terminal tab and a
  // shutdown all end the run as Ctrl+C does. Windows ends a console program
  // at logoff without an event; the logoff event, which only services get
  // and which tells no user, goes on to the next handler.
  static const struct {
    DWORD event;
    bool ends;
  } kCases[] = {
      {CTRL_C_EVENT, true},       {CTRL_BREAK_EVENT, true},
      {CTRL_CLOSE_EVENT, true},   {CTRL_SHUTDOWN_EVENT, true},
      {CTRL_LOGOFF_EVENT, false}, {7, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::win32::EndsTheRun(c.event), c.ends) << c.event;
  }
}

// A read call of ReadConsoleW's shape that gives the units of g_typed, one
// call after the other, and counts its calls.
std::wstring g_typed;
int g_reads = 0;
BOOL ReadTyped(HANDLE, wchar_t* units, DWORD n, DWORD* got) {
  ++g_reads;
  *got = static_cast<DWORD>(std::min<std::size_t>(n, g_typed.size()));
  std::copy_n(g_typed.begin(), *got, units);
  g_typed.erase(0, *got);
  return *got > 0;
}

TEST(PlatformWin32Test, SurrogatePairCutAtTheEndOfAConsoleRead) {
  // A console read that fills its block with the first unit of a pair reads
  // the second one; any other read is left as it is.
  static const struct {
    std::wstring block;  // what the read gave
    DWORD size;          // of the block
    std::wstring typed;  // what the console holds after it
    std::wstring kept;
    int reads;
  } kCases[] = {
      {L"ab\xD83D", 3, L"\xDE00\r\n", L"ab\xD83D\xDE00", 1},  // 😀
      {L"ab\xD83D", 4, L"\xDE00\r\n", L"ab\xD83D", 0},        // block not full
      {L"a\xD83D\xDE00", 3, L"\r\n", L"a\xD83D\xDE00", 0},
      {L"abc", 3, L"\r\n", L"abc", 0},
      {L"ab\xD83D", 3, L"", L"ab\xD83D", 1},  // nothing more: left alone
  };
  for (const auto& c : kCases) {
    std::wstring units = c.block + L'\0';
    g_typed = c.typed;
    g_reads = 0;
    DWORD got = platform::win32::CompleteSurrogatePair(
        nullptr, units.data(), static_cast<DWORD>(c.block.size()), c.size,
        ReadTyped);
    EXPECT_EQ(units.substr(0, got), c.kept) << platform::win32::Utf8(c.block);
    EXPECT_EQ(g_reads, c.reads) << platform::win32::Utf8(c.block);
  }
}

TEST(PlatformWin32Test, CtrlCTakesTheFilesListedToGo) {
  // The test program runs itself as the child that Ctrl+C ends with two
  // complete files, of which one is still listed to go at an interrupt.
  wchar_t dir_name[MAX_PATH];
  if (::GetEnvironmentVariableW(L"RWMAXIMA_TEST_LISTED", dir_name, MAX_PATH) >
      0) {
    std::string dir = platform::win32::Utf8(dir_name);
    platform::RemoveAtInterrupt(dir + "\\listed.asc.tmp");
    platform::RemoveAtInterrupt(dir + "\\dropped.asc.tmp");
    platform::DropAtInterrupt(dir + "\\dropped.asc.tmp");
    platform::win32::EndAtCtrlC();
  }
  TempDir dir;
  MakeFile(dir / "listed.asc.tmp", "complete");
  MakeFile(dir / "dropped.asc.tmp", "complete");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"RWMAXIMA_TEST_LISTED",
                                        Wide(dir.path()).c_str()));
  wchar_t exe[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  std::wstring command =
      L"\"" + std::wstring(exe) +
      L"\" --gtest_filter=PlatformWin32Test.CtrlCTakesTheFilesListedToGo";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL started = ::CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE,
                                  0, nullptr, nullptr, &si, &pi);
  ::SetEnvironmentVariableW(L"RWMAXIMA_TEST_LISTED", nullptr);
  ASSERT_TRUE(started);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(FileBytes(dir / "listed.asc.tmp"), "<missing>");
  EXPECT_EQ(FileBytes(dir / "dropped.asc.tmp"), "complete");
}

TEST(PlatformWin32Test, CtrlCPutsTheFilesSetAsideBack) {
  // The child lists its new result to go and the earlier one, set aside,
  // to come back, and drops the restore of another one set aside; Ctrl+C
  // then ends it.
  wchar_t dir_name[MAX_PATH];
  if (::GetEnvironmentVariableW(L"RWMAXIMA_TEST_ASIDE", dir_name, MAX_PATH) >
      0) {
    std::string dir = platform::win32::Utf8(dir_name);
    platform::RemoveAtInterrupt(dir + "\\result.asc");
    platform::RestoreAtInterrupt(dir + "\\result.asc.old",
                                 dir + "\\result.asc");
    platform::RestoreAtInterrupt(dir + "\\kept.asc.old", dir + "\\kept.asc");
    platform::DropRestoreAtInterrupt(dir + "\\kept.asc.old");
    platform::win32::EndAtCtrlC();
  }
  TempDir dir;
  MakeFile(dir / "result.asc", "new");
  MakeFile(dir / "result.asc.old", "earlier");
  MakeFile(dir / "kept.asc.old", "earlier kept");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"RWMAXIMA_TEST_ASIDE",
                                        Wide(dir.path()).c_str()));
  wchar_t exe[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  std::wstring command =
      L"\"" + std::wstring(exe) +
      L"\" --gtest_filter=PlatformWin32Test.CtrlCPutsTheFilesSetAsideBack";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL started = ::CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE,
                                  0, nullptr, nullptr, &si, &pi);
  ::SetEnvironmentVariableW(L"RWMAXIMA_TEST_ASIDE", nullptr);
  ASSERT_TRUE(started);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(FileBytes(dir / "result.asc"), "earlier");
  EXPECT_EQ(FileBytes(dir / "result.asc.old"), "<missing>");
  EXPECT_EQ(FileBytes(dir / "kept.asc.old"), "earlier kept");
  EXPECT_EQ(FileBytes(dir / "kept.asc"), "<missing>");
}

TEST(PlatformWin32Test, ReplaceableNames) {
  // A rename needs delete access to the file it replaces, and replaces
  // neither a directory nor a read-only file.
  TempDir dir;
  MakeFile(dir / "file", "x");
  MakeFile(dir / "readonly", "x");
  ASSERT_TRUE(::SetFileAttributesW(Wide(dir / "readonly").c_str(),
                                   FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::CreateDirectoryW(Wide(dir / "folder").c_str(), nullptr));
  HANDLE held =
      ::CreateFileW(Wide(dir / "held").c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const struct {
    std::string name;
    int code;  // 0: replaceable
  } kCases[] = {
      {"file", 0}, {"missing", 0}, {"folder", 5}, {"readonly", 5}, {"held", 32},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::CheckReplaceable(dir / c.name), c.code == 0) << c.name;
    EXPECT_EQ(platform::TakeIoResult().code, c.code) << c.name;
  }
  ::CloseHandle(held);
  ::SetFileAttributesW(Wide(dir / "readonly").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(platform::HeldByAnotherProgram(32));
  EXPECT_TRUE(platform::HeldByAnotherProgram(5));
  EXPECT_FALSE(platform::HeldByAnotherProgram(3));
}

TEST(PlatformWin32Test, ConsoleReadsCutShortByCtrlC) {
  using platform::win32::ConsoleRead;
  static const struct {
    BOOL ok;
    DWORD chars, err;
    ConsoleRead outcome;
  } kCases[] = {
      {TRUE, 6, 0, ConsoleRead::kText},
      {TRUE, 1, 0, ConsoleRead::kText},  // Ctrl+Z alone
      {TRUE, 0, ERROR_OPERATION_ABORTED,
       ConsoleRead::kInterrupted},  // Windows at Ctrl+C
      {TRUE, 0, 0, ConsoleRead::kInterrupted},
      {FALSE, 0, ERROR_OPERATION_ABORTED, ConsoleRead::kInterrupted},
      {FALSE, 0, ERROR_INVALID_HANDLE, ConsoleRead::kFailed},
      {FALSE, 0, ERROR_NOT_ENOUGH_MEMORY, ConsoleRead::kFailed},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::win32::ConsoleReadOutcome(c.ok, c.chars, c.err),
              c.outcome)
        << c.ok << " " << c.chars << " " << c.err;
  }
}

// Write calls of WriteFile's shape for WriteAll: one that takes at most
// three bytes a call, one that succeeds without taking any, one that fails.
std::string g_taken;
BOOL TakeThree(HANDLE, const void* data, DWORD n, DWORD* written) {
  *written = n < 3 ? n : 3;
  g_taken.append(static_cast<const char*>(data), *written);
  return TRUE;
}
BOOL TakeNothing(HANDLE, const void*, DWORD, DWORD* written) {
  *written = 0;
  return TRUE;
}
BOOL FailFull(HANDLE, const void*, DWORD, DWORD* written) {
  *written = 0;
  ::SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

TEST(PlatformWin32Test, WritesEndWhenNothingIsTaken) {
  g_taken.clear();
  EXPECT_EQ(platform::win32::WriteAll(nullptr, "NCOLS 900", 9, TakeThree), 0u);
  EXPECT_EQ(g_taken, "NCOLS 900");
  EXPECT_EQ(platform::win32::WriteAll(nullptr, "x", 1, TakeNothing),
            static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_EQ(platform::win32::WriteAll(nullptr, "x", 1, FailFull),
            static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(platform::win32::WriteAll(nullptr, "", 0, TakeNothing), 0u);
}

TEST(PlatformWin32Test, StandardOutputThatIsNoHandleIs105) {
  using platform::system::Where;
  EXPECT_EQ(
      platform::win32::ErrorCode(ERROR_INVALID_HANDLE, Where::kStandardOutput),
      105);
  EXPECT_EQ(platform::win32::ErrorCode(ERROR_INVALID_HANDLE, Where::kOpenFile),
            6);
  EXPECT_EQ(platform::win32::ErrorCode(ERROR_NO_DATA, Where::kStandardOutput),
            232);
  EXPECT_EQ(platform::win32::ErrorCode(ERROR_DISK_FULL, Where::kStandardOutput),
            112);
}

TEST(PlatformWin32Test, StartWithoutCriticalErrorDialogs) {
  // A drive without a medium then fails the call instead of asking the user.
  platform::StartProcess();
  EXPECT_NE(::GetErrorMode() & SEM_FAILCRITICALERRORS, 0u);
}

TEST(PlatformWin32Test, TextsTooLongToConvert) {
  EXPECT_EQ(platform::win32::ConversionLength(259), 259);
  EXPECT_EQ(platform::win32::ConversionLength(2147483647u), 2147483647);
  EXPECT_THROW(platform::win32::ConversionLength(2147483648u), std::bad_alloc);
  EXPECT_THROW(platform::win32::ConversionLength(4294967296u + 5),
               std::bad_alloc);
}

// Standard output and error redirected into a pipe for one test.
class PipedStream {
 public:
  explicit PipedStream(DWORD which)
      : which_(which), saved_(::GetStdHandle(which)) {
    ::CreatePipe(&read_, &write_, nullptr, 1 << 16);
    ::SetStdHandle(which_, write_);
    platform::StartProcess();
  }
  ~PipedStream() {
    ::SetStdHandle(which_, saved_);
    platform::StartProcess();
    if (read_ != nullptr) ::CloseHandle(read_);
    ::CloseHandle(write_);
  }
  std::string Available() {
    DWORD n = 0;
    ::PeekNamedPipe(read_, nullptr, 0, nullptr, &n, nullptr);
    std::string bytes(n, '\0');
    DWORD got = 0;
    if (n > 0) ::ReadFile(read_, bytes.data(), n, &got, nullptr);
    bytes.resize(got);
    return bytes;
  }
  void CloseReader() {
    ::CloseHandle(read_);
    read_ = nullptr;
  }

 private:
  DWORD which_;
  HANDLE saved_;
  HANDLE read_ = nullptr, write_ = nullptr;
};

TEST(PlatformWin32Test, PipedOutputGoesIn128BytePiecesInTheAnsiCodePage) {
  ASSERT_EQ(::GetACP(), 1252u) << "the cases below are bytes of code page 1252";
  PipedStream out(STD_OUTPUT_HANDLE);
  platform::ConsoleWrite("bin\xC3\xA4r");  // 5 bytes in code page 1252
  platform::ConsoleWrite(std::string(122, '.'));
  EXPECT_EQ(out.Available(), "");
  platform::ConsoleWrite("ab");  // the 128th byte, and one more
  EXPECT_EQ(out.Available(), "bin\xE4r" + std::string(122, '.') + "a");
  platform::ConsoleFlush();
  EXPECT_EQ(out.Available(), "b");
  EXPECT_EQ(platform::PendingIoCode(), 0);

  out.CloseReader();
  platform::ConsoleWrite("x");
  platform::ConsoleFlush();
  // A pipe whose reader is gone: 232 (ERROR_NO_DATA), as on Windows also
  // under Wine for a pipe of its own; a Unix pipe from outside Wine gives 233.
  EXPECT_EQ(platform::TakeIoResult().code, ERROR_NO_DATA);
}

TEST(PlatformWin32Test, LastResortInTheOemCodePage) {
  UINT oem = ::GetOEMCP();
  ASSERT_TRUE(oem == 437 || oem == 850) << oem;  // ä is 0x84 in both
  PipedStream err(STD_ERROR_HANDLE);
  platform::ErrorWrite("Modul m\xC3\xA4rz\r\n");
  EXPECT_EQ(err.Available(), "Modul m\x84rz\r\n");
}

TEST(PlatformWin32Test, MessagesOffAConsoleAsTheLastResort) {
  // A batch run's messages into a file or pipe: the OEM code page, as the
  // last resort's; neither tells a width.
  PipedStream err(STD_ERROR_HANDLE);
  platform::MessageWrite(
      "\xC3\xBC"
      "berz\xC3\xA4hlig\r\n");
  EXPECT_EQ(err.Available(),
            "\x81"
            "berz\x84hlig\r\n");
  EXPECT_FALSE(platform::ErrorIsTerminal());
  EXPECT_EQ(platform::ErrorColumns(), 0u);
}

TEST(PlatformWin32Test, APipeWithoutItsReaderIsSeenWithoutAWrite) {
  PipedStream out(STD_OUTPUT_HANDLE);
  platform::ProbeOutput();
  EXPECT_EQ(platform::PendingIoCode(), 0);  // the reader is there
  EXPECT_EQ(out.Available(), "");
  out.CloseReader();
  platform::ProbeOutput();
  EXPECT_TRUE(platform::OutputPipeClosed());
  EXPECT_EQ(platform::TakeIoResult().code, ERROR_NO_DATA);
}

TEST(PlatformWin32Test, ExecutableNameIsTheFileNameAlone) {
  EXPECT_EQ(platform::ExecutableName(), "rwmaxima_tests.exe");
}

TEST(PlatformWin32Test, InputIsDecodedAndEndsAtCtrlZOrThePipesEnd) {
  ASSERT_EQ(::GetACP(), 1252u);
  HANDLE read, write;
  ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
  DWORD n;
  ::WriteFile(write, "\xE4\n", 2, &n, nullptr);
  ::CloseHandle(
      write);  // the end of the pipe: FALSE and 109 on Windows, 0 bytes in Wine
  platform::win32::InputState state;
  platform::ByteReader in([&](std::string* block) {
    return platform::win32::ReadBlock(read, &state, block);
  });
  EXPECT_EQ(in.Get(), 0xC3);  // ä, decoded from code page 1252 into UTF-8
  EXPECT_EQ(in.Get(), 0xA4);
  EXPECT_EQ(in.Get(), '\n');
  EXPECT_EQ(in.Get(), platform::ByteReader::kEnd);
  EXPECT_EQ(platform::PendingIoCode(), 0);  // the end is no failure
  ::CloseHandle(read);

  ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
  ::WriteFile(write,
              "ab\x1A"
              "cd",
              5, &n, nullptr);
  platform::win32::InputState ctrl_z_state;
  platform::ByteReader ctrl_z([&](std::string* block) {
    return platform::win32::ReadBlock(read, &ctrl_z_state, block);
  });
  EXPECT_EQ(ctrl_z.Get(), 'a');
  EXPECT_EQ(ctrl_z.Get(), 'b');
  EXPECT_EQ(ctrl_z.Get(), platform::ByteReader::kEnd);
  EXPECT_EQ(ctrl_z.Get(), platform::ByteReader::kEnd);  // "cd" is never seen
  ::CloseHandle(read);
  ::CloseHandle(write);
}

// Everything a reader of a pipe that holds `bytes` gives, up to its end.
std::string ReadPiped(const std::string& bytes) {
  HANDLE read, write;
  if (!::CreatePipe(&read, &write, nullptr, 1 << 16)) return "<no pipe>";
  DWORD n;
  ::WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &n,
              nullptr);
  ::CloseHandle(write);
  platform::win32::InputState state;
  platform::ByteReader in([&](std::string* block) {
    return platform::win32::ReadBlock(read, &state, block);
  });
  std::string text;
  for (int c = in.Get(); c != platform::ByteReader::kEnd; c = in.Get()) {
    text.push_back(static_cast<char>(c));
  }
  ::CloseHandle(read);
  return text;
}

TEST(PlatformWin32Test, PipedInputWithAByteOrderMark) {
  // Notepad's "UTF-8 with BOM" and PowerShell 5.1's UTF-16 give the answers
  // as written, the mark no part of the first one; without a mark the bytes
  // are in the ANSI code page. In UTF-16 the character U+001A ends the
  // answers, a byte 26 within another character does not.
  ASSERT_EQ(::GetACP(), 1252u);
  using platform::win32::InputMark;
  static const struct {
    std::string start;
    InputMark mark;
    std::size_t length;
    bool more;
  } kMarks[] = {
      {"\xEF\xBB\xBF"
       "2016",
       InputMark::kUtf8, 3, false},
      {"\xFF\xFE\x32\x00", InputMark::kUtf16Le, 2, false},
      {"\xFE\xFF\x00\x32", InputMark::kUtf16Be, 2, false},
      {"\xEF\xBB", InputMark::kNone, 0, true},
      {"\xEF", InputMark::kNone, 0, true},
      {"\xFF", InputMark::kNone, 0, true},
      {"\xFE", InputMark::kNone, 0, true},
      {"\xEF\xBC", InputMark::kNone, 0, false},
      {"2016", InputMark::kNone, 0, false},
  };
  for (const auto& c : kMarks) {
    std::size_t length = 99;
    bool more = !c.more;
    EXPECT_EQ(platform::win32::ByteOrderMark(c.start, &length, &more), c.mark)
        << c.start;
    EXPECT_EQ(length, c.length) << c.start;
    EXPECT_EQ(more, c.more) << c.start;
  }

  using namespace std::string_literals;
  static const struct {
    std::string bytes;
    std::string text;
  } kInputs[] = {
      {"\xEF\xBB\xBF"
       "J\xC3\xBCrgen \xC5\x81ukasz\\\r\n",
       "J\xC3\xBCrgen \xC5\x81ukasz\\\r\n"},   // Jürgen Łukasz
      {"J\xFCrgen\r\n", "J\xC3\xBCrgen\r\n"},  // no mark: code page 1252
      {"\xFF\xFE"
       "2\0"
       "0\0\r\0\n\0\x41\x01\x1A\x01\n\0\x1A\0x\0"s,
       "20\r\n\xC5\x81\xC4\x9A\n"},  // Ł, Ě (bytes 1A 01), then U+001A
      {"\xFE\xFF\0a\0\n\x01\x41"s, "a\n\xC5\x81"},
      {"\xFF\xFE"
       "a\0b"s,
       "a\xEF\xBF\xBD"},                            // a unit cut off at the end
      {"\xFF\xFE\x3D\xD8\n\0"s, "\xEF\xBF\xBD\n"},  // half a pair
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB", "\xC3\xAF\xC2\xBB"},  // too short for a mark
      {"a\xEF\xBB\xBF",
       "a\xC3\xAF\xC2\xBB\xC2\xBF"},  // a mark at the start only
  };
  for (const auto& c : kInputs) {
    EXPECT_EQ(ReadPiped(c.bytes), c.text) << c.bytes;
  }

  static const struct {
    std::string bytes;
    bool big_endian;
    std::size_t tail;
  } kTails[] = {
      {"", false, 0},
      {"a", false, 1},
      {"a\0"s, false, 0},
      {"\x3D\xD8", false, 2},
      {"\x3D\xD8\0"s, false, 3},
      {"\xD8\x3D", true, 2},
      {"\x3D\xD8\0\xDE"s, false, 0},
      {"\0\xDE"s, false, 0},  // a second unit alone: complete, if malformed
  };
  for (const auto& c : kTails) {
    EXPECT_EQ(platform::win32::IncompleteUtf16Tail(c.bytes, c.big_endian),
              c.tail)
        << c.bytes.size() << " " << c.big_endian;
  }
}

}  // namespace

namespace {

TEST(PlatformWin32Test, CommandLineWords) {
  static const struct {
    const wchar_t* line;
    std::vector<std::wstring> words;
  } kCases[] = {
      {L"rwmaxima.exe", {L"rwmaxima.exe"}},
      {L"\"C:\\Program Files\\rwmaxima.exe\" a",
       {L"C:\\Program Files\\rwmaxima.exe", L"a"}},
      {L"x  2016-07-01\t2016-07-02   d:\\rw\\ ",
       {L"x", L"2016-07-01", L"2016-07-02", L"d:\\rw\\"}},
      {L"x \"d:\\rw format\\\\\" out", {L"x", L"d:\\rw format\\", L"out"}},
      {L"x \"a b\"c d", {L"x", L"a bc", L"d"}},
      {L"x a\\\\\\\"b", {L"x", L"a\\\"b"}},
      {L"x a\\\\b\\", {L"x", L"a\\\\b\\"}},
      {L"x \"\"", {L"x", L""}},
      {L"x \"a\"\"b\"", {L"x", L"a\"b"}},
      {L"x --split=month -d 1,6", {L"x", L"--split=month", L"-d", L"1,6"}},
      // Within quotes, a backslash and a quote before a blank, a tab or the
      // end are a folder's closing backslash, wherever the word stands.
      {LR"(x "D:\Radar Daten\" "D:\out\")",
       {L"x", LR"(D:\Radar Daten\)", LR"(D:\out\)"}},
      {LR"(x -d 1 "D:\Radar Daten\" D:\out\)",
       {L"x", L"-d", L"1", LR"(D:\Radar Daten\)", LR"(D:\out\)"}},
      {L"x \"D:\\a b\\\"\t\"c d\\\"", {L"x", LR"(D:\a b\)", LR"(c d\)"}},
      {LR"(x "a\\\" b)", {L"x", LR"(a\\)", L"b"}},
      {LR"(x D"a b\" c)", {L"x", LR"(Da b\)", L"c"}},
      // Everywhere else as before: the quote is a character.
      {LR"(x "a\"b c")", {L"x", LR"(a"b c)"}},
      {LR"(x a\" b)", {L"x", LR"(a")", L"b"}},
      {LR"(x "D:\Radar Daten\"D:\out\")", {L"x", LR"(D:\Radar Daten"D:\out\)"}},
      {LR"(x "a\\" b)", {L"x", LR"(a\)", L"b"}},
      {LR"("C:\rw dir\" x)", {LR"(C:\rw dir\)", L"x"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::win32::SplitCommandLine(c.line), c.words)
        << platform::win32::Utf8(c.line);
  }
}

TEST(PlatformWin32Test, RenameReplacesAndDirectoriesAreTold) {
  TempDir dir;
  MakeFile(dir / "new", "new");
  MakeFile(dir / "old", "old");
  EXPECT_TRUE(platform::RenameFile(dir / "new", dir / "old"));
  EXPECT_EQ(FileBytes(dir / "old"), "new");
  EXPECT_EQ(FileBytes(dir / "new"), "<missing>");
  EXPECT_FALSE(platform::RenameFile(dir / "new", dir / "other"));
  EXPECT_EQ(platform::TakeIoResult().code, 2);
  EXPECT_FALSE(platform::RenameFile(dir / "old", dir / "missing\\old"));
  EXPECT_EQ(platform::TakeIoResult().code, 3);
  EXPECT_TRUE(platform::DirectoryExists(dir.path()));
  EXPECT_TRUE(platform::DirectoryExists(dir.path() + "\\"));
  EXPECT_FALSE(platform::DirectoryExists(dir / "old"));
  EXPECT_FALSE(platform::DirectoryExists(dir / "missing"));
  platform::RemoveFile(dir / "old");
  EXPECT_EQ(FileBytes(dir / "old"), "<missing>");
}

}  // namespace

// rwmaxima.exe as a Windows user meets it: typed at a console. The program
// runs in a Wine console on a pseudo-terminal of tmux; the answers are sent
// as keys and the screen is read back, in German settings (console code page
// 850) and in code page 65001 set with chcp, as a user of cmd.exe would.
//
// Wine's console draws the screen on the terminal itself (with escape
// sequences); tmux keeps what a user would see. Every wait is on what the
// screen shows or on the end of the program, never on a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/test_util.h"

extern char** environ;

namespace {

// How long a screen may take to show what a step waits for.
constexpr auto kPatience = std::chrono::seconds(60);

// Runs `argv` with the environment `env`; returns its standard output.
std::string Output(const std::vector<std::string>& argv,
                   const std::vector<std::string>& env, int* status = nullptr) {
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<char*> args, envp;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                               envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int wait_status = -1;
  if (spawned == 0) ::waitpid(pid, &wait_status, 0);
  if (status != nullptr) *status = wait_status;
  return text;
}

// The first `n` bytes that arrive on the non-blocking descriptor `fd` of a
// FIFO (all of them up to the end, where its writer is gone), or fewer where
// its writer is gone first or they do not come.
std::string FirstBytes(int fd, std::size_t n) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::string bytes;
  while (bytes.size() < n && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[65536];
    ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, n - bytes.size()));
    if (got == 0) break;  // the writer is gone
    if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// The lines of a screen without their trailing blanks; a blank line as the
// program writes it, one space, shows as an empty line.
using Screen = std::vector<std::string>;

std::string Shown(const Screen& screen) {
  std::string text;
  for (const std::string& line : screen) text += line + "\n";
  return text;
}

// One program in a console: a tmux server of its own, on a socket in `dir`,
// whose one pane runs `command` (under sh) with the environment `env` in
// `cwd`, 160 columns by 80 lines. The shell writes the program's exit status
// to a file once it has ended: tmux takes a pane whose terminal a program
// closed before it ended for dead at once, and then never learns its status
// (it shows as none, which reads as 0). The shell's trap lets it outlive a
// Ctrl+C and still write the status; the program gets its signals as before.
class Console {
 public:
  Console(const std::string& dir, std::vector<std::string> env,
          const std::string& cwd, const std::string& command)
      : socket_(dir + "/tmux.sock"),
        status_file_(dir + "/exit-status"),
        env_(std::move(env)) {
    std::filesystem::remove(status_file_);
    int status = 0;
    Output({"tmux",
            "-S",
            socket_,
            "-f",
            "/dev/null",
            "new-session",
            "-d",
            "-x",
            "160",
            "-y",
            "80",
            "-c",
            cwd,
            "sh",
            "-c",
            "trap : INT; " + command + "; echo $? >'" + status_file_ + "'",
            ";",
            "set-option",
            "remain-on-exit",
            "on"},
           env_, &status);
    EXPECT_EQ(status, 0) << "tmux new-session";
  }
  ~Console() { Tmux({"kill-server"}); }

  /// Types `text` and Enter.
  void Type(const std::string& text) {
    if (!text.empty()) Tmux({"send-keys", "-l", text});
    Press("Enter");
  }
  /// Presses one key, as tmux names it (C-c: Ctrl+C).
  void Press(const std::string& key) { Tmux({"send-keys", key}); }

  Screen Now() {
    // The whole output from its first line: Wine's console may scroll the
    // first line off the pane before the last one.
    std::string text = Tmux({"capture-pane", "-p", "-S", "-"});
    Screen screen;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      line.erase(line.find_last_not_of(' ') + 1);
      screen.push_back(line);
      start = end + 1;
    }
    // tmux's own note below the output of a program that has ended.
    while (!screen.empty() && (screen.back().empty() ||
                               screen.back().rfind("Pane is dead", 0) == 0)) {
      screen.pop_back();
    }
    std::size_t first = 0;
    while (first < screen.size() && screen[first].empty()) ++first;
    screen.erase(screen.begin(), screen.begin() + static_cast<long>(first));
    return screen;
  }

  /// Waits until the screen satisfies `done`; returns that screen, or fails
  /// the test with the last screen.
  Screen WaitFor(const std::function<bool(const Screen&)>& done,
                 const std::string& what) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    Screen screen = Now();
    while (!done(screen)) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the console never showed " << what << ":\n"
                      << Shown(screen);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      screen = Now();
    }
    return screen;
  }

  /// Waits until the last line of the screen is `prompt` (a prompt waiting
  /// for its answer).
  void WaitForPrompt(const std::string& prompt) {
    std::string trimmed = prompt.substr(0, prompt.find_last_not_of(' ') + 1);
    WaitFor([&](const Screen& s) { return !s.empty() && s.back() == trimmed; },
            "the prompt \"" + prompt + "\"");
  }

  /// Waits for the end of the program; returns its exit status.
  int ExitStatus() {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      std::ifstream in(status_file_);
      std::string status;
      // Written whole by one echo: a line with its end.
      if (std::getline(in, status) && !in.eof())
        return std::atoi(status.c_str());
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program never ended:\n" << Shown(Now());
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  std::string Tmux(std::vector<std::string> words) {
    words.insert(words.begin(), {"tmux", "-S", socket_});
    return Output(words, env_);
  }

  std::string socket_;
  std::string status_file_;
  std::vector<std::string> env_;
};

std::string HourName(const std::string& folder, int day, int hour,
                     const char* minute) {
  char name[64];
  std::snprintf(name, sizeof name,
                "2014\\08\\raa01-rw_10000-1408%02d%02d%s-dwd---bin", day, hour,
                minute);
  return folder + name;
}

// The two settings of the sessions: German, as Windows has them (console
// code page 850, dd.MM.yyyy), and code page 65001 chosen with chcp in the
// default locale (English (United States) to Wine, M/d/yyyy).
struct Settings {
  const char* what;
  std::vector<std::string> env;
  std::vector<std::pair<std::string, std::string>> user_settings;
  bool chcp_65001;
  std::string folder;  // the archive and result folder typed, UTF-8
  std::string shown;   // that folder in the program's lines
  std::string von, bis;
};

class ConsoleTest : public ProgramTest {
 protected:
  void SetUp() override {
    locales_ = BuiltLocales({"de_DE.UTF-8"});
    if (locales_.empty() || std::system("tmux -V >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "needs tmux and localedef (de_DE.UTF-8)";
    }
  }

  Settings German() const {
    return {"German, code page 850",
            {"LOCPATH=" + locales_, "LC_ALL=de_DE.UTF-8"},
            {{"sShortDate", "dd.MM.yyyy"}, {"s1159", ""}, {"s2359", ""}},
            false,
            // märz Ł: code page 850 has no Ł, which the console shows as
            // typed and the program's lines as '?'
            "m\xC3\xA4rz \xC5\x81\\",
            "m\xC3\xA4rz ?\\",
            "10.08.2014",
            "11.08.2014"};
  }
  Settings Utf8() const {
    return {"code page 65001",
            {},
            {},
            true,
            "\xC5\x82\xC3\xB3"
            "d\xC5\xBA \xC3\xA4\\",  // łódź ä: not all of them in 850
            "\xC5\x82\xC3\xB3"
            "d\xC5\xBA \xC3\xA4\\",
            "8/10/2014",
            "8/11/2014"};
  }

  // The shell command of the console: rwmaxima.exe, or cmd.exe that sets
  // the code page and then starts it, with the words `args` (none with a
  // blank or a quote).
  static std::string Command(const Settings& s,
                             const std::vector<std::string>& args = {}) {
    std::string exe = RWMAXIMA_EXE;
    std::string wine = std::string("'") + RWMAXIMA_WINE_RUN + "' ";
    std::string words;
    for (const std::string& arg : args) words += " " + arg;
    if (!s.chcp_65001) return wine + "'" + exe + "'" + words;
    return wine + "cmd /c 'chcp 65001 >nul & Z:" + Backslashed(exe) + words +
           "'";
  }

  // Runs `session` on a console with the settings `s`, the program started
  // with the words `args`.
  void InConsole(const Settings& s,
                 const std::function<void(Console&)>& session,
                 const std::vector<std::string>& args = {}) {
    InWinePrefix(s.env, s.user_settings, [&] {
      Console console(dir_.path(), WineEnvironment(s.env), dir_.path(),
                      Command(s, args));
      session(console);
    });
  }

  // Types the eight answers of the dialogue, each once its prompt shows.
  static void TypeAnswers(Console& console,
                          const std::vector<std::string>& answers) {
    static const char* const kPrompts[] = {
        "Jahr (JJJJ): ",
        "Monat  (MM): ",
        "Tag    (TT): ",
        "Jahr (JJJJ): ",
        "Monat  (MM): ",
        "Tag    (TT): ",
        "Daten-Pfad f\xC3\xBCr RW-Dateien (d:\\rw-format\\): ",
        "Daten-Pfad f\xC3\xBCr Ergebnis-Datei (d:\\rw-format\\): "};
    for (std::size_t i = 0; i < answers.size(); ++i) {
      console.WaitForPrompt(kPrompts[i]);
      console.Type(answers[i]);
    }
  }

  std::string locales_;
};

TEST_F(ConsoleTest, TypedSession) {
  for (const Settings& s : {German(), Utf8()}) {
    // One hour in the archive, the minute-50 file of 10 August, 00:50.
    std::string disk_folder = dir_ / s.folder.substr(0, s.folder.size() - 1);
    MakeDirs(disk_folder + "/2014/08");
    RwCells cells;
    cells.Set(450, 450, 321);
    WriteFile(disk_folder + "/2014/08/raa01-rw_10000-1408100050-dwd---bin",
              cells.Bytes());
    ExpectedGrid expected;
    expected.Offer(cells);

    int status = -1;
    Screen screen;
    InConsole(s, [&](Console& console) {
      TypeAnswers(console,
                  {"2014", "8", "10", "2014", "8", "11", s.folder, s.folder});
      status = console.ExitStatus();
      screen = console.Now();
    });

    Screen expected_screen = {
        "",  // the banner, checked below
        "Suchen nach 1h-Maxima aus RADOLAN RW bin\xC3\xA4r Dateien",
        "Ausgabe in ASCII Format f\xC3\xBCr ArcGIS Raster  (Version: "
        "09.2016.1)",
        "",
        "Ab welchem Start-Datum (TT.MM.JJJJ) m\xC3\xB6"
        "chten Sie Maxima suchen?",
        "",
        "Jahr (JJJJ): 2014",
        "Monat  (MM): 8",
        "Tag    (TT): 10",
        "",
        "Bis zu welchem End-Datum (TT.MM.JJJJ) m\xC3\xB6"
        "chten Sie Maxima suchen?",
        "",
        "Jahr (JJJJ): 2014",
        "Monat  (MM): 8",
        "Tag    (TT): 11",
        "Betrachteter Zeitraum:",
        "  von Datum: " + s.von,
        "  bis Datum: " + s.bis,
        "Anzahl Tage: 1",
        "",
        "Daten-Pfad f\xC3\xBCr RW-Dateien (d:\\rw-format\\): " + s.folder,
        "Daten-Pfad f\xC3\xBCr Ergebnis-Datei (d:\\rw-format\\): " + s.folder,
        "",
        HourName(s.shown, 10, 0, "50"),
    };
    for (int hour = 1; hour < 24; ++hour) {
      expected_screen.push_back("Fehler in: " +
                                HourName(s.shown, 10, hour, "45"));
    }
    expected_screen.push_back("Ausgabe Maxima: " + s.shown +
                              "Maxima_20140810_20140811.asc");
    ASSERT_FALSE(screen.empty()) << s.what;
    std::string banner = screen[0];
    bool banner_matches = false;
    for (const std::string& shape :
         s.chcp_65001 ? kWindowsUsShapes
                      : std::vector<std::string>{"99.99.9999  99:99:99"}) {
      banner_matches =
          banner_matches || HasShape(banner, "KORVALIS -TANDERIM-  " + shape);
    }
    EXPECT_TRUE(banner_matches) << s.what << ": " << banner;
    screen[0] = "";
    EXPECT_EQ(Shown(screen), Shown(expected_screen)) << s.what;
    EXPECT_EQ(status, 0) << s.what;
    EXPECT_TRUE(ReadFile(disk_folder + "/Maxima_20140810_20140811.asc") ==
                expected.RasterFile())
        << s.what;
  }
}

TEST_F(ConsoleTest, WrongNumberEndsWithTheReportLine) {
  int status = -1;
  Screen screen;
  InConsole(German(), [&](Console& console) {
    TypeAnswers(console, {"2O14"});
    status = console.ExitStatus();
    screen = console.Now();
  });
  ASSERT_GE(screen.size(), 2u);
  EXPECT_EQ(screen[screen.size() - 2], "Jahr (JJJJ): 2O14");
  EXPECT_EQ(screen.back(), "EInOutError: Ung\xC3\xBCltige numerische Eingabe");
  EXPECT_EQ(status, 1);
}

TEST_F(ConsoleTest, ABatchRunsMessagesShowAsWritten) {
  // A batch run's standard error at a console shows the characters of its
  // messages whatever the console's code page: umlauts after chcp 65001 as
  // in code page 850, and a character that code page 850 lacks (the
  // dialogue's lines show it as '?').
  MakeDirs(dir_ / "arch");
  const std::string extra =
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA";  // Łódź
  for (const Settings& s : {German(), Utf8()}) {
    int status = -1;
    Screen screen;
    InConsole(s,
              [&](Console& console) {
                // The console draws what the program wrote on its own time: the
                // line may show after the program's end.
                screen = console.WaitFor(
                    [](const Screen& shown) {
                      return !shown.empty() &&
                             shown.back().rfind("rwmaxima: ", 0) == 0;
                    },
                    "the usage error");
                status = console.ExitStatus();
              },
              {"2016-07-01", "2016-07-02", "arch", "out", extra});
    ASSERT_FALSE(screen.empty()) << s.what;
    EXPECT_EQ(screen.back(),
              "rwmaxima: \xC3\xBC"
              "berz\xC3\xA4hliger Operand '" +
                  extra + "'; mehr mit 'rwmaxima --help'")
        << s.what << "\n"
        << Shown(screen);
    EXPECT_EQ(status, 2) << s.what;
  }
}

TEST_F(ConsoleTest, CtrlCEndsTheRunAtOnce) {
  // Ctrl+C while the program waits for an answer, while it scans a long
  // period, and while it writes the result: the run ends at once, as
  // Windows' default handler ends it, with the exit code
  // STATUS_CONTROL_C_EXIT (0xC000013A; Wine hands its low byte, 58, to the
  // shell), no report line and no result. The result being written is a
  // FIFO whose reader stops after the first bytes, so the writer is held in
  // the middle of the raster for as long as the test needs: the run ends
  // all the same, the raster cut off. Wine cannot delete a FIFO, which is no
  // file to Windows; that a result being written is deleted, or left empty
  // where it cannot be, PlatformWin32Test.CtrlCTakesTheResultBeingWrittenWithIt
  // shows on files.
  enum Moment { kPrompt, kScan, kWrite };
  static const struct {
    Moment moment;
    const char* what;
    std::string result;
  } kCases[] = {
      {kPrompt, "at a prompt", "Maxima_20000101_20141231.asc"},
      {kScan, "during the scan", "Maxima_20000101_20141231.asc"},
      {kWrite, "while writing", "Maxima_20160701_20160701.asc"},
  };
  for (const auto& c : kCases) {
    int fifo = -1;
    if (c.moment == kWrite) {
      ASSERT_EQ(::mkfifo((dir_ / c.result).c_str(), 0600), 0);
      fifo = ::open((dir_ / c.result).c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(fifo, 0);
    }
    int status = -1;
    Screen screen;
    std::string written;
    InConsole(German(), [&](Console& console) {
      switch (c.moment) {
        case kPrompt:
          console.WaitForPrompt("Jahr (JJJJ): ");
          console.Press("2");
          console.Press("0");
          console.WaitForPrompt("Jahr (JJJJ): 20");
          break;
        case kScan:
          TypeAnswers(console, {"2000", "1", "1", "2014", "12", "31", "", ""});
          console.WaitFor(
              [](const Screen& s) {
                return !s.empty() && s.back().rfind("Fehler in: ", 0) == 0;
              },
              "the scan");
          break;
        case kWrite:
          TypeAnswers(console, {"2016", "7", "1", "2016", "7", "1", "", ""});
          console.WaitFor(
              [&](const Screen& s) {
                return !s.empty() && s.back() == "Ausgabe Maxima: " + c.result;
              },
              "the result's line");
          written = FirstBytes(fifo, 64);
          break;
      }
      console.Press("C-c");
      status = console.ExitStatus();
      screen = console.Now();
    });
    for (const std::string& line : screen) {
      EXPECT_EQ(line.find("Error"), std::string::npos)
          << c.what << ": " << line;
      if (c.moment != kWrite) {
        EXPECT_EQ(line.find("Ausgabe Maxima"), std::string::npos)
            << c.what << ": " << line;
      }
    }
    EXPECT_EQ(status, 0x3A) << c.what << "\n" << Shown(screen);
    if (c.moment == kWrite) {
      EXPECT_EQ(written.substr(0, 11), "NCOLS 900\r\n") << written;
      EXPECT_EQ(screen.back(), "Ausgabe Maxima: " + c.result);
      // The rest up to the writer's end: far less than a whole raster.
      written += FirstBytes(fifo, 2000000);
      EXPECT_LT(written.size(), 1620093u);
      ::close(fifo);
      continue;
    }
    EXPECT_FALSE(PathExists(dir_ / c.result)) << c.what;
  }
}

}  // namespace

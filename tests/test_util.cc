/*
 * Runs the program under test as a child process, collects its output, and builds the texts to
 * compare that output with. A run joins wrapper, Wine or emulator, executable and arguments into
 * one command, forks, and then feeds input and drains both outputs in a single poll loop. Windows
 * programs run under a file lock on the Wine prefix they share, taken before any settings change
 * and given up after the run. Expected transcripts are joined in dialogue order from constants
 * already in the program's own encoding.
 */
#include "tests/test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

extern char** environ;

// The order is that of the prompts: start date, end date, data path, result path. An empty path
// still sends its line end, so it counts as an answer.
std::string Answers(int y1, int m1, int d1, int y2, int m2, int d2,
                    const std::string& Pfad, const std::string& ZielPfad) {
  std::ostringstream s;
  s << y1 << "\n"
    << m1 << "\n"
    << d1 << "\n"
    << y2 << "\n"
    << m2 << "\n"
    << d2 << "\n"
    << Pfad << "\n"
    << ZielPfad << "\n";
  return s.str();
}

namespace {

bool IsWindowsProgram(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".exe") == 0;
}

// A date given as dd.mm.yyyy, as the program under test shows it in the
// default locale.
std::string ShownDate(const std::string& german) {
  if (!ForWindows()) return german;
  // stoi drops the leading zeros and the month goes first: "01.07.2016" becomes "7/1/2016".
  return std::to_string(std::stoi(german.substr(3, 2))) + "/" +
         std::to_string(std::stoi(german.substr(0, 2))) + "/" +
         german.substr(6);
}

}  // namespace

// Speaks of the executable this build tests. A run of another executable is judged by that one's
// own name in RunRwmaxima and RunProgram.
bool ForWindows() { return IsWindowsProgram(RWMAXIMA_EXE); }

bool Emulated() { return !std::string(RWMAXIMA_EMULATOR).empty(); }

const std::string kWineRun = RWMAXIMA_WINE_RUN;

std::string OwnText(const std::string& utf8) {
  if (!ForWindows()) return utf8;
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the top two bits and the next byte the low six: C3 A4 becomes 0xC0 |
    // 0x24 = 0xE4. The ++i consumes the second byte; other bytes pass unchanged.
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {  // U+0080 to U+00FF
      bytes.push_back(static_cast<char>((c & 0x03) << 6 | (utf8[++i] & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(c));
    }
  }
  return bytes;
}

// The literal is split after \xB6 because a hex escape takes in as many hex digits as follow, and
// the "c" of "chten" would count as one.
const std::string kIntro = OwnText(
    "Suchen nach 1h-Maxima aus RADOLAN RW bin\xC3\xA4r Dateien\r\n"
    "Ausgabe in ASCII Format f\xC3\xBCr ArcGIS Raster  (Version: 09.2016.1)\r\n"
    " \r\n"
    "Ab welchem Start-Datum (TT.MM.JJJJ) m\xC3\xB6"
    "chten Sie Maxima suchen?\r\n"
    " \r\n");
// The prompts run together on one line because answers that come through a pipe are not echoed,
// and neither are their line ends.
const std::string kDatePrompts = "Jahr (JJJJ): Monat  (MM): Tag    (TT): ";
const std::string kEndQuestion = OwnText(
    " \r\n"
    "Bis zu welchem End-Datum (TT.MM.JJJJ) m\xC3\xB6"
    "chten Sie Maxima suchen?\r\n"
    " \r\n");
const std::string kPathPrompts = OwnText(
    "Daten-Pfad f\xC3\xBCr RW-Dateien (d:\\rw-format\\): "
    "Daten-Pfad f\xC3\xBCr Ergebnis-Datei (d:\\rw-format\\): ");

std::string DialogueTranscript(const std::string& start_date,
                               const std::string& end_date, int AnzahlTage) {
  return PeriodTranscript(ShownDate(start_date), ShownDate(end_date),
                          AnzahlTage);
}

// Takes the dates exactly as the program shows them, for runs whose locale is not the default;
// DialogueTranscript converts them first.
std::string PeriodTranscript(const std::string& start_shown,
                             const std::string& end_shown, int AnzahlTage) {
  return kIntro + kDatePrompts + kEndQuestion + kDatePrompts +
         "Betrachteter Zeitraum:\r\n  von Datum: " + start_shown +
         "\r\n  bis Datum: " + end_shown +
         "\r\nAnzahl Tage: " + std::to_string(AnzahlTage) + "\r\n \r\n" +
         kPathPrompts + " \r\n";
}

std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::vector<std::string> BannerShapes(const std::vector<std::string>& dates,
                                      const std::vector<std::string>& times) {
  std::vector<std::string> shapes;
  for (const std::string& date : dates) {
    for (const std::string& time : times) shapes.push_back(date + "  " + time);
  }
  return shapes;
}

// Month, day and hour may each have one digit or two, which makes 4 date shapes times 4 time
// shapes, 16 in all.
const std::vector<std::string> kWindowsUsShapes =
    BannerShapes({"9/9/9999", "9/99/9999", "99/9/9999", "99/99/9999"},
                 {"9:99:99 AM", "99:99:99 AM", "9:99:99 PM", "99:99:99 PM"});

bool HasShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    // A '9' in the shape stands for any digit, and other characters must match exactly.
    // "9/99/9999" accepts "7/14/2016" but not "10/1/2016", which has the same length but a digit
    // where the slash belongs.
    if (shape[i] == '9' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

std::vector<std::string> DefaultBannerShapes() {
  if (ForWindows()) return kWindowsUsShapes;
  return {"99.99.9999  99:99:99"};
}

std::string AfterBanner(const std::string& out,
                        const std::vector<std::string>& shapes) {
  std::size_t end = out.find("\r\n");
  EXPECT_NE(end, std::string::npos) << out;
  // EXPECT_NE does not leave the function; without this return, npos + 2 would wrap to 1 and the
  // text would lose its first character.
  if (end == std::string::npos) return out;
  std::string banner = out.substr(0, end);
  bool matches = false;
  for (const std::string& shape : shapes) {
    matches = matches || HasShape(banner, "KORVALIS -TANDERIM-  " + shape);
  }
  EXPECT_TRUE(matches) << banner;
  return out.substr(end + 2);
}

void ExpectLastResort(const std::string& err, const std::string& message) {
  const std::string head = std::string("Exception EInOutError in Modul ") +
                           (ForWindows() ? "rwmaxima.exe" : "rwmaxima") +
                           " bei ";
  // The checks below cut err at offsets that rest on this head, so a mismatch has to end the
  // function here.
  ASSERT_EQ(err.substr(0, head.size()), head) << err;
  std::size_t dot = err.find(".\r\n");
  ASSERT_NE(dot, std::string::npos) << err;
  std::string address = err.substr(head.size(), dot - head.size());
  EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos)
      << address;
  if (ForWindows()) {
    EXPECT_EQ(address.size(), 16u) << address;
  }
  EXPECT_EQ(err.substr(dot), ".\r\n" + message + ".\r\n\r\n");
}

// The backslashes are part of the name: 2016, 7, 1, 5, 50 gives
// 2016\07\raa01-rw_10000-1607010550-dwd---bin. ScopedTempDir::Path turns them into '/' where a
// file is needed.
std::string HourName(int y, int m, int d, int hour, int minute) {
  char name[64];
  std::snprintf(name, sizeof name,
                "%04d\\%02d\\raa01-rw_10000-%02d%02d%02d%02d%02d-dwd---bin", y,
                m, y % 100, m, d, hour, minute);
  return name;
}

std::string DayLines(const std::string& Pfad, int y, int m, int d,
                     const std::map<int, int>& found) {
  std::string lines;
  for (int hour = 0; hour < 24; ++hour) {
    // The map goes from hour to the minute in the found file's name. An hour that is absent gives
    // the error line, which names minute 45.
    auto file = found.find(hour);
    if (file != found.end()) {
      lines += Pfad + HourName(y, m, d, hour, file->second) + "\r\n";
    } else {
      lines += "Fehler in: " + Pfad + HourName(y, m, d, hour, 45) + "\r\n";
    }
  }
  return lines;
}

std::string BuiltLocales(const std::vector<std::string>& names) {
  static const ScopedTempDir dir;  // removed at the end of the test program
  static std::map<std::string, bool> built;
  for (const std::string& name : names) {
    // Results, failures included, are kept for the whole process, so localedef runs once per name.
    // A name must have the form locale.charset: "de_DE.UTF-8" becomes -i de_DE -f UTF-8.
    if (built.count(name) == 0) {
      std::size_t dot = name.find('.');
      std::string command = "localedef -i " + name.substr(0, dot) + " -f " +
                            name.substr(dot + 1) + " " + (dir / name) +
                            " >/dev/null 2>&1";
      built[name] = std::system(command.c_str()) == 0;
    }
    if (!built[name]) return "";
  }
  return dir.path();
}

bool TmpfsMountable(const std::string& options) {
  ScopedTempDir dir;
  // The mount lives in the private mount namespace of this shell and goes away with it, so nothing
  // has to be unmounted before the directory is removed.
  std::string probe = "unshare -m sh -c 'mount -t tmpfs -o " + options +
                      " tmpfs " + dir.path() + "' >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

std::vector<std::string> WithTmpfs(const std::string& options,
                                   const std::string& dir,
                                   const std::string& then) {
  // ProgramCommand appends the executable and its arguments after these words, where sh -c
  // receives them as $0, $1 and so on; `then` has to start them itself. It runs only if the mount
  // succeeded.
  return {"unshare", "-m", "sh", "-c",
          "mount -t tmpfs -o " + options + " tmpfs " + dir + " && " + then};
}

namespace {

bool IsLocaleVariable(const char* entry) {
  // The prefix "LC_" covers LC_ALL and the single categories. "LANG=" includes the equals sign, so
  // LANGUAGE needs its own test.
  return std::strncmp(entry, "LC_", 3) == 0 ||
         std::strncmp(entry, "LANG=", 5) == 0 ||
         std::strncmp(entry, "LANGUAGE=", 9) == 0 ||
         std::strncmp(entry, "LOCPATH=", 8) == 0;
}

void SetNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::string DefaultLocale(bool windows) {
  return windows ? "LC_ALL=C.UTF-8" : "LC_ALL=C";
}

// The environment of a run: the test's own without its locale variables,
// then `extra`, then the default locale unless `extra` sets LC_ALL.
std::vector<std::string> RunEnvironment(const std::vector<std::string>& extra,
                                        bool windows) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!IsLocaleVariable(*e)) env.emplace_back(*e);
  }
  if (windows) {
    env.push_back("WINEPREFIX=" + WinePrefix());
    bool traced = false;
    for (const std::string& e : extra)
      traced = traced || e.rfind("WINEDEBUG=", 0) == 0;
    // Wine writes its diagnostics to standard error, where they would mix with the program's own
    // text in run.err. A caller that sets WINEDEBUG keeps its choice.
    if (!traced) env.push_back("WINEDEBUG=-all");
  }
  bool has_lc_all = false;
  for (const std::string& e : extra) {
    env.push_back(e);
    if (e.rfind("LC_ALL=", 0) == 0) has_lc_all = true;
  }
  if (!has_lc_all) env.push_back(DefaultLocale(windows));
  return env;
}

// Wine keeps the user's regional settings in the registry that all programs
// of a wineserver share, and rewrites them whenever a program starts in
// another user locale; a program that starts meanwhile may read the other
// locale's settings. So runs in the default locale share a lock on the
// prefix, and a run in another locale holds it alone.
int LockWinePrefix(bool alone) {
  // The lock file lies beside the prefix directory, not in it. O_CLOEXEC matters: flock belongs to
  // the open file, so a started program that inherited the descriptor would keep the lock after
  // the test closed it.
  int fd = ::open((WinePrefix() + ".lock").c_str(),
                  O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Waits until the lock is granted; closing the returned descriptor gives it up.
  if (fd < 0 || ::flock(fd, alone ? LOCK_EX : LOCK_SH) != 0) {
    ADD_FAILURE() << "lock on the Wine prefix";
  }
  return fd;
}

// Starts `command` with the environment `env` in `cwd`, its standard streams
// the given descriptors (or closed for -1); `close_in_child` are closed in
// the child. Returns the child's pid.
pid_t Spawn(const std::vector<std::string>& command,
            std::vector<std::string> env, const std::string& cwd, int in,
            int out, int err, const std::vector<int>& close_in_child,
            bool as_nobody = false) {
  // The pointer arrays are built before the fork and point into env and command, which must stay
  // unchanged until the child has called exec.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const std::string& word : command)
    argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // dup2 from -1 fails and leaves the test's own standard output in place, so a closed stream
  // needs this explicit close.
  if (out < 0) ::close(1);
  // A child that kept the write end of its own input pipe would never see the end of its input.
  for (int fd : close_in_child) ::close(fd);
  // _exit skips the exit handlers and stream buffers copied from the test process. The codes tell
  // the failures apart: 126 for the directory, 125 for the change of user, 127 for the exec.
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
  // The user id goes last, because after setuid the process may no longer change its groups. The
  // calls need root.
  if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
                    ::setuid(65534) != 0)) {
    ::_exit(125);
  }
  // execvp looks up PATH in environ, so the search already uses the run's environment.
  environ = envp.data();
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// The command that starts `exe` after the wrapper words: under Wine for a
// Windows program, under the emulator that RWMAXIMA_EMULATOR names (if any)
// for a program built for another processor: any but the Linux program of
// this build, RWMAXIMA_NATIVE_EXE.
std::vector<std::string> ProgramCommand(const std::vector<std::string>& wrapper,
                                        const std::string& exe,
                                        const std::vector<std::string>& args) {
  // The wrapper stays outermost, so what it sets up, such as a mount, is there for Wine or the
  // emulator too.
  std::vector<std::string> command = wrapper;
  if (IsWindowsProgram(exe)) {
    command.push_back(kWineRun);
  } else if (Emulated() && exe != RWMAXIMA_NATIVE_EXE) {
    command.push_back(RWMAXIMA_EMULATOR);
  }
  command.push_back(exe);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

ProgramRun RunProgram(const ProgramOptions& options, const std::string& exe) {
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  pid_t pid =
      Spawn(ProgramCommand(options.wrapper, exe, options.args),
            RunEnvironment(options.env, IsWindowsProgram(exe)), options.cwd,
            in_pipe[0], options.close_stdout ? -1 : out_pipe[1], err_pipe[1],
            {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0],
             err_pipe[1]},
            options.as_nobody);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // With no reader left, the program's writes to standard output fail with EPIPE; the ignored
  // SIGPIPE is inherited through exec and does not end it. The -1 keeps the stream out of the loop
  // below.
  if (options.stdout_reader_gone) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  // A blocking write of more input than the pipe holds could wait for the program while the
  // program waits for the test to drain its output.
  SetNonBlocking(in_pipe[1]);

  ProgramRun run;
  std::string input = options.input;
  // With a callback, late_input is held back until the first output; without one it simply follows
  // the input.
  bool late_done = !options.on_first_output;
  if (late_done) input += options.late_input;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  while (out_fd >= 0 || err_fd >= 0) {
    // Closing the pipe is what tells the program its input has ended, so it must wait until the
    // late input has been added and written.
    if (in_fd >= 0 && written == input.size() && late_done) {
      ::close(in_fd);
      in_fd = -1;
    }
    pollfd fds[3];
    int n = 0;
    // Polled only while bytes are pending: an idle pipe is always writable, and poll would return
    // at once in a busy loop.
    if (in_fd >= 0 && written < input.size()) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    // Only a guard against a program that hangs.
    if (::poll(fds, n, options.silence_limit_ms) <= 0) {
      // The limit starts afresh with each poll, so it bounds the silence between two events, not
      // the length of the run. The killed child is still collected by waitpid below and gives exit
      // code -9.
      ADD_FAILURE() << "rwmaxima did not finish";
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w =
            ::write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // EAGAIN means the pipe is full, and the next round tries again. Other errors, such as
        // EPIPE once the program has stopped reading, drop the remaining input without failing the
        // test.
        if (w < 0 && errno != EAGAIN) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == out_fd ? run.out : run.err;
      if (r > 0) {
        sink.append(buffer, static_cast<std::size_t>(r));
        // The callback runs once, before the late input is handed over, so what it changes about
        // the process is in force when the program reads on. The pid is that of the command's
        // first word, which may be a wrapper or an emulator.
        if (fds[i].fd == out_fd && !late_done) {
          options.on_first_output(pid);
          input += options.late_input;
          late_done = true;
        }
      } else {
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
        ::close(fds[i].fd);
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal becomes a negative number, which no exit status from 0 to 255 can equal.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return run;
}

}  // namespace

// A new descriptor takes the lowest free number, and the limit is one more than the highest number
// allowed. With 0, 1, 2 and 4 open, the limit becomes 3: the next open would need 3 and fails,
// while 4 goes on working.
void NoMoreDescriptors(pid_t pid) {
  rlim_t lowest_free = 0;
  while (std::filesystem::exists("/proc/" + std::to_string(pid) + "/fd/" +
                                 std::to_string(lowest_free))) {
    ++lowest_free;
  }
  struct rlimit limit = {lowest_free, lowest_free};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
}

std::string WinePrefix() {
  // Found beside the test's own executable, so the working directory does not matter.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() /
         "wine-prefix";
}

void InWinePrefix(
    const std::vector<std::string>& env,
    const std::vector<std::pair<std::string, std::string>>& user_settings,
    const std::function<void()>& run) {
  // Without the marker file `run` is not called, and RunRwmaxima then returns an empty ProgramRun
  // beside the failure.
  if (!PathExists(WinePrefix() + "/.complete")) {
    ADD_FAILURE() << "no Wine prefix in " << WinePrefix()
                  << ": run the tests with ctest, whose "
                     "windows.wine_server_start creates it";
    return;
  }
  std::string locale = DefaultLocale(true);
  for (const std::string& e : env) {
    if (e.rfind("LC_ALL=", 0) == 0) locale = e;
  }
  bool other_locale = locale != DefaultLocale(true);
  // Changed settings need the exclusive lock, which only another locale brings; under the shared
  // one, other runs would see them, and nothing would put them back.
  EXPECT_TRUE(other_locale || user_settings.empty())
      << "user settings last only until a run in another locale";
  int lock = LockWinePrefix(other_locale);
  for (const auto& [name, value] : user_settings) {
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // reg runs in the locale of the coming run, so Wine's rewriting for a new locale happens
    // before the value is stored and does not overwrite it. /f replaces an existing value without
    // asking.
    pid_t pid =
        Spawn({kWineRun, "reg", "add", "HKCU\\Control Panel\\International",
               "/v", name, "/d", value, "/f"},
              RunEnvironment(env, true), "", null, null, null, {});
    ::close(null);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0) << "reg add " << name;
  }
  // The callback must not lock the prefix again: LockWinePrefix opens the file anew, flock treats
  // that as a second holder, and beside an exclusive lock it would wait for ever. Hence
  // RunProgram, not RunRwmaxima, is used under the lock.
  run();
  if (other_locale) {
    // Puts the default locale's settings back before the lock is given up.
    RunProgram(ProgramOptions{}, RWMAXIMA_EXE);
  }
  ::close(lock);
}

std::vector<std::string> WineEnvironment(const std::vector<std::string>& env) {
  return RunEnvironment(env, true);
}

ProgramRun RunRwmaxima(const ProgramOptions& options) {
  std::string exe =
      options.executable.empty() ? RWMAXIMA_EXE : options.executable;
  // Linux programs do not touch the prefix, so they run without the lock.
  if (!IsWindowsProgram(exe)) return RunProgram(options, exe);
  ProgramRun run;
  InWinePrefix(options.env, options.user_settings,
               [&] { run = RunProgram(options, exe); });
  return run;
}

ProgramOptions ProgramTest::Options(const std::string& input) const {
  ProgramOptions options;
  options.input = input;
  // Relative paths in answers and arguments therefore resolve inside the test's own directory.
  options.cwd = dir_.path();
  return options;
}

ProgramRun ProgramTest::Run(const std::string& input,
                            std::vector<std::string> env) const {
  ProgramOptions options = Options(input);
  options.env = std::move(env);
  return RunRwmaxima(options);
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& command) {
  // The shared lock is held as long as the object lives. A run in another locale waits for it, so
  // a test must not start one on the same thread before this object is gone.
  lock_ = LockWinePrefix(false);
  int in_pipe[2], out_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  std::vector<std::string> wine_command = {kWineRun};
  wine_command.insert(wine_command.end(), command.begin(), command.end());
  pid_ =
      Spawn(wine_command, RunEnvironment({}, true), "", in_pipe[0], out_pipe[1],
            2, {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]});
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
}

BackgroundProgram::~BackgroundProgram() {
  // Closing the input comes first, since a helper that reads until its end would otherwise never
  // exit and waitpid would hang. The lock goes last, when the helper no longer uses the prefix.
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  if (lock_ >= 0) ::close(lock_);
}

void BackgroundProgram::WriteLine(const std::string& line) {
  std::string bytes = line + "\n";
  // A pipe may take part of the line, so the loop goes on from what was written; an interrupted
  // write is repeated.
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "the helper takes no input";
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string BackgroundProgram::ReadLine() {
  std::string line;
  char c;
  // Reads byte by byte so that nothing after the line end is taken from the pipe and lost to the
  // next call. It blocks until a line comes; at the end of the output it returns what it has, so
  // an empty line and the end look alike.
  while (::read(out_, &c, 1) == 1 && c != '\n') {
    if (c != '\r') line.push_back(c);
  }
  return line;
}

/*
 * Takes one run from the console dialogue to the result file and turns a failure into a report and
 * exit status 1. RunProgram starts the platform and has RunGuarded call Run, which gets its Period
 * from HoldDialogue and scans it day by day. The maxima are not held here: they are cleared before
 * the scan and written only after the reader has finished.
 */
#include "run/run_driver.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <string>

#include "base/calendar.h"
#include "base/console.h"
#include "base/worker_pool.h"
#include "grid/ascii_grid.h"
#include "grid/maxima.h"
#include "platform/platform.h"
#include "scan/rw_reader.h"

namespace {

using platform::LocalText;

void Run() {
  Period period = HoldDialogue(MomentValue(platform::Now()));

  ClearMaxima();
  {
    // The reader uses the pool, so it is declared second and destroyed first; the closing brace
    // ends both before the result is written.
    WorkerPool pool(WorkerPool::WidthsFor(platform::ProcessorCount()));
    RwReader reader(period.Pfad, period.datumZeitstart, period.AnzahlTage,
                    pool);
    double datumZeitcalc = period.datumZeitstart;
    // The count alone sets the length: with AnzahlTage 3 the start day and the two after it are
    // scanned, with 0 or less none, though Finish and the result file still follow.
    for (std::int32_t iTag = period.AnzahlTage; iTag >= 1; --iTag) {
      reader.ScanDay(datumZeitcalc);
      datumZeitcalc = NextDay(datumZeitcalc);
    }
    // The last files held are folded in before the result is written; one
    // cut since its hour ends the run here.
    reader.Finish();
  }

  WriteMaximaFile(period.ZielPfad, period.datumZeitstart, period.datumZeitende);
  // What the console still holds goes out at the end of the run.
  platform::ConsoleFlush();
  IoCheck();
}

void Report(const Exception& E) {
  WriteLine(E.KindName() + ": " + E.Message());
  platform::ConsoleFlush();
  IoCheck();
}

}  // namespace

Period HoldDialogue(double datumZeit) {
  WriteLine(LocalText("KORVALIS -TANDERIM-  ") + DateText(datumZeit) + "  " +
            TimeText(datumZeit));
  WriteLine(LocalText("Suchen nach 1h-Maxima aus RADOLAN RW binär Dateien"));
  WriteLine(LocalText(
      "Ausgabe in ASCII Format für ArcGIS Raster  (Version: 09.2016.1)"));
  WriteBlankLine();
  WriteLine(LocalText(
      "Ab welchem Start-Datum (TT.MM.JJJJ) möchten Sie Maxima suchen?"));
  WriteBlankLine();
  std::uint16_t Jahr = AskNumber("Jahr (JJJJ): ");
  std::uint16_t Monat = AskNumber("Monat  (MM): ");
  std::uint16_t Tag = AskNumber("Tag    (TT): ");
  // Encoded before the end date is asked, so an impossible start date ends the dialogue here.
  double datumZeitstart = EncodeDay(Jahr, Monat, Tag);
  WriteBlankLine();
  WriteLine(LocalText(
      "Bis zu welchem End-Datum (TT.MM.JJJJ) möchten Sie Maxima suchen?"));
  WriteBlankLine();
  Jahr = AskNumber("Jahr (JJJJ): ");
  Monat = AskNumber("Monat  (MM): ");
  Tag = AskNumber("Tag    (TT): ");
  double datumZeitende = EncodeDay(Jahr, Monat, Tag);
  std::int32_t AnzahlTage = DayCount(datumZeitstart, datumZeitende);
  WriteLine("Betrachteter Zeitraum:");
  WriteLine("  von Datum: " + DateText(datumZeitstart));
  WriteLine("  bis Datum: " + DateText(datumZeitende));
  WriteLine("Anzahl Tage: " + std::to_string(AnzahlTage));
  WriteBlankLine();
  std::string Pfad =
      AskLine(LocalText("Daten-Pfad für RW-Dateien (d:\\rw-format\\): "));
  std::string ZielPfad =
      AskLine(LocalText("Daten-Pfad für Ergebnis-Datei (d:\\rw-format\\): "));
  WriteBlankLine();
  return Period{datumZeitstart, datumZeitende, AnzahlTage, std::move(Pfad),
                std::move(ZielPfad)};
}

// What report raises leaves from inside a handler, where the sibling handler cannot catch it.
// Exceptions of other types pass through unreported.
int RunGuarded(const std::function<void()>& run,
               const std::function<void(const Exception& E)>& report) {
  try {
    run();
    return 0;
  } catch (const Exception& E) {
    report(E);
  } catch (const std::bad_alloc&) {
    report(EOutOfMemory());
  }
  return 1;
}

int RunProgram() {
  platform::StartProcess();
  return RunGuarded(Run, Report);
}

void LastResort(const Exception& E) {
  // Sixteen hex digits and the closing null fit the 32 bytes; address 0x401A2C is shown as
  // 0000000000401A2C.
  char address[32];
  std::snprintf(address, sizeof address, "%016llX",
                static_cast<unsigned long long>(
                    reinterpret_cast<std::uintptr_t>(E.Address())));
  std::string message = E.Message();
  // The test for empty comes first because back() needs a character; an empty message becomes a
  // lone full stop.
  if (message.empty() || message.back() != '.') message += '.';
  platform::ErrorWrite(LocalText("Exception ") + E.KindName() +
                       LocalText(" in Modul ") + platform::ExecutableName() +
                       LocalText(" bei ") + address + ".\r\n" + message +
                       "\r\n\r\n");
}

// SPDX-License-Identifier: GPL-3.0-or-later
// corvix-cli: the headless runner.  "simulate" runs the time simulation command of a drawing
// with the drawing's own settings, prints the error log as the message list shows it and
// writes a CSV table (and on request a PNG or SVG picture) per chart; "build" makes a drawing
// from a JSON description and "dump" describes one.  Exit status: 0 clean, 1 the log holds
// errors (or the command was refused), 2 bad usage or a file that cannot be read or written.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>

#include "app/CVX_ChartExport.h"
#include "app/CVX_DiagramJson.h"
#include "base/CVX_Multilingual.h"
#include "blocks/CVX_SourceBlocks.h"
#include "charts/CVX_ChartData.h"
#include "editor/CVX_TimeSimCommand.h"
#include "engine/CVX_ErrorLog.h"
#include "model/CVX_DrawFile.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_WindowContents.h"
#include "platform/CVX_QtCanvas.h"

namespace {

using namespace cvx;
namespace fs = std::filesystem;

// Dispatches on the first argument to Simulate, Build or Dump. Each failure of usage, reading or
// writing goes through Usage, which throws TUsageError; main catches it, prints one prefixed line
// on standard error and returns 2. Simulate loads the drawing, runs the time simulation command,
// prints the error log to standard output and then writes one CSV per non-empty chart, plus
// pictures on request. The Qt application is created only when a picture is actually going to be
// painted, and it lives until Simulate returns.
constexpr int kExitClean = 0;
constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;

// Pictures of charts, in pixels.
constexpr int kPictureWidth = 800;
constexpr int kPictureHeight = 500;

// A description larger than this is refused unread.
constexpr std::uintmax_t kMaxDescriptionBytes = 64u << 20;

// Printed to standard error with exit 2 when no argument is given, and to standard output with
// exit 0 for --help or -h.
const char* const kUsage =
    "usage: corvix-cli simulate FILE.cvx [--out DIR] [--png] [--svg]\n"
    "       corvix-cli build DIAGRAM.json -o FILE.cvx\n"
    "       corvix-cli dump FILE.cvx\n";

// A failure that ends the program with exit status 2 and one line on standard error.
struct TUsageError {
  // The message without the "corvix-cli: " prefix, which main adds when it prints it.
  std::string Text;
};

// Never returns, so an `if (...) Usage(...)` acts as a guard, and the unwinding destroys whatever
// the caller built, such as the picture support.
[[noreturn]] void Usage(const std::string& text) { throw TUsageError{text}; }

// Any std::exception from LoadDocumentFile becomes exit 2, not 1, with the file name in front of
// its text.
void LoadDocument(const fs::path& file, TWindowContents& document) {
  try {
    LoadDocumentFile(file, document);
  } catch (const std::exception& e) {
    Usage("cannot read " + file.string() + ": " + e.what());
  }
}

// The size is checked before any byte is read: a missing file fails in file_size, and anything
// over 64 MiB (67,108,864 bytes) is refused.
std::string ReadText(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) Usage("cannot read " + file.string() + ": " + ec.message());
  if (size > kMaxDescriptionBytes) Usage("cannot read " + file.string() + ": the file is too large");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A failed open leaves `in` failed without eof, so it is reported here; an empty file reads as
  // "" and passes.
  if (!in && !in.eof()) Usage("cannot read " + file.string());
  return text.str();
}

// Notes of the toolkit (a missing runtime folder, font substitutions) would break the rule of
// one line on standard error; only its failures are passed on.
void ToolkitMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  // Debug, info and warning messages are dropped.
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::cerr << "corvix-cli: " << text.toStdString() << '\n';
}

// The offscreen platform needs no display; the program keeps the C locale for numbers
// whatever the platform set up, so that files read and write the same everywhere.
class TPictureSupport {
 public:
  // The handler is installed before the application exists so that its startup notes are filtered.
  // The platform variable must be set before construction, because the plugin is chosen then; a
  // value the user already set is kept. The numeric locale is reset afterwards because
  // constructing the application may change it.
  TPictureSupport() {
    qInstallMessageHandler(&ToolkitMessage);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
    std::setlocale(LC_NUMERIC, "C");
  }

 private:
  // QGuiApplication keeps references to argc and argv, so these members must outlive m_app; being
  // declared before it, they are destroyed after it.
  int m_argc = 1;
  // Ten letters plus the terminating zero.
  char m_name[11] = "corvix-cli";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QGuiApplication> m_app;
};

// Shared by PNG and SVG, so both pictures have the same 800 by 500 layout.
void PaintChart(QPainter& painter, TChartData& data, TChartKind kind, const TSimProps& props) {
  ui::TQtCanvas canvas(painter);
  TExportChart chart(data, kind, props);
  chart.Paint(canvas, kPictureWidth, kPictureHeight);
}

void WritePng(const fs::path& file, TChartData& data, TChartKind kind, const TSimProps& props) {
  // RGB32 has no alpha, and the fill gives a white background because a new QImage's pixels are
  // not initialised.
  QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The painter lives only in this block, so it ends before the image is saved.
    QPainter painter(&image);
    PaintChart(painter, data, kind, props);
  }
  // save returns false for an unwritable path; that becomes exit 2.
  if (!image.save(QString::fromStdString(file.string()), "PNG")) Usage("cannot write " + file.string());
}

void WriteSvg(const fs::path& file, TChartData& data, TChartKind kind, const TSimProps& props) {
  QSvgGenerator generator;
  generator.setFileName(QString::fromStdString(file.string()));
  generator.setSize(QSize(kPictureWidth, kPictureHeight));
  // A view box equal to the size makes one SVG unit one picture pixel.
  generator.setViewBox(QRect(0, 0, kPictureWidth, kPictureHeight));
  generator.setTitle(QString::fromStdString(data.Title));
  {
    QPainter painter;
    if (!painter.begin(&generator)) Usage("cannot write " + file.string());
    PaintChart(painter, data, kind, props);
    painter.end();
  }
  std::error_code ec;
  // Write errors of the generator do not reach the painter, so the file itself is checked after
  // end: it must exist and not be empty.
  if (!fs::exists(file, ec) || fs::file_size(file, ec) == 0) Usage("cannot write " + file.string());
}

void WriteCsv(const fs::path& file, const TChartData& data, const TSimProps& props) {
  // Binary mode keeps the line ends as WriteChartDataCsv writes them, and trunc replaces an older
  // table.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) Usage("cannot write " + file.string());
  WriteChartDataCsv(out, data, props.SimTimeUnit);
  // Flushing first lets a buffered write error show up here rather than being lost in the
  // destructor.
  out.flush();
  if (!out) Usage("cannot write " + file.string());
}

// A word beginning with '-' is either a known option or rejected, so "-" alone is refused. The
// only plain word is the drawing; a second plain word is an error.
int Simulate(const std::vector<std::string>& args) {
  std::optional<fs::path> input;
  fs::path outDir = ".";
  bool png = false, svg = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--out" || a == "-o") {
      if (i + 1 >= args.size()) Usage(a + " needs a folder");
      // If --out is repeated, the last folder wins.
      outDir = args[++i];
    } else if (a == "--png") {
      png = true;
    } else if (a == "--svg") {
      svg = true;
    } else if (!a.empty() && a[0] == '-') {
      Usage("unknown option " + a);
    } else if (input) {
      Usage("more than one drawing given");
    } else {
      input = a;
    }
  }
  if (!input) Usage("simulate needs a drawing");

  TWindowContents document;
  LoadDocument(*input, document);
  // The drawing's own folder is made absolute against the current directory, so a relative FILE
  // still gives a full folder.
  SetSourceDataFolder(document.Drawing(), fs::absolute(*input).parent_path());
  TErrorLog log;
  TTimeSimCommand command(document, log);
  std::string refusal;
  // A refused run prints only the refusal, prints no log and writes no file.
  if (!command.Run(refusal)) {
    std::cerr << "corvix-cli: " << refusal << '\n';
    return kExitErrors;
  }
  std::vector<std::string> lines;
  log.ToStrings(lines);
  for (const std::string& line : lines) std::cout << line << '\n';

  // These three vectors, and names below, are indexed alike: time charts first, then XY charts.
  // The pointers borrow data owned by command, which outlives the loop.
  std::vector<TChartData*> charts;
  std::vector<TChartKind> kinds;
  std::vector<std::string> titles;
  for (const auto& d : command.ProbeData()) {
    charts.push_back(d.get());
    kinds.push_back(TChartKind::Time);
  }
  for (const auto& d : command.XYData()) {
    charts.push_back(d.get());
    kinds.push_back(TChartKind::XY);
  }
  for (const TChartData* d : charts) titles.push_back(d->Title);
  // names[i] is read for every chart index, so one name per title is needed.
  const std::vector<std::string> names = ChartFileNames(titles);
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec) Usage("cannot create " + outDir.string() + ": " + ec.message());
  std::unique_ptr<TPictureSupport> pictures;
  // Both conditions are needed, so a run with no charts never starts the toolkit.
  if ((png || svg) && !charts.empty()) pictures = std::make_unique<TPictureSupport>();
  const TSimProps& props = command.Props();
  for (std::size_t i = 0; i < charts.size(); ++i) {
    // A chart without lines writes nothing but keeps its name slot, so the other charts keep their
    // names.
    if (charts[i]->Lines().empty()) continue;
    const fs::path base = outDir / names[i];
    // replace_extension changes `file` in place and returns it, so each call swaps the extension
    // of the same base. For example, out/Response becomes out/Response.csv, then out/Response.png.
    // If a name holds a dot, the part after the last dot is replaced.
    fs::path file = base;
    WriteCsv(file.replace_extension(".csv"), *charts[i], props);
    std::cout << "wrote " << file.string() << '\n';
    if (png) {
      WritePng(file.replace_extension(".png"), *charts[i], kinds[i], props);
      std::cout << "wrote " << file.string() << '\n';
    }
    if (svg) {
      WriteSvg(file.replace_extension(".svg"), *charts[i], kinds[i], props);
      std::cout << "wrote " << file.string() << '\n';
    }
  }
  std::cout.flush();
  // A run that was aborted gives exit 1 even with a clean log; the files are written in either
  // case.
  return log.HasErrors() || command.Aborted() ? kExitErrors : kExitClean;
}

int Build(const std::vector<std::string>& args) {
  std::optional<fs::path> input, output;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" || a == "--out") {
      if (i + 1 >= args.size()) Usage(a + " needs a file");
      output = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      Usage("unknown option " + a);
    } else if (input) {
      Usage("more than one description given");
    } else {
      input = a;
    }
  }
  // Both a description and -o are required; their order on the command line does not matter.
  if (!input || !output) Usage("build needs a description and -o FILE.cvx");
  const std::string text = ReadText(*input);
  std::unique_ptr<TWindowContents> document;
  try {
    document = BuildDiagram(text);
  } catch (const EDiagramJsonError& e) {
    // Only EDiagramJsonError gets the description's path in front; other exceptions reach main's
    // generic handler, which also exits with 2.
    Usage(input->string() + ": " + e.what());
  }
  try {
    SaveDocumentFile(*output, *document, false);
  } catch (const std::exception& e) {
    Usage("cannot write " + output->string() + ": " + e.what());
  }
  return kExitClean;
}

int Dump(const std::vector<std::string>& args) {
  // Exactly one argument, and it must not look like an option.
  if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-')) Usage("dump needs one drawing");
  TWindowContents document;
  LoadDocument(args[0], document);
  std::cout << DumpDiagram(document);
  std::cout.flush();
  // A failed write to standard output gives 2.
  return std::cout ? kExitClean : kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before anything formats or parses numbers; TPictureSupport restores LC_NUMERIC after Qt
  // starts.
  std::setlocale(LC_ALL, "C");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return kExitClean;
  }
  try {
    // The language setup is inside the try, so its failures also end with one line and exit 2.
    TAppLanguage language{fs::path(argv[0]).parent_path()};
    language.Start(SystemLanguage([](const char* name) { return std::getenv(name); }), nullptr);
    // Registration comes before the command runs, since each command reads or builds a drawing.
    RegisterDiagramClasses();
    const std::string command = args[0];
    // The command word is removed, so each handler sees only its own arguments.
    args.erase(args.begin());
    if (command == "simulate") return Simulate(args);
    if (command == "build") return Build(args);
    if (command == "dump") return Dump(args);
    // Usage throws, so control never falls off the end of main here.
    Usage("unknown command " + command);
  } catch (const TUsageError& e) {
    std::cerr << "corvix-cli: " << e.Text << '\n';
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "corvix-cli: " << e.what() << '\n';
    return kExitUsage;
  }
}

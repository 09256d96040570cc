// command_line.cpp - Options of the command-line mode, read with QCommandLineParser.
#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "decode_command.h"

namespace tirvo {
namespace {

void Usage(const QString& problem) {
  std::fprintf(stderr, "tirvo2-decoder: %s\nTry 'tirvo2-decoder --help' for more information.\n",
               problem.toLocal8Bit().constData());
}

}  // namespace

bool WantsCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "--", 2) == 0 || std::strcmp(a, "-h") == 0 || std::strcmp(a, "-?") == 0 ||
        std::strcmp(a, "-v") == 0) {
      return true;
    }
  }
  return false;
}

std::optional<QString> FileToOpen(const QStringList& arguments) {
  if (arguments.size() < 2 || arguments.at(1).isEmpty()) return std::nullopt;
  return arguments.at(1);
}

ParsedCommand ParseCommandLine(const QStringList& arguments) {
  ParsedCommand result;
  auto usage = [&result](const QString& problem) {
    result.kind = ParsedCommand::Kind::kUsageError;
    result.text = problem;
    return result;
  };

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Decodes every telemetry frame of a TIRVO-2 CW beacon log or decoder capture.\n"
      "Without options, starts the window; with FILE alone, opens FILE in it."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                QStringLiteral("Show these options."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version."));
  const QCommandLineOption decode(QStringLiteral("decode"), QStringLiteral("Decode FILE, or standard input for -."),
                                  QStringLiteral("FILE"));
  const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("Write csv (the default) or jsonl."),
                                  QStringLiteral("csv|jsonl"), QStringLiteral("csv"));
  const QCommandLineOption output(QStringLiteral("output"),
                                  QStringLiteral("Write to FILE, replaced only once complete, instead of standard output."),
                                  QStringLiteral("FILE"));
  const QCommandLineOption capture(QStringLiteral("capture"),
                                   QStringLiteral("The input is a CW decoder's capture: beacons are cut at call signs and "
                                                  "stamps, and each frame takes its stamp's UTC time."));
  const QCommandLineOption follow(QStringLiteral("follow"),
                                  QStringLiteral("Keep reading as the input grows, writing each frame as it arrives, "
                                                 "until interrupted."));
  const QCommandLineOption submit(QStringLiteral("submit"),
                                  QStringLiteral("Share every frame with a reception time with this SiDS server."),
                                  QStringLiteral("URL"));
  const QCommandLineOption source(QStringLiteral("source"), QStringLiteral("The station's call sign, for --submit."),
                                  QStringLiteral("CALL"));
  const QCommandLineOption latitude(QStringLiteral("latitude"),
                                    QStringLiteral("The station's latitude in degrees, north positive, for --submit."),
                                    QStringLiteral("DEG"));
  const QCommandLineOption longitude(QStringLiteral("longitude"),
                                     QStringLiteral("The station's longitude in degrees, east positive, for --submit."),
                                     QStringLiteral("DEG"));
  const QCommandLineOption norad(QStringLiteral("norad"), QStringLiteral("The satellite's NORAD number, for --submit."),
                                 QStringLiteral("N"));
  const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                  QStringLiteral("With --submit: print the requests on standard error instead of sending them."));
  parser.addOptions({help, version, decode, format, output, capture, follow, submit, source, latitude, longitude, norad, dryRun});

  if (!parser.parse(arguments)) return usage(parser.errorText());
  if (parser.isSet(help)) {
    result.kind = ParsedCommand::Kind::kHelp;
    result.text = parser.helpText();
    return result;
  }
  if (parser.isSet(version)) {
    result.kind = ParsedCommand::Kind::kVersion;
    return result;
  }
  if (!parser.positionalArguments().isEmpty()) {
    return usage(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
  }
  if (!parser.isSet(decode)) return usage(QStringLiteral("--decode FILE is needed"));

  DecodeOptions& options = result.options;
  options.input = parser.value(decode);
  options.output = parser.value(output);
  const QString formatName = parser.value(format);
  if (formatName == QLatin1String("csv")) {
    options.format = RowFormat::kCsv;
  } else if (formatName == QLatin1String("jsonl")) {
    options.format = RowFormat::kJsonLines;
  } else {
    return usage(QStringLiteral("unknown format '%1' (csv or jsonl)").arg(formatName));
  }
  if (options.input.isEmpty() || (parser.isSet(output) && options.output.isEmpty())) {
    return usage(QStringLiteral("an empty file name"));
  }
  options.capture = parser.isSet(capture);
  options.follow = parser.isSet(follow);

  const bool sharing = parser.isSet(submit);
  for (const QCommandLineOption* o : {&source, &latitude, &longitude, &norad, &dryRun}) {
    if (!sharing && parser.isSet(*o)) return usage(QStringLiteral("--%1 goes with --submit").arg(o->names().constFirst()));
  }
  if (sharing) {
    StationSettings station;
    station.serverUrl = parser.value(submit);
    station.callSign = parser.value(source).toUpper();
    bool latOk = false, lonOk = false, noradOk = false;
    const double lat = parser.value(latitude).toDouble(&latOk);
    const double lon = parser.value(longitude).toDouble(&lonOk);
    if (latOk) station.latitude = lat;
    if (lonOk) station.longitude = lon;
    station.noradId = parser.value(norad).toInt(&noradOk);
    if (!noradOk) station.noradId = 0;
    station.share = true;
    const QString missing = station.Missing();
    if (!missing.isEmpty()) return usage(QStringLiteral("--submit needs %1").arg(missing));
    options.submit = station;
    options.dryRun = parser.isSet(dryRun);
  }
  result.kind = ParsedCommand::Kind::kDecode;
  return result;
}

int RunCommandLine(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The same settings and queue of frames to share as the window's.
  QCoreApplication::setOrganizationName(QStringLiteral("tirvo2-decoder"));
  QCoreApplication::setApplicationName(QStringLiteral("tirvo2-decoder"));
  const ParsedCommand command = ParseCommandLine(QCoreApplication::arguments());
  switch (command.kind) {
    case ParsedCommand::Kind::kUsageError:
      Usage(command.text);
      return 2;
    case ParsedCommand::Kind::kHelp:
      std::fputs(command.text.toLocal8Bit().constData(), stdout);
      return 0;
    case ParsedCommand::Kind::kVersion:
      std::printf("tirvo2-decoder %s\n", TIRVO_VERSION);
      return 0;
    case ParsedCommand::Kind::kDecode:
      break;
  }
  return RunDecode(command.options, stderr);
}

}  // namespace tirvo

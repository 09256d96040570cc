// command_line.cpp - Options of the command-line mode, read with QCommandLineParser.
#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>
#include <cstdio>
#include <QHash>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>

#include "audio/sound_reader.h"
#include "audio/start_time.h"
#include "station/satnogs_network.h"
#include "decoder/reception_time.h"
#include "decode_command.h"

namespace tirvo {
namespace {

// Two lines go to standard error: what is wrong, and where to find help. The problem often quotes
// the user's own arguments, so it is handed over as a %s value; a percent sign in it is printed as
// it stands and not read as a format.
void Usage(const QString& problem) {
  std::fprintf(stderr, "tirvo2-decoder: %s\nTry 'tirvo2-decoder --help' for more information.\n",
               problem.toLocal8Bit().constData());
}

}  // namespace

namespace {

// Qt's own options of a window program, which QApplication takes out of the
// arguments itself; the first group takes a value.
constexpr const char* kQtOptionsWithValue[] = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                               "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-style",
                                               "-stylesheet", "-session", "-display", "-geometry"};
// These stand alone, so the scan in WantsCommandLine steps over one argument for them and over two
// for the group above. An option put in the wrong group would swallow the file name after it, or
// have its value counted as a file.
constexpr const char* kQtFlags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};

// Whole strings are compared, so "-style=fusion" does not match "-style" here. The names must be
// passed as an array, not as a pointer, since std::begin and std::end take the length from its
// type.
bool IsOneOf(const char* arg, const auto& names) {
  return std::any_of(std::begin(names), std::end(names), [arg](const char* n) { return std::strcmp(arg, n) == 0; });
}

// "-style=fusion": one of Qt's options with its value in the same argument.
bool IsQtOptionWithValueJoined(const char* arg) {
  // For "-style=fusion" the name is the range up to the equals sign, "-style", which is then
  // looked up. Only the group with values is searched: "-reverse=1" is not taken as Qt's and so
  // counts as an option for the command line.
  const char* equals = std::strchr(arg, '=');
  if (!equals) return false;
  const std::string name(arg, equals);
  return IsOneOf(name.c_str(), kQtOptionsWithValue);
}

}  // namespace

// Scans the raw arguments before any application object is needed and returns at the first one
// that settles the matter. "-style fusion pass.txt" gives false: the style and its value are
// passed over and one file remains. "a.txt b.txt" gives true at the second name, and so does
// "--help" at once.
bool WantsCommandLine(int argc, char** argv) {
  // Anything but Qt's own options and one file to open is for the command
  // line, which then says what is wrong: an unknown option never starts a
  // window (that may have no display to start on).
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (IsOneOf(a, kQtOptionsWithValue)) {
      // Passes over the option's value as well, so that it is not counted as a file. When the
      // option is the last argument, i moves past argc and the loop simply ends.
      ++i;
      continue;
    }
    if (IsOneOf(a, kQtFlags) || IsQtOptionWithValueJoined(a)) continue;
    // A lone "-" has nothing after its dash, so it is not an option here and is counted as a file
    // name below.
    if (a[0] == '-' && a[1] != '\0') return true;
    if (++files > 1) return true;
  }
  return false;
}

// Takes the first argument after the program's name as it stands, without looking for options. It
// therefore relies on a list from which Qt's own options are already gone; with "-style" still in
// it, that would be returned as the file. No argument, or an empty one, means nothing to open.
std::optional<QString> FileToOpen(const QStringList& arguments) {
  if (arguments.size() < 2 || arguments.at(1).isEmpty()) return std::nullopt;
  return arguments.at(1);
}

// Checks run from the general to the particular: the spelling of the raw arguments, Qt's parse,
// repeated options, help and version, the choice of one task, which options go with it, and last
// the values. The first failure ends the parse, so one problem is told at a time. Later steps lean
// on earlier ones: values are read without asking again whether their option fits the task.
ParsedCommand ParseCommandLine(const QStringList& arguments) {
  ParsedCommand result;
  // Works on the one result by reference and returns a copy, so that a check can end the parse
  // with "return usage(...)". Fields filled before the failure stay in that copy; a caller must
  // look at kind before it uses anything else.
  auto usage = [&result](const QString& problem) {
    result.kind = ParsedCommand::Kind::kUsageError;
    result.text = problem;
    return result;
  };

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Decodes every telemetry frame of a TIRVO-2 CW beacon log, decoder capture or recording,\n"
      "and keeps frames in the station database.\n"
      "Without options, starts the window; with FILE alone, opens FILE in it."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                QStringLiteral("Show these options."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version."));
  const QCommandLineOption decode(QStringLiteral("decode"), QStringLiteral("Decode FILE, or standard input for -. Recordings named after it, and a "
                                                 "folder's, are heard together: a beacon several stations heard "
                                                 "comes out once, combined."),
                                  QStringLiteral("FILE"));
  // The default makes value(format) "csv" when the option is absent, while isSet(format) stays
  // false. The check of which options fit the task relies on this: --import without --format is
  // not refused for a format nobody gave.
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
  const QCommandLineOption audioRate(QStringLiteral("audio-rate"),
                                     QStringLiteral("The input is raw signed 16-bit little-endian mono samples at HZ."),
                                     QStringLiteral("HZ"));
  const QCommandLineOption start(QStringLiteral("start"),
                                 QStringLiteral("When the recording started, in UTC (2026-12-13T10:15:00Z, "
                                                "2026-12-13T10:15Z...); otherwise a stamp in its file name, or no time."),
                                 QStringLiteral("TIME"));
  const QCommandLineOption progress(QStringLiteral("progress"),
                                    QStringLiteral("Show how much of a recording is decoded, on a terminal."));
  const QCommandLineOption archive(QStringLiteral("archive"),
                                   QStringLiteral("Store the decoded frames in the station database."));
  const QCommandLineOption database(QStringLiteral("database"),
                                    QStringLiteral("The station database (default: station.sqlite in the data folder)."),
                                    QStringLiteral("FILE"));
  const QCommandLineOption import(QStringLiteral("import"),
                                  QStringLiteral("Add a file of frames (this program's CSV or JSON Lines, or SatNOGS "
                                                 "DB's timestamp|frame export), or standard input for -, to the station "
                                                 "database."),
                                  QStringLiteral("FILE"));
  const QCommandLineOption history(QStringLiteral("history"),
                                   QStringLiteral("Write the stored frames of a span, oldest first."));
  const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("With --history: from this UTC time or date."),
                                QStringLiteral("TIME"));
  const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("With --history: up to this UTC time or date."),
                              QStringLiteral("TIME"));
  const QCommandLineOption network(QStringLiteral("network"),
                                   QStringLiteral("Decode every SatNOGS network observation of the satellite --norad from "
                                                  "--from to --to, each station's audio combined with the others'."));
  const QCommandLineOption token(QStringLiteral("token"), QStringLiteral("With --network: the network's API token."),
                                 QStringLiteral("KEY"));
  const QCommandLineOption cache(QStringLiteral("cache"),
                                 QStringLiteral("With --network: keep the observations' audio here (default: the user's "
                                                "cache folder)."),
                                 QStringLiteral("DIR"));
  const QCommandLineOption networkServer(QStringLiteral("network-server"),
                                         QStringLiteral("With --network: the network's address (default: %1).")
                                             .arg(QLatin1String(kSatnogsNetworkServer)),
                                         QStringLiteral("URL"));
  const QCommandLineOption perStation(QStringLiteral("per-station"),
                                      QStringLiteral("With several recordings: after each combined frame, each station's "
                                                     "own frame of that beacon, its recording named."));
  // The one list of options: it registers them with the parser and tells the scan below which of
  // them take a value. An option declared above but left out here would be refused as unknown. The
  // pointers are to locals of this function and must not outlive it.
  const std::initializer_list<const QCommandLineOption*> all{
      &help,   &version,   &decode,    &format, &output,   &capture,  &follow,   &submit, &source,  &latitude, &longitude,
      &norad,  &dryRun,    &audioRate, &start,  &progress, &archive,  &database, &import, &history, &from,     &to,
      &network, &token,    &cache,     &networkServer, &perStation};
  for (const QCommandLineOption* o : all) parser.addOption(*o);

  // One dash is for the one-letter options only: "-decode" is a mistake,
  // not six options run together.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments.at(i);
    // After "--" everything is a file name, even with a leading dash, so the spelling check stops
    // here.
    if (a == QLatin1String("--")) break;
    if (a.startsWith(QLatin1String("--")) && !a.contains('=')) {
      // The next argument is this option's value, even when it starts with a dash ("--latitude -33.9").
      for (const QCommandLineOption* o : all) {
        // Only an option declared with a value name takes the next argument. After a plain switch
        // such as --capture the next argument is still examined, so "--capture -decode" is caught.
        if (o->valueName().isEmpty()) continue;
        if (o->names().contains(a.mid(2))) ++i;
      }
      continue;
    }
    // Longer than two characters lets "-h", "-v", "-?" and a lone "-" through to the parser. An
    // unknown single letter such as "-x" passes too and is refused by the parse itself.
    if (a.size() > 2 && a.startsWith('-') && !a.startsWith(QLatin1String("--"))) {
      // Drops the dash and anything from the equals sign on: "-format=csv" gives "format", which
      // is a known name, so the message suggests --format.
      const QString name = a.mid(1).section('=', 0, 0);
      QString hint;
      for (const QCommandLineOption* o : all) {
        // One-letter names get no hint: "-h=1" leaves "h", and "--h" is not the usual spelling to
        // suggest.
        if (o->names().contains(name) && name.size() > 1) hint = QStringLiteral(" (did you mean --%1?)").arg(name);
      }
      return usage(QStringLiteral("unknown option '%1'%2").arg(a.section('=', 0, 0), hint));
    }
  }
  // parse() only reports failure, whereas QCommandLineParser's process() would print a message and
  // exit by itself. This way errors travel back in the result like the others, and RunCommandLine
  // alone decides on output and exit status. A failed parse comes before help, so --help beside an
  // unknown option is still an error.
  if (!parser.parse(arguments)) return usage(parser.errorText());
  // Each option once: a second value would silently win over the first.
  {
    QStringList seen;
    // optionNames() lists a name once for each time it was given, in the spelling used, which is
    // what makes repeats visible.
    for (const QString& name : parser.optionNames()) {
      QString canonical = name;
      for (const QCommandLineOption* o : {&help, &version}) {
        // Help and version have several spellings, so each is reduced to the last of its names
        // before comparing. Without this "-v --version" would pass as two different options.
        if (o->names().contains(name)) canonical = o->names().constLast();
      }
      if (seen.contains(canonical)) return usage(QStringLiteral("--%1 is given more than once").arg(canonical));
      seen << canonical;
    }
  }
  // Answered before a task is asked for, so "--help" alone, or beside options that do not fit
  // together, still shows the options.
  if (parser.isSet(help)) {
    result.kind = ParsedCommand::Kind::kHelp;
    result.text = parser.helpText();
    return result;
  }
  if (parser.isSet(version)) {
    result.kind = ParsedCommand::Kind::kVersion;
    return result;
  }
  // Names after --decode's own are more recordings of the same passes.
  if (!parser.positionalArguments().isEmpty() && !parser.isSet(decode)) {
    // Without --decode a bare file name has no task to belong to. With it, "--decode a.ogg b.ogg"
    // makes a.ogg the option's value and leaves b.ogg as a positional argument, picked up further
    // down as one more input.
    return usage(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
  }
  // One task at a time, and each option with the task it belongs to.
  const int tasks = int(parser.isSet(decode)) + int(parser.isSet(import)) + int(parser.isSet(history)) + int(parser.isSet(network));
  if (tasks == 0) return usage(QStringLiteral("--decode FILE, --import FILE, --history or --network is needed"));
  if (tasks > 1) return usage(QStringLiteral("only one of --decode, --import, --history and --network at a time"));
  const bool sharing = parser.isSet(submit);
  // True when the option is absent or allowed. Otherwise it leaves the message in result.text and
  // returns false, which the chain below turns into a usage error.
  auto belongs = [&](const QCommandLineOption& option, bool allowed, const char* with) -> bool {
    if (!parser.isSet(option) || allowed) return true;
    result.text = QStringLiteral("--%1 goes with %2").arg(option.names().constFirst(), QLatin1String(with));
    return false;
  };
  const bool fromNetwork = parser.isSet(network);
  // The network's observations are decoded as recordings named on --decode are.
  const bool decoding = parser.isSet(decode) || fromNetwork;
  // The chain stops at the first misfit, so result.text holds that one message. With several
  // misplaced options, the order of the tests here decides which is named.
  if (!belongs(capture, parser.isSet(decode), "--decode") || !belongs(follow, parser.isSet(decode), "--decode") ||
      !belongs(audioRate, parser.isSet(decode), "--decode") || !belongs(start, parser.isSet(decode), "--decode") ||
      !belongs(progress, decoding, "--decode or --network") || !belongs(archive, decoding, "--decode or --network") ||
      !belongs(submit, decoding, "--decode or --network") ||
      !belongs(format, !parser.isSet(import), "--decode, --network or --history") ||
      !belongs(output, !parser.isSet(import), "--decode, --network or --history") ||
      !belongs(from, parser.isSet(history) || fromNetwork, "--history or --network") ||
      !belongs(to, parser.isSet(history) || fromNetwork, "--history or --network") ||
      !belongs(token, fromNetwork, "--network") || !belongs(cache, fromNetwork, "--network") ||
      !belongs(networkServer, fromNetwork, "--network") || !belongs(perStation, decoding, "--decode or --network") ||
      !belongs(source, sharing || parser.isSet(archive) || parser.isSet(import), "--submit, --archive or --import") ||
      !belongs(database, !decoding || sharing || parser.isSet(archive), "--archive, --submit, --import or --history")) {
    return usage(result.text);
  }
  // An empty output path means standard output further on, so an empty name that was really given,
  // for instance from an unset shell variable, is refused here and not mistaken for that.
  if (parser.isSet(output) && parser.value(output).isEmpty()) return usage(QStringLiteral("an empty file name"));
  RowFormat rowFormat = RowFormat::kCsv;
  {
    const QString formatName = parser.value(format);
    if (formatName == QLatin1String("jsonl")) {
      rowFormat = RowFormat::kJsonLines;
    } else if (formatName != QLatin1String("csv")) {
      return usage(QStringLiteral("unknown format '%1' (csv or jsonl)").arg(formatName));
    }
  }
  // The same for the database: an empty path later stands for the one in the data folder, and an
  // empty argument must not quietly select it.
  if (parser.isSet(database) && parser.value(database).isEmpty()) return usage(QStringLiteral("an empty file name"));

  // Import and history fill only result.database and return from within this block; the decode
  // options below are not touched for them.
  if (!decoding) {
    DatabaseCommand& command = result.database;
    command.database = parser.value(database);
    command.format = rowFormat;
    command.output = parser.value(output);
    command.station = parser.value(source).trimmed().toUpper();
    if (parser.isSet(import)) {
      command.importFile = parser.value(import);
      if (command.importFile.isEmpty()) return usage(QStringLiteral("an empty file name"));
      result.kind = ParsedCommand::Kind::kImport;
      return result;
    }
    // One pass handles both bounds; the flag says whether the bound is the end of the span. "--to
    // 2026-12-13" becomes that day's midnight plus 86399999 ms, its last millisecond. A bound not
    // given stays empty, which RunHistory reads as no limit on that side.
    for (const auto& [option, end, target] : {std::tuple{&from, false, &command.fromMs}, std::tuple{&to, true, &command.toMs}}) {
      if (!parser.isSet(*option)) continue;
      *target = ParseSpanTime(parser.value(*option), end);
      if (!*target) {
        return usage(QStringLiteral("--%1 '%2' is not a UTC date or time such as 2026-12-13 or 2026-12-13T10:15Z")
                         .arg(option->names().constFirst(), parser.value(*option)));
      }
    }
    // Equal or overlapping texts are fine: "--from 2026-12-13 --to 2026-12-13" runs from the first
    // to the last millisecond of that day. Only a span that ends before it starts is refused.
    if (command.fromMs && command.toMs && *command.fromMs > *command.toMs) {
      return usage(QStringLiteral("--from %1 comes after --to %2").arg(parser.value(from), parser.value(to)));
    }
    result.kind = ParsedCommand::Kind::kHistory;
    return result;
  }

  DecodeOptions& options = result.options;
  options.output = parser.value(output);
  options.format = rowFormat;
  if (fromNetwork) {
    NetworkOptions n;
    bool ok = false;
    // toInt must read the whole text, so "123abc" leaves ok false, as does the empty value of an
    // absent option. Zero and negative numbers are refused by the test that follows.
    n.noradId = parser.value(norad).trimmed().toInt(&ok);
    if (!parser.isSet(norad) || !ok || n.noradId <= 0) return usage(QStringLiteral("--network needs --norad N, the satellite's NORAD number"));
    // Both bounds are required here, unlike for --history, where a missing one leaves that side
    // open.
    if (!parser.isSet(from) || !parser.isSet(to)) return usage(QStringLiteral("--network needs the span: --from TIME and --to TIME"));
    const auto fromMs = ParseSpanTime(parser.value(from), false), toMs = ParseSpanTime(parser.value(to), true);
    if (!fromMs || !toMs) {
      return usage(QStringLiteral("--from '%1' or --to '%2' is not a UTC date or time such as 2026-12-13T10:15Z")
                       .arg(parser.value(from), parser.value(to)));
    }
    if (*fromMs > *toMs) return usage(QStringLiteral("--from %1 comes after --to %2").arg(parser.value(from), parser.value(to)));
    n.fromMs = *fromMs;
    n.toMs = *toMs;
    n.token = parser.value(token).trimmed();
    n.cache = parser.value(cache);
    n.server = parser.isSet(networkServer) ? parser.value(networkServer) : QString::fromLatin1(kSatnogsNetworkServer);
    const QUrl server(n.server);
    if (!server.isValid() || (server.scheme() != QLatin1String("https") && server.scheme() != QLatin1String("http")) ||
        server.host().isEmpty()) {
      return usage(QStringLiteral("--network-server '%1' is not an http or https address").arg(n.server));
    }
    // Set only for --network. Both sources end as kDecode, so this member is what tells a network
    // run from one over named inputs.
    options.network = n;
  } else {
    options.input = parser.value(decode);
    options.moreInputs = parser.positionalArguments();
    // An empty and a null QString compare equal, so contains(QString()) finds an empty argument
    // anywhere among the further names.
    if (options.input.isEmpty() || options.moreInputs.contains(QString())) return usage(QStringLiteral("an empty file name"));
  }
  // One start time cannot be true of several recordings. The network case does not reach this with
  // --start set, as that option was already refused without --decode.
  if (!options.moreInputs.isEmpty() && parser.isSet(start)) {
    return usage(QStringLiteral("--start is for one recording; several are timed by the stamps in their names"));
  }
  options.perStation = parser.isSet(perStation);
  options.capture = parser.isSet(capture);
  options.follow = parser.isSet(follow);
  options.progress = parser.isSet(progress);
  options.archive = parser.isSet(archive);
  options.database = parser.value(database);
  options.station = parser.value(source).trimmed().toUpper();
  if (parser.isSet(audioRate)) {
    bool ok = false;
    const double rate = parser.value(audioRate).trimmed().toDouble(&ok);
    if (!ok || !(rate >= audio::kMinSampleRate && rate <= audio::kMaxSampleRate)) {
      return usage(QStringLiteral("--audio-rate '%1' is not a sample rate from 8000 to 192000 Hz").arg(parser.value(audioRate)));
    }
    if (options.capture) return usage(QStringLiteral("--capture is for text, not for the samples of --audio-rate"));
    options.audioRate = rate;
  }
  if (parser.isSet(start)) {
    // Two separate refusals follow: text that cannot be read as a time, and a time that reads well
    // but is implausible against the present clock. The second function returns its reason as
    // text, empty when there is none. Without --start, startMs stays unset.
    options.startMs = audio::ParseStartOption(parser.value(start).toStdString());
    if (!options.startMs) {
      return usage(QStringLiteral("--start '%1' is not a UTC date or time such as 2026-12-13T10:15:00Z or 2026-12-13T10:15Z")
                       .arg(parser.value(start)));
    }
    if (const std::string why = ImplausibleReception(*options.startMs, ClockNowMs()); !why.empty()) {
      return usage(QStringLiteral("--start '%1' is %2: no recording of a satellite can have started then")
                       .arg(parser.value(start), QString::fromStdString(why)));
    }
  }

  for (const QCommandLineOption* o : {&latitude, &longitude, &dryRun}) {
    if (!sharing && parser.isSet(*o)) return usage(QStringLiteral("--%1 goes with --submit").arg(o->names().constFirst()));
  }
  // --norad serves two tasks, choosing the observations of --network and naming the satellite for
  // --submit, so it is tested apart from the options that go with --submit alone.
  if (!sharing && !fromNetwork && parser.isSet(norad)) return usage(QStringLiteral("--norad goes with --submit or --network"));
  if (sharing) {
    StationSettings station;
    station.serverUrl = parser.value(submit);
    station.callSign = parser.value(source).toUpper();
    // A value given is read whole, or named as wrong; never taken as missing.
    for (const auto& [option, target] : {std::pair{&latitude, &station.latitude}, std::pair{&longitude, &station.longitude}}) {
      // A coordinate not given is left untouched, so that Missing() below can name it.
      if (!parser.isSet(*option)) continue;
      bool ok = false;
      const double value = parser.value(*option).trimmed().toDouble(&ok);
      // The whole text must be a number in C notation: "48.1N" and "48,1" are both refused, not
      // cut down to 48.
      if (!ok) return usage(QStringLiteral("--%1 '%2' is not a number").arg(option->names().constFirst(), parser.value(*option)));
      *target = value;
    }
    if (parser.isSet(norad)) {
      // With --network as well, this is the same value already checked above; one --norad serves
      // both uses.
      bool ok = false;
      station.noradId = parser.value(norad).trimmed().toInt(&ok);
      if (!ok || station.noradId <= 0) {
        return usage(QStringLiteral("--norad '%1' is not a positive whole number").arg(parser.value(norad)));
      }
    }
    station.share = true;
    // What is missing is asked for before what is wrong, so an option left out is reported as
    // needed and not as a bad value.
    const QString missing = station.Missing();
    if (!missing.isEmpty()) return usage(QStringLiteral("--submit needs %1").arg(missing));
    if (const auto problem = station.Problem()) {
      // Turns the settings' field into the option the user typed, so the message points at the
      // command line. Built once, on first use. value() gives an empty string for a field not
      // listed, so a new field needs its entry here or its message will start with a bare colon.
      static const QHash<SettingsProblem::Field, QString> optionOf{
          {SettingsProblem::Field::kCallSign, QStringLiteral("--source")},
          {SettingsProblem::Field::kLatitude, QStringLiteral("--latitude")},
          {SettingsProblem::Field::kLongitude, QStringLiteral("--longitude")},
          {SettingsProblem::Field::kNorad, QStringLiteral("--norad")},
          {SettingsProblem::Field::kServer, QStringLiteral("--submit")}};
      return usage(QStringLiteral("%1: %2").arg(optionOf.value(problem->field), problem->message));
    }
    options.submit = station;
    options.dryRun = parser.isSet(dryRun);
  }
  // Reached only when all checks have passed; a failure on the way has returned kUsageError
  // instead.
  result.kind = ParsedCommand::Kind::kDecode;
  return result;
}

// Builds a QCoreApplication, which needs no display, then parses and hands over to one command,
// whose return value is the exit status. A usage error gives 2; help and version give 0 and go to
// standard output, so they can be piped.
int RunCommandLine(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The same settings and queue of frames to share as the window's.
  QCoreApplication::setOrganizationName(QStringLiteral("tirvo2-decoder"));
  // Both names have to be set before a command runs: Qt builds the AppDataLocation folder from
  // them, and DatabasePath and RunHistory look for station.sqlite there.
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
    case ParsedCommand::Kind::kImport:
      return RunImport(command.database, stderr);
    case ParsedCommand::Kind::kHistory:
      return RunHistory(command.database, stderr);
    // Leaves the switch for RunDecode below. There is no default, so a new kind without a case of
    // its own would also end up being decoded.
    case ParsedCommand::Kind::kDecode:
      break;
  }
  return RunDecode(command.options, stderr);
}

}  // namespace tirvo

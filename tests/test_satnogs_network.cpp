// test_satnogs_network.cpp - A pass fetched from a SatNOGS network of the test's own on 127.0.0.1: pages, a rate limit, missing and broken audio, a hang, the cache.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <sndfile.h>

#include "audio/synth.h"
#include "cli/command_line.h"
#include "cli/decode_command.h"
#include "station/satnogs_network.h"
#include "station/station_database.h"
#include "support/files.h"
#include "support/satnogs_server.h"

using namespace tirvo;
using tirvo::testing::kNetworkFrames;
using tirvo::testing::Network;
using tirvo::testing::ReadAll;

namespace {

// Runs one command line inside the test process and gives back the exit status with everything
// said. The program name goes in front because the parser is given a whole argument list.
std::pair<int, QString> Run(const QStringList& args) {
  ParsedCommand command = ParseCommandLine(QStringList{"tirvo2-decoder"} + args);
  // A line the parser does not turn into a decode ends here with status 2 and the parser's own
  // text, so RunDecode never starts for it.
  if (command.kind != ParsedCommand::Kind::kDecode) return {2, command.text};
  // The hanging download is given up on soon.
  if (command.options.network) command.options.network->timeoutMs = 1500;
  // RunDecode writes its messages to a C stream; a temporary file catches them and is removed by
  // itself when closed.
  std::FILE* errors = std::tmpfile();
  const int status = RunDecode(command.options, errors);
  // The stream stands at its end after the writing, and C requires a reposition between writing
  // and reading the same stream.
  std::rewind(errors);
  // At most 65536 bytes are read back; the resize then cuts the buffer to what fread really got,
  // so no zero bytes trail the text.
  QByteArray said(1 << 16, '\0');
  said.resize(static_cast<qsizetype>(std::fread(said.data(), 1, static_cast<std::size_t>(said.size()), errors)));
  std::fclose(errors);
  return {status, QString::fromLocal8Bit(said)};
}

}  // namespace

// Qt Test calls each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. The class has no fields, so tests share nothing and each makes its own folder where it
// needs one.
class TestSatnogsNetwork : public QObject {
  Q_OBJECT

 private slots:
  // The pages and their entries as the API gives them.
  void parsing_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("observations");  // -1: refused
    QTest::newRow("two, one without audio")
        << QByteArray("[{\"id\":7,\"start\":\"2026-12-13T10:20:30Z\",\"payload\":\"https://x/a.ogg\"},{\"id\":8,\"start\":\"2026-12-13T10:21:00Z\",\"payload\":null}]")
        << 2;
    QTest::newRow("an entry without a start is left out") << QByteArray("[{\"id\":7},{\"id\":8,\"start\":\"2026-12-13T10:21:00Z\"}]") << 1;
    // Both entries are dropped, one for a quoted id and one for a fraction, yet the list itself is
    // accepted: 0 here, not -1.
    QTest::newRow("an id that is no whole number") << QByteArray("[{\"id\":\"7\",\"start\":\"2026-12-13T10:21:00Z\"},{\"id\":1.5,\"start\":\"2026-12-13T10:21:00Z\"}]") << 0;
    QTest::newRow("an object, not a list") << QByteArray("{\"detail\":\"Not found.\"}") << -1;
    QTest::newRow("not JSON") << QByteArray("<html>") << -1;
  }
  void parsing() {
    QFETCH(QByteArray, json);
    QFETCH(int, observations);
    QString error;
    // A refused document gives no list at all, which is mapped to -1 to tell it from an accepted
    // list with nothing in it.
    const auto got = ParseObservations(json, error);
    QCOMPARE(got ? static_cast<int>(got->size()) : -1, observations);
    if (!got) QVERIFY(!error.isEmpty());
    // Only the first row expects 2, so the ids and payloads below are that row's. In the file name
    // the colons of 10:20:30Z become hyphens and the Z goes; a null payload reads as empty.
    if (got && observations == 2) {
      QCOMPARE(ObservationFileName(got->at(0)), QStringLiteral("satnogs_7_2026-12-13T10-20-30.ogg"));
      QVERIFY(got->at(1).payload.isEmpty());
    }
  }

  void nextPage_data() {
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<QString>("next");
    // Two links share the header, so the address must be chosen by its rel value.
    QTest::newRow("next and previous") << QByteArray("<https://n/api/observations/?cursor=b>; rel=\"next\", <https://n/p>; rel=\"prev\"")
                                       << "https://n/api/observations/?cursor=b";
    QTest::newRow("previous only") << QByteArray("<https://n/p>; rel=\"prev\"") << "";
    QTest::newRow("none") << QByteArray() << "";
  }
  void nextPage() {
    QFETCH(QByteArray, link);
    QFETCH(QString, next);
    QCOMPARE(NextPageUrl(link), next);
  }

  // A pass fetched through both pages comes out combined, once per beacon;
  // what could not be fetched is said and the status tells; the token goes
  // to the server and nowhere else; a second run finds the audio in the
  // cache and stores nothing twice.
  void passFetchedCombined() {
    QTemporaryDir dir;
    Network network(dir.path());
    const QString cache = dir.filePath("cache"), database = dir.filePath("station.sqlite");
    // Both runs use these same arguments and differ only in --output, so the second meets the
    // cache and database the first one filled.
    const QStringList args{"--network", "--norad", "99999", "--from", "2026-12-13T10:00Z", "--to", "2026-12-13T11:00Z",
                           "--token", "SECRET123", "--cache", cache, "--network-server", network.Url(), "--format", "jsonl",
                           "--archive", "--database", database};
    const auto [status, said] = Run(args + QStringList{"--output", dir.filePath("out.jsonl")});
    QCOMPARE(status, 4);  // decoded, but some observations were skipped
    // The counts fit together: 7 listed less the 5 skipped, 103 to 107, leaves 2 recordings.
    // Observation 106 is given up on after the 1500 ms set in Run.
    for (const char* word : {"waiting 1 s", "observation 103 (No Audio) skipped: it has no audio", "observation 104 (Gone) skipped",
                             "observation 105 (Web Page) skipped: its audio is not a recording", "observation 106 (Hanging) skipped: no answer",
                             "observation 107 (Cut Short) skipped: the download was cut short", "7 observations listed", "2 recordings", "stored 2 new frames of 2",
                             "5 of the 7 observations were skipped"}) {
      QVERIFY2(said.contains(word), qPrintable(word + QStringLiteral(" not in: ") + said));
    }
    QVERIFY(!said.contains("SECRET123"));
    // The loop below would pass on an empty list, so there must be at least one recorded header
    // first.
    QVERIFY(!network.authorizations.isEmpty());
    for (const QByteArray& a : network.authorizations) QCOMPARE(a, QByteArray("Token SECRET123"));
    QCOMPARE(network.paths.first().left(network.paths.first().indexOf('?')), QStringLiteral("/api/observations/"));
    QVERIFY(network.paths.first().contains("norad_cat_id=99999"));
    // Trimming removes the final newline, which would otherwise split off an empty third line.
    const QList<QByteArray> lines = ReadAll(dir.filePath("out.jsonl")).trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
      const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
      // The frames must also come out in the order of kNetworkFrames.
      QCOMPARE(o.value("raw").toString().toStdString(), kNetworkFrames[static_cast<std::size_t>(i)]);
      QCOMPARE(o.value("stations").toInt(), 2);
      QVERIFY(o.value("certain").toBool());
    }
    // Only what was whole is in the cache, under SatNOGS's names.
    QCOMPARE(QDir(cache).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"satnogs_101_2026-12-13T10-20-00.ogg", "satnogs_102_2026-12-13T10-20-01.ogg"}));
    // The file is searched as raw bytes, so the token would be found in whichever table or column
    // it stood.
    QVERIFY(!ReadAll(database).contains("SECRET123"));
    // Each frame is stored once, with the observations it was combined from.
    {
      // The enclosing block ends this handle's life before the second run works on the same
      // database.
      auto db = StationDatabase::Open(database.toStdString());
      QVERIFY(db.ok());
      int stored = 0;
      db.value->ForEachFrame(0, 1LL << 50, [&](const StoredFrame& f) {
        ++stored;
        // A failing QCOMPARE executes a bare return, which would not compile in a callback that
        // returns bool; the inner lambda returns void and takes it.
        [&] {
          QCOMPARE(f.stations, 2);
          QCOMPARE(f.heardBy, std::string("satnogs_101_2026-12-13T10-20-00.ogg\nsatnogs_102_2026-12-13T10-20-01.ogg"));
        }();
        return true;
      }, true);
      // Without this count the test would pass even if the callback had never been called.
      QCOMPARE(stored, 2);
    }

    // Forgets the first run's requests, so that the checks below see only what the second run
    // asked for.
    network.paths.clear();
    const auto [again, saidAgain] = Run(args + QStringList{"--output", dir.filePath("again.jsonl")});
    // The same five observations are skipped again, so the status is still 4 although both usable
    // recordings were at hand.
    QCOMPARE(again, 4);
    QVERIFY2(saidAgain.contains("stored 0 new frames of 2"), qPrintable(saidAgain));
    QVERIFY(!network.paths.contains("/audio/1.ogg") && !network.paths.contains("/audio/2.ogg"));
    // What was cut short left nothing behind, and is asked for again.
    QVERIFY(network.paths.contains("/audio/cut.ogg"));
  }

  // A listing that fails leaves nothing written.
  void listingFails() {
    QTemporaryDir dir;
    // Nothing is expected to listen on port 9 of this machine, so the very first request fails.
    const auto [status, said] = Run({"--network", "--norad", "99999", "--from", "2026-12-13", "--to", "2026-12-14", "--cache",
                                     dir.filePath("cache"), "--network-server", "http://127.0.0.1:9", "--output", dir.filePath("out.csv")});
    // A failed listing gives 1, distinct from the 4 of a pass decoded with some observations
    // skipped.
    QCOMPARE(status, 1);
    QVERIFY2(said.contains("listing the observations"), qPrintable(said));
    QVERIFY(!QFile::exists(dir.filePath("out.csv")));
  }

  // Each row breaks one rule of the options and names a fragment that the refusal must contain.
  void options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    QTest::newRow("no satellite") << QStringList{"--network", "--from", "2026-12-13", "--to", "2026-12-14"} << "--norad";
    QTest::newRow("no span") << QStringList{"--network", "--norad", "5"} << "--from TIME and --to TIME";
    QTest::newRow("a span backwards") << QStringList{"--network", "--norad", "5", "--from", "2026-12-14", "--to", "2026-12-13"} << "comes after";
    QTest::newRow("not a web address") << QStringList{"--network", "--norad", "5", "--from", "2026-12-13", "--to", "2026-12-14",
                                                      "--network-server", "file:///etc"} << "not an http or https address";
    QTest::newRow("a token without --network") << QStringList{"--decode", "x.wav", "--token", "K"} << "--token goes with --network";
  }
  void options() {
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    const auto [status, words] = Run(args);
    // This is the status Run gives for a line that is no decode command, and the words are then
    // the parser's.
    QCOMPARE(status, 2);
    QVERIFY2(words.contains(said), qPrintable(words));
  }
};

// No widgets are used, so a core application is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestSatnogsNetwork)
#include "test_satnogs_network.moc"

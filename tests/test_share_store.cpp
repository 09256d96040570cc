// test_share_store.cpp - The queue of frames to share in the station database: each frame queued once,
// claimed by one run at a time, shared or refused once, two processes at once, the earlier files taken over once.
#include <QtTest>

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "station/share_queue.h"
#include "station/share_store.h"
#include "station/station_database.h"
#include "tests/support/files.h"

using namespace tirvo;
using tirvo::testing::ReadAll;

namespace {

constexpr std::int64_t kNow = 1797156900;  // 2026-12-13T10:15Z

QueuedFrame Frame(int n, std::int64_t seconds = kNow) {
  QueuedFrame f;
  f.noradId = 99999;
  f.time.unixSeconds = seconds + n * 60;
  f.text = "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 " + QByteArray::number(n);
  return f;
}

std::unique_ptr<StationDatabase> Open(const QString& path) {
  auto db = StationDatabase::Open(path.toStdString(), OpenOptions{20000, false});
  if (!db.ok()) qFatal("%s", db.error.message.c_str());
  return std::move(db.value);
}

}  // namespace

class TestShareStore : public QObject {
  Q_OBJECT

 private slots:
  // Offered again while waiting, once shared or once refused: not queued again.
  void offeredOnce_data() {
    QTest::addColumn<QString>("fate");
    QTest::newRow("waiting") << "waiting";
    QTest::newRow("shared") << "shared";
    QTest::newRow("refused") << "refused";
  }
  void offeredOnce() {
    QFETCH(QString, fate);
    QTemporaryDir dir;
    auto db = Open(dir.filePath("station.sqlite"));
    DatabaseShareQueue queue(*db, "run-1");
    QCOMPARE(queue.Add(Frame(1)).value, true);
    const auto claim = queue.ClaimNextDue(kNow);
    QVERIFY(claim.value.has_value());
    QCOMPARE(claim.value->frame.Key(), Frame(1).Key());
    if (fate == "shared") QCOMPARE(queue.MarkShared(claim.value->id).value, true);
    if (fate == "refused") QCOMPARE(queue.Reject(claim.value->id, 400, "{\"detail\":\"no\"}").value, true);
    QCOMPARE(queue.Add(Frame(1)).value, false);
    // The same frame after a restart: still known.
    db.reset();
    db = Open(dir.filePath("station.sqlite"));
    DatabaseShareQueue again(*db, "run-2");
    QCOMPARE(again.Add(Frame(1)).value, false);
    const auto counts = again.Counts().value;
    QCOMPARE(counts.waiting + counts.shared + counts.refused, 1LL);
    QCOMPARE(counts.waiting, fate == "waiting" ? 1LL : 0LL);
    // Shared or refused once: a second report changes nothing.
    if (fate != "waiting") {
      QCOMPARE(again.MarkShared(claim.value->id).value, false);
      QCOMPARE(again.Reject(claim.value->id, 400, "x").value, false);
    }
    if (fate == "refused") {
      const auto refused = again.Refused().value;
      QCOMPARE(refused.size(), 1);
      QCOMPARE(refused[0].httpStatus, 400);
      QCOMPARE(refused[0].reply, QByteArray("{\"detail\":\"no\"}"));
    }
  }

  // A claimed frame is another run's only after its lease; a postponed one only when due.
  void claimsAndPostpones() {
    QTemporaryDir dir;
    auto a = Open(dir.filePath("station.sqlite"));
    auto b = Open(dir.filePath("station.sqlite"));
    DatabaseShareQueue runA(*a, "run-a", 100), runB(*b, "run-b", 100);
    QVERIFY(runA.Add(Frame(1)).value);
    const auto claimed = runA.ClaimNextDue(kNow);
    QVERIFY(claimed.value);
    QVERIFY(!runB.ClaimNextDue(kNow + 99).value);
    QCOMPARE(runB.NextDue().value, std::optional<std::int64_t>(kNow + 100));
    const auto taken = runB.ClaimNextDue(kNow + 100);  // run A died while sending
    QVERIFY(taken.value);
    QCOMPARE(taken.value->id, claimed.value->id);
    // Run A no longer holds it: its postpone is refused; run B's counts.
    QCOMPARE(runA.Postpone(claimed.value->id, kNow + 500).value, false);
    QCOMPARE(runB.Postpone(taken.value->id, kNow + 500).value, true);
    QVERIFY(!runA.ClaimNextDue(kNow + 499).value);
    const auto waiting = runA.Waiting().value;
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting[0].attempts, 1);
    QCOMPARE(waiting[0].nextTry, kNow + 500);
    QVERIFY(!runA.RetryAllNow());
    QVERIFY(runA.ClaimNextDue(kNow).value);
  }

  // Two processes claim from one queue at the same time: every frame is
  // sent, and none twice.
  void twoProcesses() {
    QTemporaryDir dir;
    const QString path = dir.filePath("station.sqlite");
    {
      auto db = Open(path);
      DatabaseShareQueue queue(*db, "filler");
      for (int i = 0; i < 300; ++i) QVERIFY(queue.Add(Frame(i, kNow - 100000)).value);
    }
    QProcess one, two;
    one.start(TIRVO_DB_HELPER, {"claim", path, "one"});
    two.start(TIRVO_DB_HELPER, {"claim", path, "two"});
    QVERIFY(one.waitForFinished(30000));
    QVERIFY(two.waitForFinished(30000));
    QCOMPARE(one.exitCode(), 0);
    QCOMPARE(two.exitCode(), 0);
    QList<QByteArray> byOne = one.readAllStandardOutput().split('\n'), byTwo = two.readAllStandardOutput().split('\n');
    byOne.removeAll(QByteArray());
    byTwo.removeAll(QByteArray());
    // Both ran at the same time, each sending a part.
    QVERIFY(!byOne.isEmpty() && !byTwo.isEmpty());
    const QList<QByteArray> sent = byOne + byTwo;
    const QSet<QByteArray> distinct(sent.begin(), sent.end());
    QCOMPARE(sent.size(), 300);
    QCOMPARE(distinct.size(), 300);
    auto db = Open(path);
    const auto counts = DatabaseShareQueue(*db, "check").Counts().value;
    QCOMPARE(counts.shared, 300LL);
    QCOMPARE(counts.waiting, 0LL);
  }

  // The files of the earlier queue are taken over once, and left as they are.
  void takeOverOnce() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("queue");
    {
      ShareQueue files(folder);
      for (int i = 1; i <= 5; ++i) QVERIFY(files.Add(Frame(i)));
      files.MarkShared(Frame(1).Key());
      files.MarkShared(Frame(2).Key());
      files.Reject(Frame(3).Key(), 400, "{\"detail\":\"frame not valid\"}");
    }
    // A crash between remembering and removing: shared and still in the queue file.
    tirvo::testing::Append(folder + "/share-queue.jsonl", ShareQueue::FormatQueue({Frame(1)}));
    const QByteArray before = ReadAll(folder + "/share-queue.jsonl") + ReadAll(folder + "/share-sent.txt") +
                              ReadAll(folder + "/share-rejected.log");
    auto db = Open(dir.filePath("station.sqlite"));
    DatabaseShareQueue queue(*db, "run");
    const auto report = queue.TakeOverFolder(folder, kNow);
    QVERIFY2(report.ok(), report.error.message.c_str());
    QVERIFY(!report.value.alreadyTaken);
    QCOMPARE(report.value.shared, 2LL);
    QCOMPARE(report.value.refused, 1LL);
    QCOMPARE(report.value.waiting, 2LL);
    const auto counts = queue.Counts().value;
    QCOMPARE(counts.shared, 2LL);
    QCOMPARE(counts.refused, 1LL);
    QCOMPARE(counts.waiting, 2LL);
    QStringList waiting;
    for (const QueuedFrame& f : queue.Waiting().value) waiting << f.Key();
    QCOMPARE(waiting, (QStringList{Frame(4).Key(), Frame(5).Key()}));
    QCOMPARE(queue.Add(Frame(1)).value, false);
    QCOMPARE(queue.Add(Frame(3)).value, false);
    const auto refused = queue.Refused().value;
    QCOMPARE(refused[0].frame.text, Frame(3).text);
    QCOMPARE(refused[0].httpStatus, 400);

    const auto second = queue.TakeOverFolder(folder, kNow + 60);
    QVERIFY(second.value.alreadyTaken);
    QCOMPARE(queue.Counts().value.waiting, 2LL);
    QCOMPARE(ReadAll(folder + "/share-queue.jsonl") + ReadAll(folder + "/share-sent.txt") +
                 ReadAll(folder + "/share-rejected.log"),
             before);
  }
};

QTEST_GUILESS_MAIN(TestShareStore)
#include "test_share_store.moc"

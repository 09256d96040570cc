// test_receiver_text.cpp - The Receiver window's text: characters as they are heard, uncertain ones marked, beacons and lines.
#include <QtTest>

#include <QAudioDevice>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "session/audio_input_source.h"
#include "ui/receiver_window.h"
#include "ui/waterfall_view.h"

#include <cmath>
#include <random>

using namespace tirvo;

namespace {

// The format of the character at `index` of the line `line`.
QTextCharFormat FormatAt(const QTextDocument* doc, int line, int index) {
  QTextCursor cursor(doc->findBlockByNumber(line));
  cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, index + 1);
  return cursor.charFormat();
}

bool MarkedUncertain(const QTextCharFormat& f) {
  return f.underlineStyle() == QTextCharFormat::WaveUnderline && f.foreground().color() == ReceiverWindow::UncertainColour();
}

}  // namespace

class TestReceiverText : public QObject {
  Q_OBJECT

  struct Harness {
    AudioInputSource source{QAudioDevice()};
    ReceiverWindow window;
    QPlainTextEdit* text = nullptr;
    Harness() {
      window.Attach(&source);
      text = window.findChild<QPlainTextEdit*>("ReceiverText");
      window.show();
    }
    void Chars(const QList<std::tuple<QString, QString, bool>>& chars) {
      for (const auto& [ch, pattern, certain] : chars) emit source.charHeard(ch, pattern, certain);
    }
    QStringList Lines() const { return text->toPlainText().split('\n'); }
  };

 private slots:
  // Characters join the running line as they come; uncertain ones and
  // patterns without a character are grey with a wavy underline.
  void charactersShowAsHeardUncertainOnesMarked() {
    Harness h;
    h.Chars({{"C", "-.-.", true}, {"Q", "--.-", true}, {" ", "", true}, {"D", "-..", false}, {"E", ".", true}, {"", "..--", false}});
    QCOMPARE(h.Lines(), QStringList{QString::fromUtf8("CQ DE\u00b7\u00b7\u2013\u2013")});
    const QTextDocument* doc = h.text->document();
    QVERIFY(!MarkedUncertain(FormatAt(doc, 0, 0)));
    QVERIFY(!MarkedUncertain(FormatAt(doc, 0, 1)));
    QVERIFY(MarkedUncertain(FormatAt(doc, 0, 3)));
    QVERIFY(!MarkedUncertain(FormatAt(doc, 0, 4)));
    for (int i = 5; i < 9; ++i) QVERIFY(MarkedUncertain(FormatAt(doc, 0, i)));
  }

  // A long silence ends the line; a beacon decoded goes before the line still
  // being heard, in bold, an uncertain one grey with a ?; blanks never begin a line.
  void linesAndBeacons() {
    Harness h;
    h.Chars({{"C", "-.-.", true}, {"Q", "--.-", true}, {"\n", "", true}, {" ", "", true}, {"T", "-", true}, {"E", ".", true}});
    QCOMPARE(h.Lines(), (QStringList{"CQ", "TE"}));
    ReceiverText beacon{"QZ9QXV TIRVO 9CB9B8B680D0842", true, 10, 20, 800};
    emit h.source.textHeard(beacon);
    h.Chars({{"S", "...", true}, {"T", "-", true}});
    QCOMPARE(h.Lines(), (QStringList{"CQ", "QZ9QXV TIRVO 9CB9B8B680D0842", "TEST"}));
    QCOMPARE(FormatAt(h.text->document(), 1, 0).fontWeight(), static_cast<int>(QFont::Bold));
    QVERIFY(FormatAt(h.text->document(), 2, 0).fontWeight() != static_cast<int>(QFont::Bold));
    h.Chars({{"\n", "", true}});
    emit h.source.textHeard(ReceiverText{"QZ9QXV TIRVO 0A1B2C3D4E5F678", false, 1, 20, 800});
    h.Chars({{"K", "-.-", true}});
    QCOMPARE(h.Lines(), (QStringList{"CQ", "QZ9QXV TIRVO 9CB9B8B680D0842", "TEST", "QZ9QXV TIRVO 0A1B2C3D4E5F678 ?", "K"}));
    QCOMPARE(FormatAt(h.text->document(), 3, 0).foreground().color(), ReceiverWindow::UncertainColour());
  }

  // In silence or noise the decoder still has a place it listens at: the
  // Receiver tells of no tone, and marks none, until one stands out there;
  // then through the gaps of the keying, and not long after it ends.
  void noToneUntilOneStandsOut() {
    Harness h;
    auto* tone = h.window.findChild<QLabel*>("ReceiverTone");
    QVERIFY(tone->text().startsWith("No tone yet"));
    std::mt19937 random(5);
    std::exponential_distribution<float> noise(1.0f);
    double t = 0;
    auto rows = [&](int count, double followedHz, bool keyed) {
      for (int i = 0; i < count; ++i, t += 0.05) {
        ReceiverRow row;
        row.timeSeconds = t;
        row.firstHz = 0;
        row.binHz = 8000.0 / 1024;
        row.powerDb.resize(300);
        for (float& p : row.powerDb) p = 10 * std::log10(noise(random)) - 60;
        // Keyed: the tone is down half of the time, 30 dB above the noise.
        if (keyed && i % 4 < 2) row.powerDb[static_cast<qsizetype>(std::lround(followedHz / row.binHz))] = -30;
        row.followedHz = followedHz;
        row.toneStandsOut = ToneStandsOut(row);
        emit h.source.waterfallRow(row);
      }
    };
    rows(400, 201, false);  // 20 s of noise
    QVERIFY2(tone->text().startsWith("No tone yet"), qPrintable(tone->text()));
    const auto& marks = h.window.Waterfall()->Followed();
    QVERIFY(std::none_of(marks.begin(), marks.end(), [](const std::optional<double>& hz) { return hz.has_value(); }));
    rows(40, 900, true);
    QCOMPARE(tone->text(), QString("Following the tone at 900 Hz"));
    QVERIFY(marks.back() && std::fabs(*marks.back() - 900) < 1);
    rows(400, 900, false);  // the transmission ended 20 s ago
    QCOMPARE(tone->text(), QString("No tone now; the last was at 900 Hz"));
    QVERIFY(!marks.back());
  }

  // The text keeps its last 500 lines, the newest in view.
  void theTextIsBounded() {
    Harness h;
    for (int i = 0; i < 700; ++i) h.Chars({{QString::number(i % 10), "", true}, {"\n", "", true}});
    QCOMPARE(h.text->document()->blockCount(), 500);
    QCOMPARE(h.Lines().back(), QString("9"));
    QCOMPARE(h.text->verticalScrollBar()->value(), h.text->verticalScrollBar()->maximum());
  }
};

QTEST_MAIN(TestReceiverText)
#include "test_receiver_text.moc"

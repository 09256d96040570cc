// info.h - The Info window: program title, version and date, and the maker's lines.
#pragma once

#include <QIcon>
#include <QUrl>
#include <QWidget>

namespace tirvo {

class Info : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kMakerTag = "OBT";
  static constexpr const char* kMakerCredit = "by Open Beacon Tools 2026";
  static constexpr const char* kHomePage = "obt.example.org";
  static constexpr const char* kEmail = "obt@example.org";

  explicit Info(QWidget* parent = nullptr);

  // The program's icon, drawn for this program.
  static QIcon ProgramIcon();

  // Where a click on the home page and on the e-mail address leads.
  static QUrl HomePageUrl();
  static QUrl EmailUrl();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tirvo

/*
 * Shows a named notice bar at the top of a web window and reports it as test events. Each bar is a
 * direct child with the object name "notice-" plus its name. A second call with the same name
 * finds that bar and only changes its text. NoticeBar reports its first paint; the Close button
 * reports the hide, deletes the bar and gives the keyboard back to the page.
 */
#include "shell/src/lib/window_notice.h"

#include <QApplication>
#include <QBoxLayout>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QPalette>
#include <QStyle>
#include <QWebEngineView>
#include <utility>

#include "test_events.h"
#include "shell/src/lib/web_window.h"

namespace tovrelunka {
namespace {

// "again" is "1" only when an existing bar of that name got new text.
void notice_event(WebWindow* window, const QString& name, const char* state, bool again = false) {
  if (!test_events_enabled()) return;
  test_event("notice", {{"window", window->label()},
                        {"name", name.toStdString()},
                        {"state", state},
                        {"again", again ? "1" : "0"}});
}

// The bar; a test build reports its first drawing, when it is on the screen.
class NoticeBar : public QFrame {
 public:
  NoticeBar(WebWindow* window, QString name) : QFrame(window), window_(window), name_(std::move(name)) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    // Later repaints of the same bar report nothing.
    if (drawn_) return;
    drawn_ = true;
    notice_event(window_, name_, "drawn");
  }

 private:
  WebWindow* window_;
  QString name_;
  bool drawn_ = false;
};

}  // namespace

void show_window_notice(WebWindow* window, const QString& name, const QString& text) {
  auto* layout = qobject_cast<QBoxLayout*>(window->layout());
  // A window whose layout is not a box layout gets no notice.
  if (!layout) return;
  const QString object_name = QStringLiteral("notice-") + name;
  if (auto* old = window->findChild<QFrame*>(object_name, Qt::FindDirectChildrenOnly)) {
    // The label is found by the object name set on it below; the bar keeps its place and button.
    old->findChild<QLabel*>(QStringLiteral("text"))->setText(text);
    notice_event(window, name, "shown", true);
    return;
  }
  auto* bar = new NoticeBar(window, name);
  bar->setObjectName(object_name);
  bar->setFrameShape(QFrame::StyledPanel);
  bar->setAutoFillBackground(true);
  // A pale yellow, as information bars commonly are; the text keeps the
  // palette's colour for text on windows.
  QPalette palette = bar->palette();
  palette.setColor(QPalette::Window, QColor(0xff, 0xf4, 0xce));
  palette.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
  bar->setPalette(palette);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 6, 6, 6);
  auto* icon = new QLabel(bar);
  const int size = bar->style()->pixelMetric(QStyle::PM_SmallIconSize);
  icon->setPixmap(bar->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size, size));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* label = new QLabel(text, bar);
  label->setObjectName(QStringLiteral("text"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(label, 1);
  auto* close = new QPushButton(QStringLiteral("Close"), bar);
  close->setFocusPolicy(Qt::TabFocus);  // a click on it leaves the keyboard with the page
  row->addWidget(close, 0, Qt::AlignTop);
  // With the bar as context, the connection ends with the bar.
  QObject::connect(close, &QPushButton::clicked, bar, [window, bar, name] {
    notice_event(window, name, "hidden");
    // deleteLater, since the button is the bar's child and its signal is still being emitted.
    bar->deleteLater();
    window->view()->setFocus();
  });
  // Index 0 puts the bar above the web view.
  layout->insertWidget(0, bar);
  bar->show();
  notice_event(window, name, "shown");
}

}  // namespace tovrelunka

#include "shell/src/lib/share_chooser.h"

#include <QDialogButtonBox>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "test_events.h"

namespace tovrelunka {
namespace {

// The engine's list with a name for every row: a source the engine names
// with an empty text (a screen, on some systems) is "Screen 1", "Screen 2".
class NamedSources : public QIdentityProxyModel {
 public:
  NamedSources(QAbstractItemModel* source, QString fallback, QObject* parent)
      : QIdentityProxyModel(parent), fallback_(std::move(fallback)) {
    setSourceModel(source);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    QVariant value = QIdentityProxyModel::data(index, role);
    if (role == Qt::DisplayRole && value.toString().trimmed().isEmpty()) {
      return fallback_.arg(index.row() + 1);
    }
    return value;
  }

 private:
  QString fallback_;
};

// The names a list shows, for a test build's event.
std::string listed_names(const QListView* list) {
  QStringList names;
  const QAbstractItemModel* model = list->model();
  for (int row = 0; row < model->rowCount(); ++row) names.append(model->index(row, 0).data().toString());
  return names.join(QLatin1Char('\n')).toStdString();
}

}  // namespace

void ShareChooser::ask(QWidget* parent, const QWebEngineDesktopMediaRequest& request, const QString& host,
                       std::function<void(const ShareChoice&)> answered) {
  auto* chooser = new ShareChooser(parent, request, host, std::move(answered));
  chooser->open();
  if (test_events_enabled()) {
    test_event("share-sources",
               {{"screens", listed_names(chooser->screens_)}, {"windows", listed_names(chooser->windows_)}});
  }
}

ShareChooser::ShareChooser(QWidget* parent, const QWebEngineDesktopMediaRequest& request,
                           const QString& host, std::function<void(const ShareChoice&)> answered)
    : QDialog(parent), request_(request), answered_(std::move(answered)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStringLiteral("Share your screen or a window?"));
  auto* layout = new QVBoxLayout(this);
  auto* question = new QLabel(this);
  question->setTextFormat(Qt::PlainText);
  question->setWordWrap(true);
  question->setText(QStringLiteral("%1 wants to share your screen or a window. Choose what to share:").arg(host));
  layout->addWidget(question);
  // Each list is reached with its label's key (Alt+C, Alt+W) as well as Tab.
  screens_ = add_list(QStringLiteral("S&creens"), request_.screensModel(), QStringLiteral("Screen %1"));
  windows_ = add_list(QStringLiteral("&Windows"), request_.windowsModel(), QStringLiteral("Window %1"));
  auto* note = new QLabel(
      QStringLiteral("Everything shown there will be visible to the meeting until sharing stops."), this);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox(this);
  share_ = buttons->addButton(QStringLiteral("&Share"), QDialogButtonBox::AcceptRole);
  QPushButton* refuse = buttons->addButton(QStringLiteral("&Don't share"), QDialogButtonBox::RejectRole);
  share_->setEnabled(false);
  share_->setAutoDefault(false);
  refuse->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Escape, the window's close button and "Don't share" all reject.
  connect(this, &QDialog::finished, this, &ShareChooser::answer);
  resize(480, sizeHint().height());
}

QListView* ShareChooser::add_list(const QString& title, QAbstractItemModel* model, const QString& fallback) {
  auto* label = new QLabel(title, this);
  auto* list = new QListView(this);
  const QString name = QString(title).remove(QLatin1Char('&'));
  list->setObjectName(name.toLower());
  list->setAccessibleName(name);
  list->setModel(new NamedSources(model, fallback, list));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setMaximumHeight(140);
  label->setBuddy(list);
  layout()->addWidget(label);
  layout()->addWidget(list);
  connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, list] { picked(list); });
  return list;
}

void ShareChooser::picked(QListView* list) {
  // One source at a time: a pick in one list clears the other.
  if (list->selectionModel()->hasSelection()) {
    QListView* other = list == screens_ ? windows_ : screens_;
    if (other) other->clearSelection();
  }
  const bool any = screens_->selectionModel()->hasSelection() ||
                   (windows_ && windows_->selectionModel()->hasSelection());
  share_->setEnabled(any);
}

void ShareChooser::answer() {
  if (answered_once_) return;
  answered_once_ = true;
  ShareChoice choice;
  auto selected = [](QListView* list) {
    const QModelIndexList rows = list->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? QModelIndex() : rows.first();
  };
  // The rows of the engine's own lists, which may have changed while the
  // user chose: the proxies follow them.
  const QModelIndex screen = selected(screens_);
  const QModelIndex window = selected(windows_);
  if (result() != QDialog::Accepted || (!screen.isValid() && !window.isValid())) {
    if (answered_) answered_(choice);
    request_.cancel();
    return;
  }
  const bool is_screen = screen.isValid();
  const QModelIndex row = is_screen ? screen : window;
  const auto* proxy = static_cast<const QIdentityProxyModel*>(row.model());
  choice = {true, is_screen ? QStringLiteral("screen") : QStringLiteral("window"),
            row.data(Qt::DisplayRole).toString()};
  // The engine asks for the capture's permission from within the select
  // call: the choice is known before.
  if (answered_) answered_(choice);
  if (is_screen) {
    request_.selectScreen(proxy->mapToSource(row));
  } else {
    request_.selectWindow(proxy->mapToSource(row));
  }
}

}  // namespace tovrelunka

// The main window's menus, the enabling of its commands, Browse and Open, and the
// application-wide mouse watch of the drop-down.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "app/FileListRules.h"
#include "ui/QtServices.h"
#include "ui/dialogs/WinAbout.h"
#include "ui/winMain.h"

namespace quenza {

namespace {

QAction* AddItem(QMenu* menu, const QString& text, QObject* context, std::function<void()> command) {
  QAction* a = menu->addAction(text);
  if (command) QObject::connect(a, &QAction::triggered, context, std::move(command));
  return a;
}

// An item of a dialog this version does not have: shown, disabled, and saying so.
QAction* AddUnavailable(QMenu* menu, const QString& text) {
  QAction* a = menu->addAction(text);
  a->setEnabled(false);
  a->setToolTip("Not available in this version");
  a->setStatusTip(a->toolTip());
  return a;
}

}  // namespace

void TfrmMain::BuildMenus() {
  struct MenuButton {
    QPushButton** button;
    const char* name;
    const char* text;
    int x, width;
  };
  const MenuButton buttons[] = {
      {&menubtnFile, "menubtnFile", "File", 15, 42},
      {&menubtnEdit, "menubtnEdit", "Edit", 57, 43},
      {&menubtnPreference, "menubtnPreference", "Preference", 100, 68},
      {&menubtnHelp, "menubtnHelp", "Help", 168, 48},
      {&menubtnWebsite, "menubtnWebsite", "Website", 216, 55},
  };
  for (const MenuButton& m : buttons) {
    auto* b = new QPushButton(m.text, this);
    b->setObjectName(m.name);
    b->setProperty("menuButton", true);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(m.x, 33, m.width, 23);
    *m.button = b;
  }
  // The preferences dialog is not part of this version.
  menubtnPreference->setEnabled(false);
  menubtnPreference->setToolTip("Not available in this version");

  suiPopupMenuFile = new QMenu(this);
  suiPopupMenuFile->setObjectName("suiPopupMenuFile");
  FileMenu_.Add = AddItem(suiPopupMenuFile, "&Add", this, [this] { btnAddClick(); });
  FileMenu_.Remove = AddItem(suiPopupMenuFile, "&Remove", this, [this] { btnRemoveClick(); });
  FileMenu_.Clear = AddItem(suiPopupMenuFile, "&Clear", this, [this] { btnClearClick(); });
  FileMenu_.Start = AddItem(suiPopupMenuFile, "&Start", this, [this] { btnStartClick(); });
  suiPopupMenuFile->addSeparator();
  FileMenu_.Settings = AddUnavailable(suiPopupMenuFile, "Se&ttings");
  FileMenu_.Exit = AddItem(suiPopupMenuFile, "&Exit", this, [this] { close(); });

  suiPopupMenuEdit = new QMenu(this);
  suiPopupMenuEdit->setObjectName("suiPopupMenuEdit");
  suiPopupMenuEdit->setToolTipsVisible(true);
  EditMenu_.Crop = AddUnavailable(suiPopupMenuEdit, "&Crop");
  EditMenu_.Trim = AddUnavailable(suiPopupMenuEdit, "&Trim");
  EditMenu_.Effect = AddUnavailable(suiPopupMenuEdit, "&Video Effect && Water Mark");
  suiPopupMenuEdit->addSeparator();
  EditMenu_.Add = AddItem(suiPopupMenuEdit, "&Add", this, [this] { btnAddClick(); });
  EditMenu_.Remove = AddItem(suiPopupMenuEdit, "&Remove", this, [this] { btnRemoveClick(); });
  EditMenu_.Clear = AddItem(suiPopupMenuEdit, "&Clear", this, [this] { btnClearClick(); });
  EditMenu_.Start = AddItem(suiPopupMenuEdit, "&Start", this, [this] { btnStartClick(); });
  suiPopupMenuEdit->addSeparator();
  EditMenu_.Information = AddUnavailable(suiPopupMenuEdit, "Video &Information");
  connect(suiPopupMenuEdit, &QMenu::aboutToShow, this, [this] { UpdateEditMenu(); });
  suiPopupMenuFile->setToolTipsVisible(true);

  suiPopupMenuHelp = new QMenu(this);
  suiPopupMenuHelp->setObjectName("suiPopupMenuHelp");
  AddItem(suiPopupMenuHelp, "&Help", this,
          [this] { Services_.Opener->OpenUrl(Global_.HelpURL()); });
  AddItem(suiPopupMenuHelp, "&Support and Contact", this,
          [this] { Services_.Opener->OpenUrl(kSupportURL); });
  AddItem(suiPopupMenuHelp, "&About", this, [this] {
    HideFormatList();
    TfrmAbout about(Global_, *Services_.Opener, this);
    about.Execute();
  });
  suiPopupMenuHelp->setToolTipsVisible(true);

  connect(menubtnFile, &QPushButton::clicked, this, [this] { PopupMenu(suiPopupMenuFile, menubtnFile, QPoint(0, menubtnFile->height())); });
  connect(menubtnEdit, &QPushButton::clicked, this, [this] { PopupMenu(suiPopupMenuEdit, menubtnEdit, QPoint(0, menubtnEdit->height())); });
  connect(menubtnHelp, &QPushButton::clicked, this, [this] { PopupMenu(suiPopupMenuHelp, menubtnHelp, QPoint(0, menubtnHelp->height())); });
  connect(menubtnWebsite, &QPushButton::clicked, this,
          [this] { Services_.Opener->OpenUrl(Global_.WebsiteURL()); });
}

void TfrmMain::PopupMenu(QMenu* menu, QWidget* button, const QPoint& offset) {
  HideFormatList();
  // A press on the button of the menu just shown closes it (the press closed the menu
  // already); the next press shows it again.
  if (ShownMenu_ == menu) {
    ShownMenu_ = nullptr;
    return;
  }
  ShownMenu_ = menu;
  connect(menu, &QMenu::aboutToHide, this, [this, menu] {
    // Cleared later unless the press that hid the menu was on its own button.
    QMetaObject::invokeMethod(this, [this, menu] {
      if (ShownMenu_ == menu) ShownMenu_ = nullptr;
    }, Qt::QueuedConnection);
  }, Qt::SingleShotConnection);
  menu->popup(button->mapToGlobal(offset));
}

void TfrmMain::UpdateEditMenu() {
  const bool enabled = !Running_ && !Adding_ && ListCommandEnabled(lvFIles->topLevelItemCount(), SelectedRow());
  EditMenu_.Add->setEnabled(!Running_ && !Adding_);
  EditMenu_.Remove->setEnabled(enabled);
  EditMenu_.Clear->setEnabled(enabled);
  EditMenu_.Start->setEnabled(enabled);
}

void TfrmMain::UpdateCommands() {
  const bool idle = !Running_ && !Adding_;
  const bool rows = lvFIles && lvFIles->topLevelItemCount() > 0;
  const bool selected = lvFIles && SelectedRow() >= 0;
  btnAdd->setEnabled(idle);
  btnRemove->setEnabled(idle && rows && selected);
  btnClear->setEnabled(idle && rows);
  btnStart->setEnabled(idle && rows);
  btnStartBelow->setEnabled(idle && rows);
  btnEdit->setEnabled(idle);
  btnBrows->setEnabled(idle);
  FileMenu_.Add->setEnabled(idle);
  FileMenu_.Remove->setEnabled(idle && rows && selected);
  FileMenu_.Clear->setEnabled(idle && rows);
  FileMenu_.Start->setEnabled(idle && rows);
  UpdateEditMenu();
  UpdatePrevNext();
}

void TfrmMain::btnBrowsClick() {
  HideFormatList();
  const QString chosen =
      Services_.Dialogs->GetExistingDirectory(this, "Choose the output folder", edDirectory->text());
  if (chosen.isEmpty()) return;
  if (const auto stored = Folders_->Browse(TFolderKey::Output, chosen.toStdString()))
    edDirectory->setText(QString::fromStdString(*stored));
}

void TfrmMain::btnOpenClick() {
  HideFormatList();
  if (edDirectory->text().size() <= 2) return;
  const std::string folder = Settings_->OutPutDir();
  Services_.Opener->OpenFolder(folder);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (lvFIles && watched == lvFIles->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        HandleDrop(event);
        return true;
      case QEvent::MouseButtonDblClick:
        // A double click on a row plays it.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            lvFIles->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint())) {
          QMetaObject::invokeMethod(this, [this] { if (SelectedRow() >= 0) Play(false); }, Qt::QueuedConnection);
        }
        break;
      default:
        break;
    }
  }
  PreviewBarEvent(watched, event);
  if (watched == edt1) {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (FormatListVisible())
        HideFormatList();
      else
        ShowFormatList(true);
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      ShowFormatList(false);
      return true;
    }
  }
  // A press anywhere outside the drop-down, its arrow and its box closes it.
  if (event->type() == QEvent::MouseButtonPress && FormatListVisible()) {
    if (auto* w = qobject_cast<QWidget*>(watched)) {
      const bool inside = w == lst1 || lst1->isAncestorOf(w) || w == imgbtn1 || w == edt1;
      if (!inside) HideFormatList();
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quenza

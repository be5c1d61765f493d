// The main window's menus, the enabling of its commands, Browse and Open.

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "app/FileListRules.h"
#include "ui/QtServices.h"
#include "ui/dialogs/WinAbout.h"
#include "ui/dialogs/WinFileInfo.h"
#include "ui/dialogs/WinPreference.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FormatPicker.h"
#include "ui/widgets/PlayerPanel.h"
#include "ui/winMain.h"

namespace quenza {

namespace {

// The context object ties the connection's lifetime to it. An empty command leaves the item
// unconnected, and it still returns the action.
QAction* AddItem(QMenu* menu, const QString& text, QObject* context, std::function<void()> command) {
  QAction* a = menu->addAction(text);
  if (command) QObject::connect(a, &QAction::triggered, context, std::move(command));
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
  // Each entry gives the field to fill, the object name, the caption, x and width. The x values
  // follow each other end to end: 15 plus 42 is 57, 57 plus 43 is 100, and so on up to 216.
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
    // Sets a dynamic property named menuButton on each of these buttons.
    b->setProperty("menuButton", true);
    b->setFlat(true);
    // NoFocus keeps a press on a menu button from taking the keyboard focus away from the file
    // list.
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(m.x, 33, m.width, 23);
    *m.button = b;
  }

  suiPopupMenuFile = new QMenu(this);
  suiPopupMenuFile->setObjectName("suiPopupMenuFile");
  // The File menu's actions are kept in FileMenu_ so that UpdateCommands can enable and disable
  // them.
  FileMenu_.Add = AddItem(suiPopupMenuFile, "&Add", this, [this] { btnAddClick(); });
  FileMenu_.Remove = AddItem(suiPopupMenuFile, "&Remove", this, [this] { btnRemoveClick(); });
  FileMenu_.Clear = AddItem(suiPopupMenuFile, "&Clear", this, [this] { btnClearClick(); });
  FileMenu_.Start = AddItem(suiPopupMenuFile, "&Start", this, [this] { btnStartClick(); });
  suiPopupMenuFile->addSeparator();
  FileMenu_.Settings = AddItem(suiPopupMenuFile, "Se&ttings", this, [this] { ShowSettings(false); });
  FileMenu_.Exit = AddItem(suiPopupMenuFile, "&Exit", this, [this] { close(); });

  suiPopupMenuEdit = new QMenu(this);
  suiPopupMenuEdit->setObjectName("suiPopupMenuEdit");
  suiPopupMenuEdit->setToolTipsVisible(true);
  EditMenu_.Crop = AddItem(suiPopupMenuEdit, "&Crop", this, [this] { CropClick(); });
  EditMenu_.Trim = AddItem(suiPopupMenuEdit, "&Trim", this, [this] { ShowTrim(); });
  // In Qt action text "&&" stands for a literal ampersand, while a single "&" marks the shortcut
  // letter.
  EditMenu_.Effect = AddItem(suiPopupMenuEdit, "&Video Effect && Water Mark", this, [this] { OpenWatermarkDialog(); });
  suiPopupMenuEdit->addSeparator();
  EditMenu_.Add = AddItem(suiPopupMenuEdit, "&Add", this, [this] { btnAddClick(); });
  EditMenu_.Remove = AddItem(suiPopupMenuEdit, "&Remove", this, [this] { btnRemoveClick(); });
  EditMenu_.Clear = AddItem(suiPopupMenuEdit, "&Clear", this, [this] { btnClearClick(); });
  EditMenu_.Start = AddItem(suiPopupMenuEdit, "&Start", this, [this] { btnStartClick(); });
  suiPopupMenuEdit->addSeparator();
  EditMenu_.Information = AddItem(suiPopupMenuEdit, "Video &Information", this, [this] { ShowFileInformation(); });
  suiPopupMenuEdit->addSeparator();
  EditMenu_.RetryFailed = AddItem(suiPopupMenuEdit, "Retry Failed", this, [this] { RetryFailedClick(); });
  // The Edit menu's enabled state is worked out again each time it opens, including when it serves
  // as the list's context menu.
  connect(suiPopupMenuEdit, &QMenu::aboutToShow, this, &TfrmMain::UpdateCommands);
  suiPopupMenuFile->setToolTipsVisible(true);

  suiPopupMenuHelp = new QMenu(this);
  suiPopupMenuHelp->setObjectName("suiPopupMenuHelp");
  AddItem(suiPopupMenuHelp, "&Help", this,
          [this] { Services_.Opener->OpenUrl(Global_.HelpURL()); });
  AddItem(suiPopupMenuHelp, "&Support and Contact", this,
          [this] { Services_.Opener->OpenUrl(kSupportURL); });
  AddItem(suiPopupMenuHelp, "&About", this, [this] {
    Formats_->HideList();
    TfrmAbout about(Global_, *Services_.Opener, this);
    about.Execute();
  });
  suiPopupMenuHelp->setToolTipsVisible(true);

  // The offset (0, button height) opens each menu just below its button's lower left corner.
  connect(menubtnFile, &QPushButton::clicked, this, [this] { PopupMenu(suiPopupMenuFile, menubtnFile, QPoint(0, menubtnFile->height())); });
  connect(menubtnEdit, &QPushButton::clicked, this, [this] { PopupMenu(suiPopupMenuEdit, menubtnEdit, QPoint(0, menubtnEdit->height())); });
  connect(menubtnHelp, &QPushButton::clicked, this, [this] { PopupMenu(suiPopupMenuHelp, menubtnHelp, QPoint(0, menubtnHelp->height())); });
  connect(menubtnWebsite, &QPushButton::clicked, this,
          [this] { Services_.Opener->OpenUrl(Global_.WebsiteURL()); });
  connect(menubtnPreference, &QPushButton::clicked, this, [this] { ShowPreferences(); });
}

void TfrmMain::ShowPreferences() {
  // Preferences cannot be opened during a run, although they can be opened while files are being
  // added.
  if (Running()) return;
  Formats_->HideList();
  TfrmPreference preferences(*Settings_, *Folders_, *Services_.Dialogs, *Services_.Opener, *Services_.Messages, this);
  preferences.Execute();
}

void TfrmMain::ShowFileInformation() {
  if (Running() || Adding_) return;
  Formats_->HideList();
  TfrmFileInfo information(*Services_.Messages, this);
  information.Execute(Files_, lvFIles->SelectedRow());
}

void TfrmMain::PopupMenu(QMenu* menu, QWidget* button, const QPoint& offset) {
  Formats_->HideList();
  // A press on the button of the menu just shown closes it (the press closed the menu
  // already); the next press shows it again.
  if (ShownMenu_ == menu) {
    ShownMenu_ = nullptr;
    return;
  }
  ShownMenu_ = menu;
  // The SingleShotConnection disconnects after the first aboutToHide, so each popup adds just one
  // handler instead of piling them up.
  connect(menu, &QMenu::aboutToHide, this, [this, menu] {
    // Cleared later unless the press that hid the menu was on its own button.
    QMetaObject::invokeMethod(this, [this, menu] {
      if (ShownMenu_ == menu) ShownMenu_ = nullptr;
    }, Qt::QueuedConnection);
  }, Qt::SingleShotConnection);
  menu->popup(button->mapToGlobal(offset));
}

void TfrmMain::UpdateCommands() {
  // Until both the list and the preview panel exist, none of the widgets used below can be relied
  // on.
  if (!lvFIles || !Preview_) return;  // still being built
  const bool running = Running();
  const bool stopping = Run_->Stopping();
  const bool idle = !running && !Adding_;
  const int rows = Files_.Count();
  const int selected = lvFIles->SelectedRow();
  // "removable" needs an idle window, at least one row and a selection. "listed" needs only an
  // idle window and rows, so with 3 rows and none selected Clear and Start are on while Remove is
  // off.
  const bool removable = idle && rows > 0 && selected >= 0;
  const bool listed = idle && rows > 0;
  // A stop in progress already lets the user add files again.
  btnAdd->setEnabled(idle || stopping);
  btnRemove->setEnabled(removable);
  btnClear->setEnabled(listed);
  btnStart->setEnabled(listed);
  btnStartBelow->setEnabled(listed);
  btnEdit->setEnabled(idle);
  btnBrows->setEnabled(idle);
  lvFIles->SetAcceptingFiles(idle);
  FileMenu_.Add->setEnabled(idle);
  FileMenu_.Remove->setEnabled(removable);
  FileMenu_.Clear->setEnabled(listed);
  FileMenu_.Start->setEnabled(listed);
  btnSettings->setEnabled(idle);
  btnOptions->setEnabled(idle);
  FileMenu_.Settings->setEnabled(idle);
  // The Edit menu (also the list's context menu): every item but Add needs a selected row.
  const bool rowCommand = idle && ListCommandEnabled(rows, selected);
  EditMenu_.Add->setEnabled(idle);
  EditMenu_.Crop->setEnabled(rowCommand);
  EditMenu_.Remove->setEnabled(rowCommand);
  EditMenu_.Clear->setEnabled(rowCommand);
  EditMenu_.Start->setEnabled(rowCommand);
  // After a run with failures: the failed rows can be started again.
  bool failed = false;
  // The scan stops at the first failed row.
  for (int row = 0; row < rows && !failed; ++row) failed = Files_.State(row) == TRowState::Failed;
  EditMenu_.RetryFailed->setEnabled(idle && failed);
  EditMenu_.Trim->setEnabled(rowCommand);
  EditMenu_.Effect->setEnabled(rowCommand);
  EditMenu_.Information->setEnabled(rowCommand);
  // Preferences follow only the run, not Adding_.
  menubtnPreference->setEnabled(!running);
  // The run's hidden buttons mirror it.
  btnStop->setEnabled(running && !stopping);
  btnPause->setEnabled(running && !stopping && !Run_->Paused());
  btnResume->setEnabled(running && !stopping && Run_->Paused());
  // The preview panel's buttons of the window's own.
  const TPrevNext prevNext = PrevNextEnabled(selected, rows);
  imgbtnPre->setEnabled(idle && prevNext.Previous);
  imgbtnNext->setEnabled(idle && prevNext.Next);
  // Snapshot needs a preview that is neither stopped nor busy, whatever the run state.
  imgbtnSnap->setEnabled(!Preview_->Stopped() && !Preview_->Busy());
}

void TfrmMain::btnBrowsClick() {
  Formats_->HideList();
  const QString chosen =
      Services_.Dialogs->GetExistingDirectory(this, "Browse", edDirectory->text());
  if (chosen.isEmpty()) return;
  // The edit box changes only when Folders_ reports a stored path; a choice it does not store
  // leaves the box unchanged.
  if (const auto stored = Folders_->Browse(TFolderKey::Output, chosen.toStdString()))
    edDirectory->setText(QString::fromStdString(*stored));
}

void TfrmMain::btnOpenClick() {
  Formats_->HideList();
  // Text of length 0 to 2 counts as no folder. Otherwise the folder opened is the one in the
  // settings, not the text in the box.
  if (edDirectory->text().size() <= 2) return;
  const std::string folder = Settings_->OutPutDir();
  Services_.Opener->OpenFolder(folder);
}

}  // namespace quenza

/*
 * Builds the preference dialog and moves TPreferences values between the settings and its
 * controls. Execute reads the settings into the controls through ShowValues, with the snapshot
 * folder checked by the folder rules. Values collects the controls back, and OK writes them with
 * WritePreferences; if that fails, a warning is shown and the dialog stays open. A click on a size
 * or format box is settled by PairBoxAfterClick from the click and its partner's state. The JPG
 * box enables the quality spin box and slider, which mirror each other. Browse hands the chosen
 * folder to the folder rules, which store it at once.
 */
#include "ui/dialogs/WinPreference.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "app/MessageService.h"
#include "ui/QtServices.h"
#include "ui/WindowHelpers.h"

namespace quenza {

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, const QRect& rect) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setObjectName(name);
  label->setGeometry(rect);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

}  // namespace

TfrmPreference::TfrmPreference(TSettingsStore& settings, TFolderRules& folders, TFileDialogs& dialogs,
                               TUrlOpener& opener, TMessageService& messages, QWidget* parent)
    : QDialog(parent),
      Settings_(settings),
      Folders_(folders),
      Dialogs_(dialogs),
      Opener_(opener),
      Messages_(messages) {
  setObjectName("frmPreference");
  setWindowTitle("Preference");
  setFixedSize(kWidth, kHeight);

  grpbx2 = new QGroupBox("Snapshot", this);
  grpbx2->setObjectName("grpbx2");
  grpbx2->setGeometry(12, 8, kWidth - 24, 232);
  lbl1 = MakeLabel(grpbx2, "lbl1", "Snapshot folder:", QRect(12, 20, 200, 18));
  edtSnapDirectory = new QLineEdit(grpbx2);
  edtSnapDirectory->setObjectName("edtSnapDirectory");
  edtSnapDirectory->setReadOnly(true);
  edtSnapDirectory->setGeometry(12, 40, 300, 22);
  btnBrows = MakeButton(grpbx2, "btnBrows", "&Brows", QRect(318, 39, 60, 24));
  btnOpen = MakeButton(grpbx2, "btnOpen", "&Open", QRect(384, 39, 60, 24));

  lbl2 = MakeLabel(grpbx2, "lbl2", "Snapshot size:", QRect(12, 74, 110, 20));
  ckSmallSize = AddBox(grpbx2, "ckSmallSize", "Small Size", QRect(128, 74, 100, 20));
  ckFullSize = AddBox(grpbx2, "ckFullSize", "Full Size", QRect(236, 74, 100, 20));
  lbl3 = MakeLabel(grpbx2, "lbl3", "Snapshot format:", QRect(12, 100, 110, 20));
  ckBmp = AddBox(grpbx2, "ckBmp", "BMP", QRect(128, 100, 100, 20));
  ckJpg = AddBox(grpbx2, "ckJpg", "JPG", QRect(236, 100, 100, 20));

  lbl4 = MakeLabel(grpbx2, "lbl4", "Jpg Compression Quality:", QRect(12, 132, 150, 22));
  spedCmp = new QSpinBox(grpbx2);
  spedCmp->setObjectName("spedCmp");
  spedCmp->setGeometry(166, 132, 60, 22);
  // The spin box and the slider share the range kMinQuality..kMaxQuality, so a value taken from
  // one is always valid for the other.
  spedCmp->setRange(kMinQuality, kMaxQuality);
  spedCmp->setSingleStep(1);
  // Its arrows (and the arrow keys) change it; it is not typed into.
  if (auto* text = spedCmp->findChild<QLineEdit*>()) text->setReadOnly(true);
  spedCmp->setToolTip(QString::fromLatin1(kQualityHint));
  trcCmp = new QSlider(Qt::Horizontal, grpbx2);
  trcCmp->setObjectName("trcCmp");
  trcCmp->setGeometry(12, 162, kWidth - 24 - 24, 30);
  trcCmp->setRange(kMinQuality, kMaxQuality);
  trcCmp->setTickPosition(QSlider::TicksBelow);
  trcCmp->setTickInterval(10);
  trcCmp->setPageStep(10);
  lbl5 = MakeLabel(grpbx2, "lbl5", "(The higher the value, the better the image quality.)",
                   QRect(12, 198, kWidth - 24 - 24, 18));

  rdGrpPriority = new QGroupBox("Work priority", this);
  rdGrpPriority->setObjectName("rdGrpPriority");
  rdGrpPriority->setGeometry(12, 250, kWidth - 24, 58);
  // Each radio's id is its index in kPriorityItems. That id is the stored priority: ShowValues
  // looks the stored number up by id, and Values reads checkedId.
  Priorities_ = new QButtonGroup(this);
  for (int i = 0; i < static_cast<int>(kPriorityItems.size()); ++i) {
    auto* item = new QRadioButton(QString::fromLatin1(kPriorityItems[i]), rdGrpPriority);
    item->setObjectName(QString("rdPriority%1").arg(i));
    item->setGeometry(14 + i * 110, 26, 100, 20);
    Priorities_->addButton(item, i);
  }

  btnDefault = MakeButton(this, "btnDefault", "&Default", QRect(12, 346, 84, 27));
  // Ok sits at 480 − 12 − 84 − 8 − 84 = 292 and Cancel at 384; Ok, as default, takes Enter.
  btnOk = MakeButton(this, "btnOk", "&Ok", QRect(kWidth - 12 - 84 - 8 - 84, 346, 84, 27));
  btnCancel = MakeButton(this, "btnCancel", "&Cancel", QRect(kWidth - 12 - 84, 346, 84, 27));
  btnOk->setDefault(true);

  // clicked fires only on user clicks, not on setChecked, so loading values in ShowValues never
  // runs the pair rule.
  connect(ckFullSize, &QCheckBox::clicked, this, [this](bool on) { PairClicked(ckFullSize, ckSmallSize, on); });
  connect(ckSmallSize, &QCheckBox::clicked, this, [this](bool on) { PairClicked(ckSmallSize, ckFullSize, on); });
  connect(ckBmp, &QCheckBox::clicked, this, [this](bool on) { PairClicked(ckBmp, ckJpg, on); });
  connect(ckJpg, &QCheckBox::clicked, this, [this](bool on) {
    PairClicked(ckJpg, ckBmp, on);
    UpdateQuality();
  });
  // The two quality controls follow each other.
  connect(trcCmp, &QSlider::valueChanged, spedCmp, &QSpinBox::setValue);
  // setValue emits only when the value really changes, so the echo between the two controls stops
  // after one round.
  connect(spedCmp, &QSpinBox::valueChanged, trcCmp, &QSlider::setValue);
  connect(btnBrows, &QPushButton::clicked, this, &TfrmPreference::btnBrowsClick);
  connect(btnOpen, &QPushButton::clicked, this, &TfrmPreference::btnOpenClick);
  connect(btnDefault, &QPushButton::clicked, this, &TfrmPreference::btnDefaultClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmPreference::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QCheckBox* TfrmPreference::AddBox(QWidget* group, const char* name, const char* caption, const QRect& rect) {
  auto* box = new QCheckBox(QString::fromLatin1(caption), group);
  box->setObjectName(name);
  box->setGeometry(rect);
  return box;
}

int TfrmPreference::Execute() {
  setFixedSize(kWidth, kHeight);
  // Each run shows the stored values again, so edits left by a cancelled run do not reappear.
  ShowValues(ReadPreferences(Settings_, Folders_.CheckStored(TFolderKey::Snapshot)));
  return exec();
}

void TfrmPreference::ShowValues(const TPreferences& values) {
  edtSnapDirectory->setText(QString::fromStdString(values.SnapFolder));
  edtSnapDirectory->setCursorPosition(0);
  edtSnapDirectory->setToolTip(edtSnapDirectory->text());
  ckFullSize->setChecked(values.FullSize);
  ckSmallSize->setChecked(values.SmallSize);
  ckBmp->setChecked(values.Bmp);
  ckJpg->setChecked(values.Jpg);
  spedCmp->setValue(values.Quality);
  // The slider takes the spin box's value after the range has clamped it, so a stored value above
  // kMaxQuality shows as kMaxQuality in both.
  trcCmp->setValue(spedCmp->value());
  // A stored priority that names no item selects none.
  if (QAbstractButton* item = Priorities_->button(values.Priority)) {
    item->setChecked(true);
  } else if (QAbstractButton* checked = Priorities_->checkedButton()) {
    // An exclusive group will not let its checked button be unchecked, so exclusivity is lifted
    // for the uncheck and then restored.
    Priorities_->setExclusive(false);
    checked->setChecked(false);
    Priorities_->setExclusive(true);
  }
  UpdateQuality();
}

TPreferences TfrmPreference::Values() const {
  TPreferences values;
  values.SnapFolder = edtSnapDirectory->text().toStdString();
  values.FullSize = ckFullSize->isChecked();
  values.SmallSize = ckSmallSize->isChecked();
  values.Bmp = ckBmp->isChecked();
  values.Jpg = ckJpg->isChecked();
  values.Quality = spedCmp->value();
  // checkedId gives -1 when no priority is selected.
  values.Priority = Priorities_->checkedId();
  return values;
}

void TfrmPreference::PairClicked(QCheckBox* box, QCheckBox* other, bool checked) {
  box->setChecked(PairBoxAfterClick(checked, other->isChecked()));
}

void TfrmPreference::UpdateQuality() {
  const bool jpeg = ckJpg->isChecked();
  spedCmp->setEnabled(jpeg);
  trcCmp->setEnabled(jpeg);
}

void TfrmPreference::btnBrowsClick() {
  const QString shown = edtSnapDirectory->text();
  const QString chosen = Dialogs_.GetExistingDirectory(this, "Browse", shown);
  // A cancelled dialog, or the folder already shown, changes nothing.
  if (chosen.isEmpty() || chosen == shown) return;
  // The field shows the folder as the rules stored it, not as chosen. With no value back, nothing
  // was stored and the field keeps its text.
  if (const auto stored = Folders_.Browse(TFolderKey::Snapshot, chosen.toStdString())) {
    edtSnapDirectory->setText(QString::fromStdString(*stored));
    edtSnapDirectory->setCursorPosition(0);
    edtSnapDirectory->setToolTip(edtSnapDirectory->text());
  }
}

void TfrmPreference::btnOpenClick() {
  // A text of two characters or fewer opens nothing. Otherwise the folder opened is the one in the
  // settings, not the field's text.
  if (edtSnapDirectory->text().size() <= 2) return;
  Opener_.OpenFolder(Settings_.SnapOutPutDir());
}

// The defaults fill the controls only; nothing is written until OK.
void TfrmPreference::btnDefaultClick() {
  // The default folder as the start-up rule would store it: a folder the user can
  // write to, not one that fails at the next snapshot.
  ShowValues(DefaultPreferences(Folders_.UsableDefault()));
}

void TfrmPreference::btnOkClick() {
  // Every key is written from the controls. On failure the warning names the settings file and the
  // dialog stays open.
  if (!WritePreferences(Settings_, Values())) {
    Messages_.ShowMessage("Warning", "Cannot save the settings to " + Settings_.Ini().Path() + ".");
    return;
  }
  accept();
}

}  // namespace quenza

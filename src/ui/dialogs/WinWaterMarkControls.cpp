// The watermark dialog's editing controls: showing the current item, the position,
// opacity and range controls, the text's font, colours and background, and which
// controls are enabled.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <cmath>

#include "app/BgrColor.h"
#include "app/Rounding.h"
#include "media/ClockText.h"
#include "ui/dialogs/WinWaterMark.h"
#include "ui/widgets/ColourBox.h"
#include "ui/widgets/Tracker2.h"
#include "ui/widgets/WatermarkItems.h"
#include "ui/widgets/WatermarkListBox.h"
#include "ui/widgets/WatermarkStage.h"

namespace quenza {
namespace {

// Moves values between the watermark dialog's controls and the current line's item and layer. The
// Show methods copy an item's place, opacity, range, font and background into the controls,
// blocking signals where a change handler would otherwise write the value straight back. The
// Changed and Chosen handlers write a control's new value into the selected layer or the current
// text item and redraw it. Font and text edits go through RebuildTextLayer, which refits the box.
// UpdateEnabling gates the controls on an open source, on having lines, and on the current item's
// kind.
constexpr int kFallbackFontSize = 26;

// Turns a second count into the clock text shown in the start and end boxes.
QString Clock(int32_t seconds) { return QString::fromStdString(SecondsToClock(seconds)); }

}  // namespace

// Gives null when no line is current or the current item is a picture, so the text handlers below
// do nothing for pictures.
TWmRec* TfrmWaterMark::CurrentTextItem() {
  const int line = CurrentLine();
  if (line < 0) return nullptr;
  TWmRec& item = Lines_[static_cast<size_t>(line)].Item;
  return item.IsText() ? &item : nullptr;
}

// Builds the font a new text item takes. A size box holding no positive whole number gives
// kFallbackFontSize: "abc", "" or "0" all give 26.
TWmFont TfrmWaterMark::ControlFont() const {
  TWmFont font;
  font.Name = suiFontCmb->currentText().toStdString();
  bool ok = false;
  const int size = suiFontSizeCmb->currentText().toInt(&ok);
  font.Size = ok && size > 0 ? size : kFallbackFontSize;
  font.Bold = suiChkBold->isChecked();
  font.Italic = suiChkItalic->isChecked();
  font.Underline = suiChkUnderline->isChecked();
  font.StrikeOut = suiChkStrikeOut->isChecked();
  font.Color = BgrFromColor(suiColorBoxcmb->Colour());
  return font;
}

void TfrmWaterMark::ShowPlaceInControls(const TWatermarkLayer* layer) {
  if (!layer) return;
  const QRectF r = layer->Rect();
  const int left = static_cast<int>(RoundHalfToEven(r.left()));
  const int top = static_cast<int>(RoundHalfToEven(r.top()));
  {
    const QSignalBlocker quietH(trcTextHoriz);
    const QSignalBlocker quietV(trcTextVert);
    trcTextHoriz->setValue(left);
    trcTextVert->setValue(top);
  }
  // The boxes tell the layer's own place, also beyond the frame's edges.
  edtTextHoriz->setText(QString::number(left));
  edtTextVert->setText(QString::number(top));
}

// Sets both range handles without raising RangeChanged.
void TfrmWaterMark::ShowRange(int32_t startSec, int32_t endSec) {
  {
    const QSignalBlocker quiet(trcRange);
    // In the order the bar's rule (lower below upper) lets both through.
    if (startSec >= trcRange->PositionU()) {
      // Example: the upper handle is at 10 and the new range is 20 to 30. Setting the lower handle
      // to 20 first would cross the upper one, so the upper handle moves to 30 first.
      trcRange->SetPositionU(endSec);
      trcRange->SetPositionL(startSec);
    } else {
      trcRange->SetPositionL(startSec);
      trcRange->SetPositionU(endSec);
    }
    trcRange->update();
  }
  // The item keeps its own seconds even where the bar cannot show them.
  edtStart->setText(Clock(startSec));
  edtEnd->setText(Clock(endSec));
}

// Fills the controls from one line. Place, opacity and range are filled for any item; font,
// colours and background only for text, so a picture leaves the text controls as they were. An
// index out of range does nothing.
void TfrmWaterMark::ShowItemInControls(int index) {
  if (index < 0 || index >= static_cast<int>(Lines_.size())) return;
  const TLine& line = Lines_[static_cast<size_t>(index)];
  ShowPlaceInControls(line.Layer);
  {
    const QSignalBlocker quiet(trcTextTran);
    trcTextTran->setValue(line.Layer->LayerOpacity());
  }
  edtTextTran->setText(QString::number(line.Layer->LayerOpacity()));
  ShowRange(line.Item.StartSec, line.Item.EndSec);
  if (!line.Item.IsText()) return;
  const TWmRec& item = line.Item;
  // SetColour blocks its own ColourChosen, so no colour handler runs while filling.
  suiColorBoxbackground->SetColour(ColorFromBgr(item.BackColor));
  suiColorBoxcmb->SetColour(ColorFromBgr(item.Font.Color));
  {
    const QSignalBlocker quietSize(suiFontSizeCmb);
    suiFontSizeCmb->setCurrentText(QString::number(item.Font.Size));
  }
  {
    const QSignalBlocker quietName(suiFontCmb);
    const QString name = QString::fromStdString(item.Font.Name);
    // A stored font name that is missing from the list is appended first, so it can become the
    // current entry.
    if (suiFontCmb->findText(name) < 0) suiFontCmb->addItem(name);
    suiFontCmb->setCurrentText(name);
  }
  (item.HasBackground ? rb1 : rb2)->setChecked(true);
  suiChkBold->setChecked(item.Font.Bold);
  suiChkItalic->setChecked(item.Font.Italic);
  suiChkUnderline->setChecked(item.Font.Underline);
  suiChkStrikeOut->setChecked(item.Font.StrikeOut);
}

// Enables controls in tiers. Adding needs an open source. The list, place, opacity and range boxes
// also need lines. The range bar and its step buttons also need a usable bar for Duration_. The
// text controls need lines and no current picture; with lines but no current line they stay
// enabled.
void TfrmWaterMark::UpdateEnabling() {
  const bool open = SourceOpened_;
  const int current = CurrentLine();
  const bool lines = open && !Lines_.empty();
  const bool image = current >= 0 && Lines_[static_cast<size_t>(current)].Item.IsImage();
  btnAddText->setEnabled(open);
  btnAddImage->setEnabled(open);
  for (QWidget* w : std::initializer_list<QWidget*>{btnDelete, btnUp, btnDown, trcTextHoriz, edtTextHoriz,
                                                    trcTextVert, edtTextVert, trcTextTran, edtTextTran, edtStart,
                                                    edtEnd})
    w->setEnabled(lines);
  // A source shorter than a second has no range to choose.
  const bool range = lines && RangeBarFor(Duration_).Usable;
  for (QWidget* w : std::initializer_list<QWidget*>{trcRange, btnStartUp1, btnStartUpStartDown, btnStartUpEndUp,
                                                    btnStartUpEndDown})
    w->setEnabled(range);
  const bool text = lines && !image;
  for (QWidget* w : std::initializer_list<QWidget*>{rb1, rb2, suiColorBoxcmb, suiFontCmb, suiFontSizeCmb,
                                                    suiChkBold, suiChkItalic, suiChkUnderline, suiChkStrikeOut})
    w->setEnabled(text);
  // UpdateEnabling runs again whenever BackgroundChosen flips the choice, so this follows the
  // radio buttons.
  suiColorBoxbackground->setEnabled(text && rb1->isChecked());
}

// Moves the selected layer's left edge and keeps its size; SelectionMoved lets the stage follow.
// With no selected layer only the box changes.
void TfrmWaterMark::HorizontalChanged(int value) {
  edtTextHoriz->setText(QString::number(value));
  TWatermarkLayer* layer = ImgView->Selected();
  if (!layer) return;
  QRectF r = layer->Rect();
  r.moveLeft(value);
  layer->SetRect(r);
  ImgView->SelectionMoved();
}

void TfrmWaterMark::VerticalChanged(int value) {
  edtTextVert->setText(QString::number(value));
  TWatermarkLayer* layer = ImgView->Selected();
  if (!layer) return;
  QRectF r = layer->Rect();
  r.moveTop(value);
  layer->SetRect(r);
  ImgView->SelectionMoved();
}

// The value goes to the selected layer only.
void TfrmWaterMark::OpacityChanged(int value) {
  edtTextTran->setText(QString::number(value));
  if (TWatermarkLayer* layer = ImgView->Selected()) layer->SetLayerOpacity(value);
}

// Runs from the bar's own changes. The handles become the current item's seconds and are shown as
// clock text.
void TfrmWaterMark::RangeChanged() {
  const int line = CurrentLine();
  if (line < 0) return;
  TWmRec& item = Lines_[static_cast<size_t>(line)].Item;
  item.StartSec = trcRange->PositionL();
  item.EndSec = trcRange->PositionU();
  edtStart->setText(Clock(item.StartSec));
  edtEnd->setText(Clock(item.EndSec));
  // The frame shown now shows or hides the item at once.
  if (ShownPts_ >= 0) ShowLayersAt(ShownPts_);
}

// Nudges one handle by step seconds; a negative step moves it down. The item follows only through
// RangeChanged, which reads the handles.
void TfrmWaterMark::StepRange(bool upper, int step) {
  if (CurrentLine() < 0) return;
  if (upper)
    trcRange->SetPositionU(trcRange->PositionU() + step);
  else
    trcRange->SetPositionL(trcRange->PositionL() + step);
}

// UpdateEnabling runs even when the current item is a picture.
void TfrmWaterMark::BackgroundChosen(bool hasBackground) {
  if (TWmRec* item = CurrentTextItem()) {
    item->HasBackground = hasBackground;
    RebuildTextLayer(CurrentLine());
  }
  UpdateEnabling();
}

// Colours are stored in BGR form, which ShowItemInControls turns back with ColorFromBgr.
void TfrmWaterMark::BackColourChosen(const QColor& colour) {
  if (TWmRec* item = CurrentTextItem()) {
    item->BackColor = BgrFromColor(colour);
    RebuildTextLayer(CurrentLine());
  }
}

// Same path as the background colour, for the text's own colour.
void TfrmWaterMark::TextColourChosen(const QColor& colour) {
  if (TWmRec* item = CurrentTextItem()) {
    item->Font.Color = BgrFromColor(colour);
    RebuildTextLayer(CurrentLine());
  }
}

// After RebuildTextLayer refits the box, the place controls are shown again from the selected
// layer.
void TfrmWaterMark::FontNameChosen(const QString& name) {
  if (TWmRec* item = CurrentTextItem()) {
    item->Font.Name = name.toStdString();
    RebuildTextLayer(CurrentLine());
    ShowPlaceInControls(ImgView->Selected());
  }
}

// Ignores text that is not a whole number of at least 1, so a cleared or half-typed box leaves the
// item alone: "" or "0" returns early, while "14" sets 14.
void TfrmWaterMark::FontSizeChosen(const QString& text) {
  bool ok = false;
  const int size = text.toInt(&ok);
  if (!ok || size < 1) return;
  if (TWmRec* item = CurrentTextItem()) {
    item->Font.Size = size;
    RebuildTextLayer(CurrentLine());
    ShowPlaceInControls(ImgView->Selected());
  }
}

// Reads all four style boxes together, so one handler serves each box.
void TfrmWaterMark::StyleChanged() {
  if (TWmRec* item = CurrentTextItem()) {
    item->Font.Bold = suiChkBold->isChecked();
    item->Font.Italic = suiChkItalic->isChecked();
    item->Font.Underline = suiChkUnderline->isChecked();
    item->Font.StrikeOut = suiChkStrikeOut->isChecked();
    RebuildTextLayer(CurrentLine());
  }
}

}  // namespace quenza

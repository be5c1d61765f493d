// The watermark dialog's lines and layers: adding, deleting and moving items, the
// list's clicks and in-place editing, the layers' pictures, the stage's mouse.

#include <QColor>
#include <QRadioButton>
#include <QSlider>
#include <QString>

#include "app/BgrColor.h"
#include "app/FileListRules.h"
#include "app/WatermarkPicture.h"
#include "ui/QtServices.h"
#include "ui/dialogs/WinWaterMark.h"
#include "ui/widgets/ColourBox.h"
#include "ui/widgets/WatermarkItems.h"
#include "ui/widgets/WatermarkListBox.h"
#include "ui/widgets/WatermarkStage.h"

namespace quenza {
namespace {

// Keeps Lines_, the list box lsbox and the stage ImgView in step. Each line pairs an item with the
// stage layer that draws it, and the list's row index is its index in Lines_. AddLine creates the
// layer, appends the line and its row, then renders it; deletes and moves change all three the
// same way. RenderLayer redraws a layer at its stored size, while RebuildTextLayer first refits a
// text box to its text. The add, delete and move handlers do nothing while Busy_ is set.
constexpr const char* kNewText = "Add Text";
// Goes through QtFileFilterText before reaching the open dialog.
constexpr const char* kPictureFilter = "Bitmap files (*.bmp)|*.bmp";

}  // namespace

// Gives -1 when the list has no row or its row lies past Lines_, so callers may index Lines_ after
// checking only for a negative value.
int TfrmWaterMark::CurrentLine() const {
  const int line = lsbox->CurrentLine();
  return line >= 0 && line < static_cast<int>(Lines_.size()) ? line : -1;
}

// A linear search by pointer. A null layer, or one no line owns, gives -1.
int TfrmWaterMark::LineOfLayer(const TWatermarkLayer* layer) const {
  for (size_t i = 0; i < Lines_.size(); ++i)
    if (Lines_[i].Layer == layer) return static_cast<int>(i);
  return -1;
}

// The layer gets its rect, opacity and visibility before the line moves into Lines_. The list row
// is added next, and RenderLayer then finds the line by the returned index. A negative ShownPts_
// shows each new layer; otherwise a layer shows only when its item's range covers that time.
int TfrmWaterMark::AddLine(TLine line, const QRectF& rect, int opacity) {
  line.Layer = ImgView->AddLayer(line.Item.Kind);
  line.Layer->SetRect(rect);
  line.Layer->SetLayerOpacity(opacity);
  line.Layer->setVisible(ShownPts_ < 0 || line.Item.IsShownAt(ShownPts_));
  const QString text = QString::fromStdString(line.Item.IsImage() ? line.Item.ImageFile : line.Item.Text);
  Lines_.push_back(std::move(line));
  const int index = lsbox->AddLine(text, Lines_.back().Item.Kind);
  RenderLayer(index);
  return index;
}

// A picture is scaled each time from line.Source, the image as it was read. A text item is drawn
// from a copy whose TextWidth and TextHeight are the stored box, so the line's own item is not
// changed.
void TfrmWaterMark::RenderLayer(int index) {
  if (index < 0 || index >= static_cast<int>(Lines_.size())) return;
  TLine& line = Lines_[static_cast<size_t>(index)];
  // What the conversion draws: a text box of the stored size, a picture scaled to it.
  const QRect stored = StoredRect(line.Layer->Rect());
  if (line.Item.IsImage()) {
    line.Layer->SetPicture(ScaleWatermarkPicture(line.Source, stored.width(), stored.height()));
    return;
  }
  TWmRec item = line.Item;
  item.TextWidth = stored.width();
  item.TextHeight = stored.height();
  line.Layer->SetPicture(WatermarkTextLayer(item));
}

// Does nothing for pictures. When the layer is the selected one, the stage is told it moved so its
// selection follows the new size.
void TfrmWaterMark::RebuildTextLayer(int index) {
  if (index < 0 || index >= static_cast<int>(Lines_.size())) return;
  TLine& line = Lines_[static_cast<size_t>(index)];
  if (!line.Item.IsText()) return;
  // The box fits the text again, at the same top-left corner.
  const QSize size = WatermarkTextBoxSize(line.Item.Font, line.Item.Text);
  line.Layer->SetRect(QRectF(line.Layer->Rect().topLeft(), QSizeF(size)));
  RenderLayer(index);
  if (ImgView->Selected() == line.Layer) ImgView->SelectionMoved();
}

// Makes the index current in the list, the stage selection, the controls and the enabling. An
// index out of range does nothing.
void TfrmWaterMark::SelectLine(int index) {
  if (index < 0 || index >= static_cast<int>(Lines_.size())) return;
  lsbox->SetCurrentLine(index);
  ImgView->Select(Lines_[static_cast<size_t>(index)].Layer);
  ShowItemInControls(index);
  UpdateEnabling();
}

// A new text item takes the font, colours and background choice shown in the controls and the
// opacity slider's value. It runs from 0 to NewItemEndSec(Duration_), and its rect comes from the
// stage's fit, the viewport size and the text's size. HideEditor closes any in-place edit before
// Lines_ changes.
void TfrmWaterMark::btnAddTextClick() {
  if (Busy_ || !SourceOpened_) return;
  lsbox->HideEditor();
  TLine line;
  TWmRec& item = line.Item;
  item.Kind = TWmRec::kTextKind;
  item.Text = kNewText;
  item.Font = ControlFont();
  item.BackColor = BgrFromColor(suiColorBoxbackground->Colour());
  item.HasBackground = rb1->isChecked();
  item.StartSec = 0;
  item.EndSec = NewItemEndSec(Duration_);
  const QSize size = WatermarkTextBoxSize(item.Font, item.Text);
  const QRectF rect = NewItemRect(ImgView->Fit(), ImgView->viewport()->size(), QSizeF(size));
  const int index = AddLine(std::move(line), rect, trcTextTran->value());
  lsbox->setFocus();
  SelectLine(index);
  // The new line opens in the in-place editor.
  LineDoubleClicked(index);
}

void TfrmWaterMark::btnAddImageClick() {
  if (Busy_ || !SourceOpened_ || !Services_.Dialogs) return;
  lsbox->HideEditor();
  QString file;
  {
    TBusy busy(*this);
    // The dialog runs inside a TBusy scope. Afterwards, an empty name (a cancelled dialog) or
    // PlayerDown_ ends the click with no line added.
    file = Services_.Dialogs->GetOpenFileName(this, "Add Image", QString::fromStdString(QtFileFilterText(kPictureFilter)));
  }
  if (file.isEmpty() || PlayerDown_) return;
  const QImage source = ReadWatermarkPicture(file.toStdString());
  if (source.isNull()) {
    // No line for a picture that cannot be drawn.
    ShowWarning("Bitmap image is not valid: " + file.toStdString());
    return;
  }
  TLine line;
  line.Item.Kind = TWmRec::kImageKind;
  line.Item.ImageFile = file.toStdString();
  line.Item.StartSec = 0;
  line.Item.EndSec = NewItemEndSec(Duration_);
  line.Source = source;
  // The picture's own size sets the rect, and the read image stays in line.Source for later
  // scaling.
  const QRectF rect = NewItemRect(ImgView->Fit(), ImgView->viewport()->size(), QSizeF(source.size()));
  const int index = AddLine(std::move(line), rect, trcTextTran->value());
  lsbox->setFocus();
  SelectLine(index);
}

// Removes the layer, the line and the list row at the same index. LineAfterDelete picks the row to
// select from the deleted index and the new count. A negative answer clears the stage and list
// selections.
void TfrmWaterMark::btnDeleteClick() {
  if (Busy_) return;
  lsbox->HideEditor();
  const int index = CurrentLine();
  if (index < 0) return;
  ImgView->RemoveLayer(Lines_[static_cast<size_t>(index)].Layer);
  Lines_.erase(Lines_.begin() + index);
  lsbox->RemoveLine(index);
  const int next = LineAfterDelete(index, static_cast<int>(Lines_.size()));
  if (next >= 0) {
    SelectLine(next);
  } else {
    ImgView->Select(nullptr);
    lsbox->SetCurrentLine(-1);
  }
  lsbox->setFocus();
  UpdateEnabling();
}

// Swaps the current line with the one step away. A move past either end only refocuses the list:
// step -1 from row 0 gives -1, so nothing moves. The stage then takes the whole new order built
// from Lines_.
void TfrmWaterMark::MoveCurrentLine(int step) {
  if (Busy_) return;
  lsbox->HideEditor();
  const int from = CurrentLine();
  const int to = from + step;
  if (from >= 0 && to >= 0 && to < static_cast<int>(Lines_.size())) {
    std::swap(Lines_[static_cast<size_t>(from)], Lines_[static_cast<size_t>(to)]);
    lsbox->MoveLine(from, step);
    // The list's order is the drawing order, on the stage as in the conversion.
    std::vector<TWatermarkLayer*> order;
    for (const TLine& line : Lines_) order.push_back(line.Layer);
    ImgView->SetOrder(order);
    SelectLine(to);
  }
  lsbox->setFocus();
}

void TfrmWaterMark::LineClicked(int line) {
  if (line >= 0 && line < static_cast<int>(Lines_.size())) SelectLine(line);
}

// Only text lines open the in-place editor.
void TfrmWaterMark::LineDoubleClicked(int line) {
  if (line < 0 || line >= static_cast<int>(Lines_.size())) return;
  if (Lines_[static_cast<size_t>(line)].Item.IsText()) lsbox->EditLine(line);
}

// The edited text replaces the item's, and the box is refit to it. The place boxes refresh only
// when this line is current.
void TfrmWaterMark::LineTextEdited(int line, const QString& text) {
  if (line < 0 || line >= static_cast<int>(Lines_.size())) return;
  Lines_[static_cast<size_t>(line)].Item.Text = text.toStdString();
  RebuildTextLayer(line);
  if (line == CurrentLine()) ShowPlaceInControls(Lines_[static_cast<size_t>(line)].Layer);
}

// The stage's selection after the press decides the current line. A press that selects no owned
// layer leaves the list and controls as they were.
void TfrmWaterMark::StagePressed() {
  lsbox->setFocus();
  const int line = LineOfLayer(ImgView->Selected());
  if (line < 0) return;
  lsbox->SetCurrentLine(line);
  ShowItemInControls(line);
  UpdateEnabling();
}

void TfrmWaterMark::LayerDragged(TWatermarkLayer* layer, bool finished) {
  ShowPlaceInControls(layer);
  const int line = LineOfLayer(layer);
  if (line < 0) return;
  const QRect stored = StoredRect(layer->Rect());
  // A text box shows its new size at once; a picture is scaled when the drag ends.
  if (layer->Kind() == TWmRec::kTextKind ? layer->Picture().size() != stored.size() : finished) RenderLayer(line);
}

}  // namespace quenza

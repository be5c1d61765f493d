#pragma once
// TWatermarkListBox: the watermark dialog's item list (lsbox). One line per item in
// drawing order: a small picture (text or image item), then the item's text or picture
// path on one line, cut with an ellipsis. The current line is drawn RGB (185, 204, 236)
// inside a frame of RGB (122, 160, 218), the others RGB (246, 247, 248).
//
// A double click on a text line opens the in-place editor (edt1) over it: every change
// of its text is the line's new text (TextEdited); leaving it, Enter or Esc closes it.
// The owner keeps what belongs to each line; the list only shows lines. Main thread.

#include <QListWidget>
#include <QString>

class QLineEdit;

namespace quenza {

class TWatermarkListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TWatermarkListBox(QWidget* parent = nullptr);

  // kind: TWmRec::kTextKind or kImageKind. Returns the new line's index.
  int AddLine(const QString& text, int kind);
  void RemoveLine(int line);
  // Moves a line one place up (-1) or down (+1), keeping it current.
  void MoveLine(int line, int step);
  void SetLineText(int line, const QString& text);
  QString LineText(int line) const;
  int Lines() const { return count(); }
  int CurrentLine() const { return currentRow(); }
  // Makes the line current (-1: none) without raising LineClicked.
  void SetCurrentLine(int line);

  // Opens the in-place editor over a line.
  void EditLine(int line);
  void HideEditor();
  // The line being edited in place, -1 when the editor is hidden.
  int EditedLine() const { return Edited_; }
  QLineEdit* Editor() const { return edt1; }

 signals:
  // The user clicked a line (or moved to it with the keys).
  void LineClicked(int line);
  void LineDoubleClicked(int line);
  // The in-place editor changed the line's text.
  void TextEdited(int line, const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edt1 = nullptr;
  int Edited_ = -1;
};

}  // namespace quenza

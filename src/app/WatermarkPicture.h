#pragma once
// What a watermark item looks like, shared by the conversion frame hook and the
// watermark dialog's stage so that both draw the same pixels: a text item's font, box,
// text and finished layer, and an image item's picture at the size it is drawn.
//
// Text is drawn with Qt's fonts at 96 dots per inch whatever the screen and needs a
// QGuiApplication (with no screen: QT_QPA_PLATFORM=offscreen); without one the text
// functions give null pictures and the box size of an empty text. Any thread.

#include <QFont>
#include <QImage>
#include <QSize>
#include <string>

#include "app/FileEntry.h"
#include "engine/Bitmap.h"

namespace quenza {

// The Qt font of a watermark font: its face, points (at least 1) and style.
QFont WatermarkFont(const TWmFont& font);

// The box a text takes in its font: its advance plus 2 pixels (room for a slanted last
// letter) by the font's line height, at least 1 x 1.
QSize WatermarkTextBoxSize(const TWmFont& font, const std::string& text);

// The text of a text item alone, on one line from the top-left corner of a transparent
// TextWidth x TextHeight box, anti-aliased, premultiplied. Null when nothing can be
// drawn (an empty box or text, no GUI application, no memory).
QImage RenderWatermarkText(const TWmRec& item);

// A text item's layer as the conversion lays it over the frame, premultiplied: with
// HasBackground an opaque box of BackColor with the text on it, otherwise the text
// alone. Null when the item draws nothing (see RenderWatermarkText).
QImage WatermarkTextLayer(const TWmRec& item);

// Source-over of a premultiplied picture onto a 24-bit bitmap of the same size:
// d = s + d * (255 - alpha) / 255, rounded.
void CompositeOver(TBitmap& box, const QImage& layer);

// An image item's picture as the conversion draws it, 24-bit (Format_BGR888): the file
// as Qt reads it (BMP and every other format Qt reads; an alpha channel is dropped, as
// in any 24-bit copy), scaled to width x height when both are above 0
// (ScaleWatermarkPicture). Null when the file cannot be read.
QImage LoadWatermarkPicture(const std::string& file, int width, int height);
// The file's picture at its own size; null when it cannot be read.
QImage ReadWatermarkPicture(const std::string& file);
// A picture read by ReadWatermarkPicture at the size it is drawn: scaled smoothly to
// width x height when both are above 0 and differ from its size, else as it is.
QImage ScaleWatermarkPicture(const QImage& picture, int width, int height);

}  // namespace quenza

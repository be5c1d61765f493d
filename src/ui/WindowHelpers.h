#pragma once
// Small helpers the windows share: placing a window in the middle of its screen, moving
// a frameless window by a press on it, drawing our SVG pictures, placing a button.

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

class QMouseEvent;
class QPushButton;
class QRect;
class QWidget;

namespace quenza {

// Moves the window so that a client area of this size is centred on the available part
// of its screen (the primary screen before it has one).
void CenterOnScreen(QWidget& window, const QSize& size);
// Hands a left press to the window system as the start of a window move; true when it
// took it (the event is accepted then).
bool StartWindowDrag(QWidget& window, QMouseEvent* event);
// An SVG picture drawn at twice the size asked for, for sharp drawing on any screen
// (device pixel ratio 2); transparent where the picture draws nothing.
QPixmap RenderSvgPixmap(const QString& path, const QSize& size);
// An SVG picture drawn into an image of this size over a background colour.
QImage RenderSvgImage(const QString& path, const QSize& size, const QColor& background);
// A push button named and placed in its parent; in a dialog it never becomes the
// default button that Enter presses.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& rect);

}  // namespace quenza

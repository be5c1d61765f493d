// The main window's preview panel: the video panel, the player buttons and the time
// labels.

#include <QFrame>
#include <QLabel>
#include <QToolButton>

#include "media/ClockText.h"
#include "ui/winMain.h"

namespace quenza {

void TfrmMain::BuildPreviewPanel() {
  pan1 = new QFrame(this);
  pan1->setObjectName("pan1");
  pan1->setGeometry(516, 134, 370, 240);
  pan1->setAutoFillBackground(true);
  QPalette black = pan1->palette();
  black.setColor(QPalette::Window, Qt::black);
  pan1->setPalette(black);

  lblTime = new QLabel("00:00:00", this);
  lblTime->setObjectName("lblTime");
  lblTime->setGeometry(786, 384, 54, 14);
  lblPTS = new QLabel("00:00:00", this);
  lblPTS->setObjectName("lblPTS");
  lblPTS->setGeometry(842, 384, 54, 14);

  struct Button {
    const char* name;
    const char* picture;
    const char* hint;
    int x;
    QToolButton** button;
  };
  const Button buttons[] = {
      {"imgbtnPre", "player_previous", "Previous file", 514, &imgbtnPre},
      {"imgbtnPlay", "player_play", "Play", 553, &imgbtnPlay},
      {"imgbtnPause", "player_pause", "Pause", 592, &imgbtnPause},
      {"imgbtnStop", "player_stop", "Stop", 631, &imgbtnStop},
      {"imgbtnNext", "player_next", "Next file", 670, &imgbtnNext},
      {"imgbtnSnap", "player_snapshot", "Snapshot", 719, &imgbtnSnap},
      {"imgbtnMute", "player_sound", "Mute", 778, &imgbtnMute},
  };
  for (const Button& b : buttons) {
    *b.button = MakeImageButton(b.name, QString(":/pictures/%1.svg").arg(b.picture), QString(), QRect(b.x, 432, 39, 25));
    (*b.button)->setIconSize(QSize(33, 21));
    (*b.button)->setToolTip(b.hint);
    (*b.button)->setProperty("playerButton", true);
    // The preview player is not part of this version.
    (*b.button)->setEnabled(false);
  }
}

}  // namespace quenza

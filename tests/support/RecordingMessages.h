#pragma once
// Message and question services for tests: they record what would have been shown.

#include <functional>
#include <string>
#include <vector>

#include "app/MessageService.h"

namespace quenza::test {

struct TRecordedMessage {
  std::string Title;
  std::string Text;
};

class TRecordingMessages : public TMessageService {
 public:
  void ShowMessage(const std::string& title, const std::string& text) override {
    Messages.push_back({title, text});
    if (OnMessage) OnMessage(Messages.back());
  }
  std::vector<TRecordedMessage> Messages;
  // Called as each message would show (for what the window looks like then).
  std::function<void(const TRecordedMessage&)> OnMessage;
};

class TRecordingBeeps : public TBeepService {
 public:
  void Beep() override { ++Beeps; }
  int Beeps = 0;
};

}  // namespace quenza::test

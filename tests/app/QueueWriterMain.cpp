// Saves two lists in turn, for ever, as the window saves its list: the test kills it at
// random moments.
//   quenza-queue-writer PATH     (says "writing" on standard output once it begins)

#include <cstdio>

#include "app/QueueFile.h"
#include "support/QueueSamples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quenza-queue-writer PATH\n");
    return 2;
  }
  const QByteArray lists[2] = {quenza::QueueToJson(quenza::test::SampleQueue(120, 1)),
                               quenza::QueueToJson(quenza::test::SampleQueue(120, 2))};
  std::printf("writing\n");
  std::fflush(stdout);
  for (unsigned long i = 0;; ++i) {
    if (const auto error = quenza::WriteFileAtomically(argv[1], lists[i % 2])) {
      std::fprintf(stderr, "quenza-queue-writer: %s\n", error->c_str());
      return 1;
    }
  }
}

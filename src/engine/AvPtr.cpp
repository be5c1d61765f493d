#include "engine/AvPtr.h"

#include "engine/UnicodeProtocol.h"

namespace quenza {

void TInputContextCloser::operator()(AVFormatContext* ctx) const { CloseInputURL(&ctx); }

void TOutputContextCloser::operator()(AVFormatContext* ctx) const {
  // Only files opened here have a pb; closing clears it.
  CloseOutputIO(&ctx->pb);
  avformat_free_context(ctx);
}

}  // namespace quenza

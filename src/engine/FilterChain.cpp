/*
 * Links a text filter chain between two existing filter contexts, offering the output of `from` as
 * the open label "in" and the input of `to` as "out" to the graph parser.
 */
#include "engine/FilterChain.h"

#include <cerrno>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace quenza {

int ParseChainBetween(AVFilterGraph* graph, const char* chain, AVFilterContext* from, AVFilterContext* to) {
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  int ret = AVERROR(ENOMEM);
  if (outputs && inputs) {
    outputs->name = av_strdup("in");
    outputs->filter_ctx = from;
    outputs->pad_idx = 0;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = to;
    inputs->pad_idx = 0;
    if (outputs->name && inputs->name) ret = avfilter_graph_parse_ptr(graph, chain, &inputs, &outputs, nullptr);
  }
  // Both lists are freed whether parsing ran or not; ret stays ENOMEM when an allocation or a name
  // copy failed.
  avfilter_inout_free(&outputs);
  avfilter_inout_free(&inputs);
  return ret;
}

}  // namespace quenza

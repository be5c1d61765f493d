#pragma once
// Filter chains given as text inside a graph built by hand.

struct AVFilterContext;
struct AVFilterGraph;

namespace quenza {

// Parses a filter chain ("hflip,vflip") into the graph, from the output of `from` to the
// input of `to`; 0, or a library error code when it cannot.
int ParseChainBetween(AVFilterGraph* graph, const char* chain, AVFilterContext* from, AVFilterContext* to);

}  // namespace quenza

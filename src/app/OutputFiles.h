#pragma once
// Outputs are written under a temporary name beside their final one and given the
// final name only when their conversion succeeded, so that a name without the
// temporary ending always holds a whole file.

#include <optional>
#include <string>

namespace quenza {

// The name an output is written under while it converts: the final name + ".part".
std::string PartialOutputName(const std::string& outputFile);

// The muxer FFmpeg would choose for a file of that name (its extension); empty when
// none fits. A file written under its temporary name is given this format explicitly.
std::string MuxerForFile(const std::string& outputFile);

enum class TReplace { Never, Allowed };
// Gives the written file its final name. Never: a file that appeared under the final
// name meanwhile is left alone and the move fails. On failure returns why, and the
// temporary file is removed where that is possible (the final name is left untouched).
std::optional<std::string> MoveOutputIntoPlace(const std::string& partial, const std::string& outputFile,
                                               TReplace replace);

// Removes a temporary output; true when no such file is left.
bool RemovePartialOutput(const std::string& partial);

}  // namespace quenza

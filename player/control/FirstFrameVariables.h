// Variables a host sets before the movie is there must be seen by the
// movie's first frame. The player runs the first frame while loading, so the
// control puts them into the movie itself: an action block at the head of
// the first frame that assigns them, ahead of the movie's own actions.
// Portable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kestrun::control {

// `variables` are (path, value) in UTF-8; movies of version 5 and older get
// them as Latin-1. Gives the movie (uncompressed, "FWS") with the block
// added, or nothing when the movie cannot be read (then it is loaded as it is
// and the variables are set after loading). A variable too long for one
// action record is left out.
std::optional<std::vector<std::uint8_t>> WithFirstFrameVariables(
    std::span<const std::uint8_t> movie, const std::vector<std::pair<std::string, std::string>>& variables);

}  // namespace kestrun::control

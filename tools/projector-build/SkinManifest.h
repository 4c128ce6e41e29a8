// The manifest's [skin] table: six pictures, the colours and up to twelve
// button pictures assembled into a skin file (or a bare border scheme with
// one button picture file per button), and the lines `inspect` prints about
// the skin a payload carries.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "tools/projector-build/PayloadWriter.h"

namespace kestrun::builder {

// Reads the picture files a [skin] table names (paths relative to
// `folder`) and returns the payload files it makes. `fail` reports a fault at
// a node of the table (it does not return).
using SkinFailure = std::function<void(const toml::node& node, const std::string& key, const std::string& message)>;
std::vector<PayloadEntry> AssembleSkin(const toml::table& skin, const std::filesystem::path& folder,
                                       const SkinFailure& fail);

// What `inspect` shows of a ":FrameScheme:" or ":ButtonStream:" file.
void DescribeSkinFile(const std::string& tag, const std::string& fileName, std::span<const std::uint8_t> data,
                      std::ostream& out);

}  // namespace kestrun::builder

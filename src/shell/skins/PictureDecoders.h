// Picture readers for the three picture classes a skin names: Windows BMP
// files (every depth Windows writes, RLE4/RLE8, BITFIELDS, bottom-up and
// top-down), Windows ICO files (the entry nearest the wanted size, with its
// AND mask or alpha) and JPEG (JFIF) through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "shell/skins/Picture.h"

namespace kestrun::shell::skins {

// Throws SkinError(kBitmapNotValid) for anything that is not a usable BMP.
Picture DecodeBmp(std::span<const std::uint8_t> file);

// `wantedSize` 0: the largest entry; otherwise the entry whose width is
// closest to it (the deeper one on a tie). Throws SkinError(kIconNotValid).
Picture DecodeIco(std::span<const std::uint8_t> file, std::int32_t wantedSize = 0);

// Throws SkinError("JPEG error #<code>") with libjpeg's message code.
Picture DecodeJpeg(std::span<const std::uint8_t> stream);

enum class PictureClass { Bitmap, Icon, Jpeg };

// "TBitmap", "TIcon", "TJPEGImage", letter case ignored; nullopt for others.
std::optional<PictureClass> PictureClassNamed(std::string_view name);

// Decodes `data` as a picture of `kind`; throws the reader's error.
Picture DecodePicture(PictureClass kind, std::span<const std::uint8_t> data);

}  // namespace kestrun::shell::skins
